// Groups: the compose dialog after Email All and Send, saved as a picture for review.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "mail_fixture.h"

namespace {

using ComposeScreenshotTest = MailTest;

TEST_F(ComposeScreenshotTest, ComposeDialogScreenshotAfterEmailAll) {
  // The build's screenshot folder when the environment names none.
  const char* named = std::getenv("TOVRI_SCREENSHOT_DIR");
  const char* folder = named != nullptr ? named : TOVRI_BUILD_SCREENSHOT_DIR;
  ASSERT_TRUE(QDir().mkpath(folder));
  OpenMainWindow();
  StoreUsers({SampleUser()});
  StoreApplications({{"PocketNotes", "PN-1234", "sales@pocketnotes.example", "Yes"},
                     {"Trail Maps", "TM-77", "support@trailmaps.example", "No"},
                     {"Chess Pro", "CP-9", "keys@chesspro.example", "Yes"}});
  const QString path = QString(folder) + "/compose-after-email-all.png";
  WithComposeDialog([&] {
    QWidget* dialog = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->windowTitle() == kComposeCaption && widget->isVisible())
        dialog = widget;
    }
    ASSERT_NE(dialog, nullptr);
    Press(kEmailAllButtonId);
    const QImage beforeSend = dialog->grab().toImage();
    Press(kSendButtonId);
    QApplication::processEvents();
    const QImage picture = dialog->grab().toImage();
    EXPECT_GT(picture.width(), 600);
    EXPECT_TRUE(picture.save(path));
    // The summary must be seen: the result line (16, 41, 284, 10 of 475 x 249 dialog units)
    // changes when Send writes it, so nothing covers it.
    const QRect resultLine(16 * picture.width() / 475, 41 * picture.height() / 249,
                           284 * picture.width() / 475, 10 * picture.height() / 249);
    EXPECT_NE(beforeSend.copy(resultLine), picture.copy(resultLine));
  });
  EXPECT_EQ(handOffs.size(), 3u);
  EXPECT_TRUE(QImage(path).width() > 0);
}

}  // namespace
