#pragma once
// The fixture of the User Setup tests: a working folder, the credential-store double, a fixed
// clock, a hidden main window to own the dialog, and the hands that act inside the dialog's
// modal loop as a user would.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "platform.h"
#include "stored_tables.h"
#include "user.h"
#include "working_folder.h"

class QWidget;

bool operator==(const UserRecord& left, const UserRecord& right);
void PrintTo(const UserRecord& record, std::ostream* out);

// A message box as shown: text, title, uType.
using Shown = std::tuple<std::string, std::string, std::uint32_t>;

// The texts the program shows, byte for byte.
extern const Shown kNoUserInformationNotice;
extern const Shown kNoUserSetupWindowWarning;
extern const Shown kOverwriteQuestion;
extern const Shown kBadPinWarning;
extern const Shown kBadNewPinWarning;
extern const Shown kSavedNotice;
extern const Shown kPasswordNotKeptWarning;
extern const Shown kNoMainWindowWarning;

class UserSetupTest : public WorkingFolderTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the dialog as the main window's User Info button does and runs `inside` within its
  // modal loop once it is shown and active; then presses Cancel if the dialog is still open.
  void WithUserSetupOpen(const std::function<void(WindowHandle dialog)>& inside);

  std::vector<Shown> ShownMessages() const;
  // The log entry the save of these entries writes at the fixture's clock.
  static std::string LogEntryFor(const UserRecord& entries);

  platform::MemoryCredentialStore store;
  WindowHandle mainWindow = nullptr;
};

// The user table through the engine's calls (StoreUsers writes it), as an independent reader
// sees it.
int UserRecordCount();
UserRecord ReadUserRecord(int number);

// A user's hands in the dialog.
QWidget* UserSetupWindow();  // the open dialog's window
QWidget* ControlWidget(WindowHandle dialog, int id);
// Empties the box, then types the text key by key (Windows-1252 bytes).
void TypeInto(WindowHandle dialog, int id, const std::string& text);
// Types every box of the entries, the password included.
void TypeEntries(WindowHandle dialog, const UserRecord& entries);
// Types the entries and presses Save.
void TypeAndSave(WindowHandle dialog, const UserRecord& entries);
// Puts the focus on the button and presses Space, as a keyboard user clicks it.
void PressButton(WindowHandle dialog, int id);
UserRecord BoxContents(WindowHandle dialog);
bool HasFocus(WindowHandle dialog, int id);

// Every file below the folder whose bytes hold the text.
std::vector<std::string> FilesHolding(const std::string& folder, const std::string& text);

// Sample entries; PASSWORD is what the password box holds.
UserRecord Alice();
UserRecord Bob();
// The record as the table holds it after a save of these entries: PASSWORD empty.
UserRecord AsStored(UserRecord entries);
