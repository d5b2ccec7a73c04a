// Loading the user record into CurrentUser and the User Setup dialog, and saving the dialog's
// entries as record 1 of User.dbf.
//
// The mail-server password lives only in the operating system's credential store. The table's
// PASSWORD field is always written empty; a value still found there (a table from before the
// store was used) is shown as the password when the store has none, and the next save moves it
// into the store. The password is never written to the log, a table, a file or the output.
#include <span>
#include <string>
#include <vector>

#include "data.h"
#include "forms.h"
#include "platform.h"
#include "user.h"
#include "xbase.h"

UserRecord CurrentUser;  // written only by LoadUserInformation, read by the e-mail preparation

namespace {

const std::string kNoUserInformation =
    "There is currently no User Information. \r\nPlease enter User Information Now";
const std::string kNoUserSetupWindow = "Cannot find the User Setup Window";
const std::string kOverwriteQuestion =
    "CAUTION: If you continue, you will overwrite the current User Information.\r\n"
    "Do you want to continue and overwrite the current user?";
const std::string kBadPin =
    "BlackBerry PIN numbers must be eight digits,\r\nplease check the PIN number you entered.";
const std::string kBadNewPin =
    "BlackBerry PIN numbers must be eight digits,\r\nplease check the new PIN number again.";
const std::string kSaved = "User Information has been saved";
const std::string kPasswordNotKept =
    "The mail server password could not be kept: no credential store can be reached on this "
    "computer.\r\n"
    "The rest of the User Information has been saved; the password was stored nowhere. "
    "Enter it again when a credential store is available.";
const std::string kComposeCaption = "TOVRI Email Application Vendors";
constexpr int kPinLength = 8;

// A number as the program writes it into texts: a leading blank in the place of the sign.
std::string SignedNumber(int number) {
  return number < 0 ? std::to_string(number) : " " + std::to_string(number);
}

std::string FieldOfCurrentRecord(const char* name) {
  return XDBFIELDVALUE(UserDatabase, name, 0);
}

// The store's entry when it has one; otherwise (no entry, or no store to ask) the table's field.
std::string StoredPassword(const std::string& tableField) {
  std::string secret;
  if (platform::Credentials().Read(secret) == platform::CredentialStatus::Ok)
    return secret;
  return tableField;
}

// Puts the password into the store, or removes the entry for an empty one. Returns false when
// a password was to be kept and no store could take it; the store then keeps nothing.
bool KeepPassword(const std::string& password) {
  if (password.empty()) {
    platform::Credentials().Remove();
    return true;
  }
  return platform::Credentials().Write(password) == platform::CredentialStatus::Ok;
}

void CloseUserTable() {
  XDBCLOSE(UserDatabase);
}

void ShowWarning(const std::string& text) {
  UserMessage(text, kSystemMessageTitle, MB_WARNING);
}

void TellSaved(bool logged) {
  if (logged)
    UserMessage(kSaved, kSystemMessageTitle, MB_NOTICE);
  else
    ShowWarning(UnloggedChangeMessage());
}

// The engine reports a failed append or overwrite through its error number; a write that did
// not reach the file must not be announced as saved.
bool WriteFailed() {
  const int error = XDBERROR();
  if (error == 0)
    return false;
  UserMessage("Error: " + SignedNumber(error) + " saving the User Information.",
              "TOVRI User Database", MB_WARNING);
  XDBRESETERROR();
  return true;
}

// One value a save stores, in field order (field n is entries[n - 1]), with the box it came from.
struct StoredEntry {
  int box;
  const std::string& value;
};

// The engine cuts a value longer than its field without a word, while the log would hold it
// whole: a table made by another tool may be narrower than ours. Such a save is refused, naming
// the field and its width, with the focus in the box.
bool EntriesFitTheTable(WindowHandle dialog, std::span<const StoredEntry> entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const int field = static_cast<int>(i) + 1;
    const int width = XdbFieldWidth(UserDatabase, field);
    if (width > 0 && entries[i].value.size() > std::size_t(width)) {
      ShowWarning("The table's field " + XdbFieldName(UserDatabase, field) +
                  " holds no more than " + std::to_string(width) + " characters; this entry has " +
                  std::to_string(entries[i].value.size()) +
                  ".\r\nShorten it and save again: nothing was saved.");
      SetControlFocus(dialog, entries[i].box);
      return false;
    }
  }
  return true;
}

}  // namespace

