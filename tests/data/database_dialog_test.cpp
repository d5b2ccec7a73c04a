// Groups: the buttons of the real dialog (which close it, which leave it open); the callback's
// notification-code rule and focus memory; opened from the main window, with its screenshot.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app.h"
#include "data.h"
#include "working_folder.h"

namespace {

constexpr const char* kNoMainWindow = "wHandle Error in Database Dialog Function";

QWidget* TopLevel(const char* caption) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->windowTitle() == caption)
      return widget;
  }
  return nullptr;
}

QWidget* DialogWidget() {
  return TopLevel(kDatabaseDialogCaption);
}

void ClickIn(const char* window, const char* caption) {
  QWidget* dialog = TopLevel(window);
  ASSERT_NE(dialog, nullptr) << window;
  for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
    if (button->text() == caption) {
      button->click();
      return;
    }
  }
  ADD_FAILURE() << "no button " << caption;
}

void Click(const char* caption) {
  ClickIn(kDatabaseDialogCaption, caption);
}

bool DialogIsOpen() {
  return FindWindowByCaption(kDatabaseDialogCaption) != nullptr;
}

// Runs the Databases dialog as the main window's button does; `inLoop` runs inside its modal loop
// as a user's clicks would. A dialog still open after ten seconds is closed and counted a failure.
void RunDatabaseDialog(const std::function<void()>& inLoop) {
  QTimer::singleShot(0, inLoop);
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] {
    if (!DialogIsOpen())
      return;
    ADD_FAILURE() << "the dialog did not close";
    CloseDialog(FindWindowByCaption(kDatabaseDialogCaption), 0);
  });
  guard.start(10000);
  EXPECT_EQ(DatabaseDialog(), 0);
  EXPECT_FALSE(DialogIsOpen());
}

using DatabaseDialogTest = WorkingFolderTest;

TEST_F(DatabaseDialogTest, BackupClosesTheDialogWhileRestoreAndReindexLeaveItOpen) {
  struct Row {
    const char* name;
    bool withoutBackupFolder;
    const char* button;
    std::string message;
    std::uint32_t uType;
    bool staysOpen;
  };
  // The rows share one working folder, in this order.
  const Row rows[] = {
      {"backup", false, "&Backup", "Backup of databases and indexes is complete", 0x2040, false},
      {"restore from the copies the backup made", false, "&Restore",
       "Databases and indexes have now been\r\nrestored - close and restart TOVRI\r\n"
       "The files as they were before this restore are kept in the folder\r\n"
       "BNG/Before restore: to undo the restore, close TOVRI and copy them\r\n"
       "back into the working folder.",
       0x2040, true},
      {"re-index", false, "Re&index", "Databases have been reindexed", 0x2040, true},
      {"backup with no BNG folder", true, "&Backup",
       "Backup of databases and indexes is not complete.\r\n"
       "The BNG folder does not exist in the working folder.\r\n"
       "These files were not copied into BNG:\r\n   Application.dbf\r\n   User.dbf\r\n"
       "   Application.idx\r\n   user.idx",
       0x2030, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    messages.clear();
    if (row.uType == 0x2030)
      std::filesystem::remove_all(PathOf("BNG"));
    bool openAfterClick = false;
    RunDatabaseDialog([&] {
      Click(row.button);
      openAfterClick = DialogIsOpen();
      if (openAfterClick)
        Click("&Cancel");
    });
    EXPECT_EQ(openAfterClick, row.staysOpen);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, kNoMainWindow);
    EXPECT_EQ(messages[0].uType, 0x2030u);
    EXPECT_EQ(messages[1].text, row.message);
    EXPECT_EQ(messages[1].title, "TOVRI System Message");
    EXPECT_EQ(messages[1].uType, row.uType);
  }
}

TEST_F(DatabaseDialogTest, ButtonsActOnNotificationCodesZeroAndOneOnly) {
  RunDatabaseDialog([&] {
    const WindowHandle dialog = FindWindowByCaption(kDatabaseDialogCaption);
    messages.clear();
    for (unsigned ignoredCode : {2u, 5u, 0x300u}) {
      DatabaseCallback(dialog, WM_COMMAND, MakeCommand(kReindexButton, ignoredCode), 0);
      DatabaseCallback(dialog, WM_COMMAND, MakeCommand(kDatabaseCancelButton, ignoredCode), 0);
    }
    DatabaseCallback(dialog, WM_COMMAND, MakeCommand(kDatabaseGroupFrame, 0), 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(DialogIsOpen());
    DatabaseCallback(dialog, WM_COMMAND, MakeCommand(kReindexButton, 1), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Databases have been reindexed");
    DatabaseCallback(dialog, WM_COMMAND, MakeCommand(kDatabaseCancelButton, 1), 0);
    EXPECT_FALSE(DialogIsOpen());
  });
}

TEST_F(DatabaseDialogTest, FocusComesBackToTheButtonThatHadItWhenDeactivated) {
  RunDatabaseDialog([&] {
    const WindowHandle dialog = FindWindowByCaption(kDatabaseDialogCaption);
    SetControlFocus(dialog, kRestoreButton);
    ASSERT_TRUE(QTest::qWaitForWindowActive(DialogWidget()));
    DatabaseCallback(dialog, WM_NCACTIVATE, 0, 0);
    SetFocusedWindow(GetControl(dialog, kBackupButton));
    DatabaseCallback(dialog, WM_NCACTIVATE, 1, 0);
    EXPECT_EQ(GetFocusedWindow(), GetControl(dialog, kRestoreButton));
    CloseDialog(dialog, 0);
  });
}

// Opened from the main window's Databases button as a user does: the dialog has its owner, so no
// lookup warning, and the picture is taken while both windows are up.
TEST_F(DatabaseDialogTest, OpenedFromTheMainWindowScreenshot) {
  bool sawDialog = false;
  QTimer::singleShot(0, [&] {
    QTimer::singleShot(0, [&] {
      QWidget* dialog = DialogWidget();
      ASSERT_NE(dialog, nullptr);
      sawDialog = true;
      EXPECT_FALSE(dialog->windowIcon().isNull()) << "icon 120";
      const QImage image = dialog->grab().toImage();
      if (const char* folder = std::getenv("TOVRI_SCREENSHOT_DIR")) {
        QDir().mkpath(folder);
        EXPECT_TRUE(image.save(QString(folder) + "/databases-dialog.png"));
      }
      // Dialog units scale with the window: (65, 30) lies inside the white frame between Backup
      // and Restore, (20, 50) on the dialog's own face left of the frame. The style shades a
      // frame's inside by a hair (252 on white), so "white" allows that much.
      auto at = [&](int x, int y) {
        return image.pixelColor(x * image.width() / 201, y * image.height() / 121);
      };
      auto nearWhite = [](const QColor& color) {
        return color.red() >= 250 && color.green() >= 250 && color.blue() >= 250;
      };
      EXPECT_TRUE(nearWhite(at(65, 30))) << at(65, 30).name().toStdString();
      EXPECT_FALSE(nearWhite(at(20, 50))) << at(20, 50).name().toStdString();
      Click("&Cancel");
    });
    ClickIn("TOVRI", "&Databases");  // returns when the Databases dialog has closed
    EXPECT_FALSE(DialogIsOpen());
    CloseDialog(FindWindowByCaption("TOVRI"), 0);
  });
  MainDialog();
  EXPECT_TRUE(sawDialog);
  for (const ShownMessage& shown : messages)
    ADD_FAILURE() << "unexpected message: " << shown.text;
}

}  // namespace
