// Groups: the Email button of the real main window, a batch, and the summary in its status line.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include "app.h"
#include "mail_fixture.h"

namespace {

using MainWindowEmailTest = MailTest;

// Hidden windows are passed over because the toolkit lists them too. The function returns straight
// after the click, which may run a whole modal dialog and change the windows being walked through.
void ClickMainWindowButton(const QString& caption) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->windowTitle() != "TOVRI" || window->isHidden())
      continue;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
      if (button->text() == caption) {
        button->click();
        return;
      }
    }
  }
  ADD_FAILURE() << "no main window button " << caption.toStdString();
}

TEST_F(MainWindowEmailTest, EmailButtonOpensTheDialogAndTheBatchSummaryReachesTheStatusLine) {
  StoreUsers({SampleUser()});
  StoreApplications(
      {{"Alpha", "A", "alpha@v.example", "Yes"}, {"Beta", "B", "beta@v.example", "No"}});
  std::string resultLine, statusLine;
  // Starts as true so that the test fails if the steps inside the dialog never run.
  bool mainWindowTakesInputDuringCompose = true;
  // The outer timer fires in the main window's event loop. It queues the inner one before
  // clicking, because the click does not return until the compose dialog closes; the inner steps
  // then run in that dialog's loop and end it with Cancel. Closing the main window last lets
  // MainDialog return.
  QTimer::singleShot(0, [&] {
    QTimer::singleShot(0, [&] {
      mainWindowTakesInputDuringCompose = IsWindowEnabled(FindWindowByCaption("TOVRI"));
      Press(kSelectButtonId);
      Press(kSendButtonId);
      resultLine = Text(kResultLineId);
      Press(kCancelButtonId);
    });
    ClickMainWindowButton("&Email");
    statusLine = GetControlText(FindWindowByCaption("TOVRI"), 1001);
    CloseDialog(FindWindowByCaption("TOVRI"), 0);
  });
  EXPECT_EQ(MainDialog(), 0);
  const std::string summary =
      "Reregistration Request messages generated for  1 Select application vendors";
  EXPECT_EQ(resultLine, summary);
  EXPECT_EQ(statusLine, summary);
  EXPECT_FALSE(mainWindowTakesInputDuringCompose);
  EXPECT_EQ(handOffs.size(), 1u);
  EXPECT_TRUE(messages.empty());
}

}  // namespace