void LoadUserInformation() {
  OpenUserDatabase();
  if (XDBRECORDCOUNT(UserDatabase) == 0) {
    UserMessage(kNoUserInformation, kSystemMessageTitle, MB_NOTICE);
    if (WindowHandle dialog = FindWindowByCaption(kUserSetupCaption)) {
      SetControlFocus(dialog, kFirstNameBox);
    }
    CloseUserTable();
    return;
  }
  XDBGETRECORD(UserDatabase, 1);
  CurrentUser.FNAME = FieldOfCurrentRecord("FNAME");
  CurrentUser.LNAME = FieldOfCurrentRecord("LNAME");
  CurrentUser.MYEMAIL = FieldOfCurrentRecord("MYEMAIL");
  CurrentUser.PIN = FieldOfCurrentRecord("PIN");
  CurrentUser.NEWPIN = FieldOfCurrentRecord("NEWPIN");
  CurrentUser.SERVER = FieldOfCurrentRecord("SERVER");
  CurrentUser.PASSWORD = StoredPassword(FieldOfCurrentRecord("PASSWORD"));

  if (WindowHandle dialog = FindWindowByCaption(kUserSetupCaption)) {
    SetControlText(dialog, kFirstNameBox, CurrentUser.FNAME);
    SetControlText(dialog, kLastNameBox, CurrentUser.LNAME);
    SetControlText(dialog, kUserEmailBox, CurrentUser.MYEMAIL);
    SetControlText(dialog, kPinBox, CurrentUser.PIN);
    SetControlText(dialog, kNewPinBox, CurrentUser.NEWPIN);
    SetControlText(dialog, kServerBox, CurrentUser.SERVER);
    SetControlText(dialog, kPasswordBox, CurrentUser.PASSWORD);
    SetControlFocus(dialog, kUserCancelButton);
  } else if (FindWindowByCaption(kComposeCaption) == nullptr) {
    ShowWarning(kNoUserSetupWindow);
  }
  CloseUserTable();
}

void SaveUserInformation() {
  OpenUserDatabase();
  // A table that did not open has been reported by the open; saving into it would announce a
  // save that never happened.
  if (!UserDatabaseIsOpen()) {
    CloseUserTable();
    return;
  }
  const int recordCount = XDBRECORDCOUNT(UserDatabase);
  if (recordCount != 0 &&
      UserMessage(kOverwriteQuestion, kSystemMessageTitle, MB_CONFIRM_NO_ICON) != IDYES) {
    CloseUserTable();
    return;
  }
  WindowHandle dialog = FindWindowByCaption(kUserSetupCaption);
  if (dialog == nullptr) {
    ShowWarning(kNoUserSetupWindow);
    CloseUserTable();
    return;
  }
  const std::string firstName = GetControlText(dialog, kFirstNameBox);
  const std::string lastName = GetControlText(dialog, kLastNameBox);
  const std::string email = GetControlText(dialog, kUserEmailBox);
  const std::string pin = GetControlText(dialog, kPinBox);
  if (pin.size() != kPinLength) {
    ShowWarning(kBadPin);
    CloseUserTable();
    return;
  }
  const std::string newPin = GetControlText(dialog, kNewPinBox);
  if (!newPin.empty() && newPin.size() != kPinLength) {
    ShowWarning(kBadNewPin);
    CloseUserTable();
    return;
  }
  const std::string server = GetControlText(dialog, kServerBox);
  const std::string password = GetControlText(dialog, kPasswordBox);
  const StoredEntry entries[] = {{kFirstNameBox, firstName}, {kLastNameBox, lastName},
                                 {kUserEmailBox, email},     {kPinBox, pin},
                                 {kNewPinBox, newPin},       {kServerBox, server}};
  if (!EntriesFitTheTable(dialog, entries)) {
    CloseUserTable();
    return;
  }

  XDBASSIGNFIELD(UserDatabase, "", 1, firstName);
  XDBASSIGNFIELD(UserDatabase, "", 2, lastName);
  XDBASSIGNFIELD(UserDatabase, "", 3, email);
  XDBASSIGNFIELD(UserDatabase, "", 4, pin);
  XDBASSIGNFIELD(UserDatabase, "", 5, newPin);
  XDBASSIGNFIELD(UserDatabase, "", 6, server);
  XDBASSIGNFIELD(UserDatabase, "", 7, "");
  PrepareLogEntry(LogKind::UserModified, {firstName, lastName, email, pin, newPin, server},
                  kUserTableName, {firstName, lastName, email, pin, newPin, server, ""}, true);
  XDBRESETERROR();
  if (recordCount == 0) {
    XDBADDRECORD(UserDatabase);
  } else {
    int firstRecord = 1;
    XDBPUTRECORD(UserDatabase, firstRecord);
  }
  // The store is changed only once the record is on disk, so a failed write leaves both as
  // they were.
  if (WriteFailed()) {
    FinishPreparedEntry(false);
    CloseUserTable();
    return;
  }
  // Logged as soon as the record is stored, before the credential store or any box is waited
  // on; a log that did not take the entry turns the saved notice into the one box that says both.
  const bool logged = FinishPreparedEntry(true);
  // user.idx follows every change of the table, so that other tools reading through it see it.
  RebuildUserIndex(UserDatabase);
  const bool passwordKept = KeepPassword(password);

  if (recordCount == 0) {
    CloseUserTable();
    TellSaved(logged);
    // After the saved notice, so that the user reads first that the record is safe and then
    // what is missing from it.
    if (!passwordKept)
      ShowWarning(kPasswordNotKept);
    return;
  }
  TellSaved(logged);
  if (!passwordKept)
    ShowWarning(kPasswordNotKept);
  SetControlFocus(dialog, kUserCancelButton);
  CloseUserTable();
  LoadUserInformation();
}
