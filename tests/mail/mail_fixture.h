#pragma once
// A working folder with applications and a user stored through the table calls, a stand-in main
// window with its status line, the desktop hand-off recorded, and the compose dialog run for real.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "data.h"
#include "mail.h"
#include "platform.h"
#include "services.h"
#include "stored_tables.h"
#include "working_folder.h"

// The messages of a batch whose links did not all reach a mail program, as the user sees them.
inline const std::string kNoMailProgram =
    "No mail program is set up to open mail links (mailto:), so no message was handed over and "
    "nothing was logged.\r\n\r\nChoose a default mail program in the desktop's settings for "
    "default applications (on Linux also: xdg-mime default NAME.desktop "
    "x-scheme-handler/mailto), then press Send again.";
inline const std::string kUnopened =
    "The mail program could not open the message for these vendors; they are not counted or "
    "logged:";

class MailTest : public WorkingFolderTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A user with every field set and a new PIN: what most cases need.
  static UserRecord SampleUser();

  // The stand-in for the program's main window ("TOVRI" with its status line 1001).
  void OpenMainWindow();
  void CloseMainWindow();
  std::string StatusLine() const;

  // Opens the compose dialog and runs `steps` inside its modal loop, as a user's clicks would be;
  // the dialog is closed afterwards unless the steps closed it.
  void WithComposeDialog(const std::function<void()>& steps);
  // Clicks a button of the open compose dialog.
  void Press(int buttonId);
  // Clicks it as a user does: a press and a release at its middle, through the dialog's window.
  static void ClickAsUser(int buttonId);
  // Asks the compose dialog's window to close, as its close box does.
  static void CloseBoxAsUser();
  // Whether the busy cursor shows over the program's windows.
  static bool BusyCursorShows();
  // A control's text in the open compose dialog.
  static std::string Text(int id);
  static bool ComposeDialogIsOpen();

  // One hand-off to the desktop, with the activity log and the main window's status line as they
  // stood at that moment.
  struct HandOff {
    std::string link;
    std::string logBefore;
    std::string statusLine;
  };
  std::vector<HandOff> handOffs;
  // Runs inside the hand-off after it was recorded (e.g. to close a window mid-batch).
  std::function<void(std::size_t handOffNumber)> duringHandOff;
  // The hand-offs (counted from 1 over the test) the desktop refuses; all others succeed.
  std::set<std::size_t> refusedHandOffs;
  // The desktop: a mail program is registered unless a test says otherwise.
  platform::DesktopOpenerDouble desktop;
  // MailMode as the hidden label held it when each message box was shown.
  std::vector<std::string> modeAtMessage;

  platform::LocalTime clock{2026, 12, 22, 6, 5, 9};
  platform::MemoryCredentialStore credentials;
  WindowHandle mainWindow = nullptr;
};

// The footer's lines as the message shows them.
std::string ExpectedFooter();
