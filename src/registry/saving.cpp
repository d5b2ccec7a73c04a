// Saving and deleting: the write side of the registry.
//
// A record is named by the name box: a save overwrites only the record whose whole name matches
// without regard to case, a delete removes the first record in name order whose name begins with
// the box's text. Both confirm before anything is overwritten or deleted, log what they did, and
// end by refreshing the list and the count.

#include <string>
#include <vector>

#include "data.h"
#include "registry.h"
#include "registry_internal.h"

namespace {

constexpr const char* kSameNameAndCodeQuestion =
    "It appears you are trying to save a record that is already\r\n"
    "in the TOVRI Application Database.  Do you really want to \r\n"
    "overwrite the Application record?";
constexpr const char* kSameNameQuestion =
    "If you continue, you will overwrite the application  \r\n"
    "record.  Do you want to overwrite the application?";
constexpr const char* kBackupFirstQuestion =
    "!!! BEFORE DELETING APPLICATION DATA YOU SHOULD PERFORM A BACKUP !!!\r\n"
    "\r\n"
    "            Choose NO to exit without deleting data, YES to proceed.";
constexpr const char* kPermanentDeleteQuestion =
    "WARNING! CAUTION! You are about to delete Application\r\n"
    "Registration data.  If you select YES, the data will\r\n"
    "permanently deleted!  Do you want to delete the data?";

constexpr const char* kNameMissing = "You must enter a name for the application";

bool Confirmed(const char* question) {
  return SystemMessage(question, MB_CONFIRM) == IDYES;
}

struct TypedApplication {
  std::string name, code, email, request;
};

// Reads the form; on the first box not filled (name, code, e-mail) tells the user, puts the
// focus there and answers false.
bool ReadFilledForm(WindowHandle dialog, TypedApplication& typed) {
  struct Box {
    int id;
    std::string TypedApplication::*value;
    const char* missing;
  };
  static const Box kBoxes[] = {
      {kNameBox, &TypedApplication::name, kNameMissing},
      {kCodeBox, &TypedApplication::code, "You must enter a registration code for the application"},
      {kEmailBox, &TypedApplication::email, "You must enter a valid email address for the vendor"},
  };
  for (const Box& box : kBoxes) {
    typed.*box.value = GetControlText(dialog, box.id);
    if (!IsFilled(typed.*box.value)) {
      SystemMessage(box.missing, MB_WARNING);
      SetControlFocus(dialog, box.id);
      return false;
    }
  }
  if (!FormFitsTheTable(dialog))
    return false;
  typed.request = GetOptionState(dialog, kYesOption) == 1 ? "Yes" : "No";
  return true;
}

void AssignApplication(const TypedApplication& typed) {
  XDBASSIGNFIELD(ApplicationDatabase, "", 1, typed.name);
  XDBASSIGNFIELD(ApplicationDatabase, "", 2, typed.code);
  XDBASSIGNFIELD(ApplicationDatabase, "", 3, typed.email);
  XDBASSIGNFIELD(ApplicationDatabase, "", 4, typed.request);
}

std::vector<std::string> LogValues(const TypedApplication& typed) {
  return {typed.name, typed.code, typed.email, typed.request};
}

ShownBoxes BoxesOf(WindowHandle dialog) {
  return {GetControlText(dialog, kNameBox), GetControlText(dialog, kCodeBox),
          GetControlText(dialog, kEmailBox)};
}

bool CodeMatchesFoundRecord(WindowHandle dialog) {
  return AnsiUpper(GetControlText(dialog, kCodeBox)) ==
         AnsiUpper(XDBFIELDVALUE(ApplicationDatabase, "REGCODE", 0));
}

// The engine tells a change that did not reach the table (the old table stands) from one that is
// stored while only the name index could not be written. The user is told which, and the log
// records every change that is in the table and none that is not, so that message, log and table
// always agree; the form keeps what was typed when nothing was stored.
bool StoredOrReported(int tableError, const char* doing) {
  if (tableError == kXdbOk || tableError == kXdbIndexNotWritten)
    return true;
  SystemMessage("Error: " + NumberText(tableError) + " " + doing +
                    " the application record: " + XdbErrorText(tableError) + ".",
                MB_WARNING);
  return false;
}

// The index on disk lags the stored change when its last write failed; every open rebuilds it.
void ReportLaggingIndex(bool lags, const char* done) {
  if (!lags)
    return;
  SystemMessage(std::string("The application record has been ") + done +
                    ", but the name index could not be written.\r\n"
                    "The index is rebuilt the next time the applications are opened.",
                MB_WARNING);
}

// A change stored whose entry the activity log did not take is told at once, in one box.
void ReportUnlogged(bool logged) {
  if (!logged)
    SystemMessage(UnloggedChangeMessage(), MB_WARNING);
}

// Runs one engine call with the error number reset, and answers the error it leaves.
template <class Call>
int ErrorOf(Call call) {
  XDBRESETERROR();
  call();
  const int error = XDBERROR();
  XDBRESETERROR();
  return error;
}

// Each step below answers whether it wrote to the table; the caller then closes the table and
// refreshes the list, which shows the table as it is, also after a failed write.

// The record found by the exact name is overwritten, after one or two confirmations.
bool OverwriteFoundApplication(WindowHandle dialog) {
  int recordNumber = XDBRECORDNUMBER(ApplicationDatabase);
  if (CodeMatchesFoundRecord(dialog) && !Confirmed(kSameNameAndCodeQuestion))
    return false;
  if (!Confirmed(kSameNameQuestion))
    return false;
  TypedApplication typed;
  if (!ReadFilledForm(dialog, typed))
    return false;
  AssignApplication(typed);
  PrepareLogEntry(LogKind::ApplicationEdited, LogValues(typed), kApplicationTableName,
                  LogValues(typed), true);
  const int put = ErrorOf([&] { XDBPUTRECORD(ApplicationDatabase, recordNumber); });
  const bool stored = StoredOrReported(put, "saving");
  const bool logged = FinishPreparedEntry(stored);
  if (stored) {
    ReportUnlogged(logged);
    ReportLaggingIndex(put == kXdbIndexNotWritten, "saved");
  }
  return true;  // the form keeps what it shows
}

bool AddTypedApplication(WindowHandle dialog) {
  TypedApplication typed;
  if (!ReadFilledForm(dialog, typed))
    return false;
  AssignApplication(typed);
  PrepareLogEntry(LogKind::ApplicationAdded, LogValues(typed), kApplicationTableName,
                  LogValues(typed), true);
  const int added = ErrorOf([] { XDBADDRECORD(ApplicationDatabase); });
  const int reindexed = ErrorOf([] { XDBREINDEX(ApplicationDatabase, ApplicationIndex, 0); });
  const bool stored = StoredOrReported(added, "adding");
  const bool logged = FinishPreparedEntry(stored);
  if (!stored)
    return true;
  ReportUnlogged(logged);
  ReportLaggingIndex(reindexed != kXdbOk, "added");
  ClearApplicationBoxes(dialog);
  SetOptionState(dialog, kNoOption, 1);
  SetOptionState(dialog, kYesOption, 0);
  SetControlFocus(dialog, kNameBox);
  return true;
}

bool SaveInto(WindowHandle dialog) {
  const std::string name = GetControlText(dialog, kNameBox);
  if (!IsFilled(name)) {
    SystemMessage(kNameMissing, MB_WARNING);
    SetControlFocus(dialog, kNameBox);
    return false;
  }
  // Only the whole name, without regard to case, names the record to overwrite; among names
  // that differ only in case, the one the form shows.
  if (ShownRecord(BoxesOf(dialog))) {
    return OverwriteFoundApplication(dialog);
  }
  return AddTypedApplication(dialog);
}

bool DeleteNamedApplication(WindowHandle dialog) {
  const std::string name = GetControlText(dialog, kNameBox);
  if (name.empty()) {
    SystemMessage(
        "No application record data has been selected for deletion.\r\n"
        "Use the NEXT or PREVIOUS buttons to select an application",
        MB_WARNING);
    return false;
  }
  if (!Confirmed(kBackupFirstQuestion))
    return false;

  // A whole name names the record the form shows, which is also the first in name order that
  // begins with it unless names differing only in case tie with it.
  std::optional<NamePlace> found = ShownRecord(BoxesOf(dialog));
  if (!found)
    found = FirstNameBeginningWith(name);
  if (!found) {
    SystemMessage(
        "No stored application has a name beginning with \"" + name + "\".\r\nNothing was deleted.",
        MB_WARNING);
    return false;
  }
  XDBGETRECORD(ApplicationDatabase, found->record);
  const int recordNumber = found->record;
  if (CodeMatchesFoundRecord(dialog) && !Confirmed(kPermanentDeleteQuestion))
    return false;
  // The log names the record deleted, whatever part of its name the box held.
  const std::vector<std::string> logged = {
      AnsiUpper(XDBFIELDVALUE(ApplicationDatabase, "APPNAME", 0)),
      AnsiUpper(XDBFIELDVALUE(ApplicationDatabase, "REGCODE", 0))};

  // The delete is a mark in memory that the pack writes as one change with the table: a pack
  // that fails leaves the record stored and nothing behind for a later pack to remove.
  std::vector<std::string> deleted;
  for (int field = 1; field <= XdbFieldCount(ApplicationDatabase); ++field)
    deleted.push_back(XDBFIELDVALUE(ApplicationDatabase, "", field));
  PrepareLogEntry(LogKind::ApplicationDeleted, logged, kApplicationTableName, deleted, false);
  const int packed = ErrorOf([&] {
    XDBDELETERECORD(ApplicationDatabase, recordNumber);
    XDBPACK(ApplicationDatabase);
  });
  const int reindexed = ErrorOf([] { XDBREINDEX(ApplicationDatabase, ApplicationIndex, 0); });
  const bool stored = StoredOrReported(packed, "deleting");
  const bool entryWritten = FinishPreparedEntry(stored);
  if (!stored)
    return true;
  ReportUnlogged(entryWritten);
  ReportLaggingIndex(reindexed != kXdbOk, "deleted");
  ClearApplicationBoxes(dialog);
  SetOptionState(dialog, kNoOption, 0);  // Yes, when checked, stays checked
  return true;
}

void CloseAndRefresh(bool changed, const ListChange& listChange) {
  XDBCLOSE(ApplicationDatabase);
  if (changed)
    RefreshApplicationList(listChange);
}

}  // namespace

void ApplicationSave() {
  OpenApplicationDatabase();
  // The open has told the user why; with no table there is nothing to save into, and an
  // addition that did not happen must not be logged.
  if (!ApplicationDatabaseIsOpen()) {
    XDBCLOSE(ApplicationDatabase);
    return;
  }
  XDBCLEARBUFFER(ApplicationDatabase);
  WindowHandle dialog = FindApplicationDialogOrWarn();
  // A save changes, or adds, the records of the name box's key only.
  const ListChange listChange = ListChangeAhead(
      dialog, {dialog ? ApplicationNameKey(GetControlText(dialog, kNameBox)) : std::string()});
  CloseAndRefresh(dialog != nullptr && SaveInto(dialog), listChange);
}

void ApplicationDelete() {
  OpenApplicationDatabase();
  if (XDBRECORDCOUNT(ApplicationDatabase) == 0) {
    SystemMessage("There are no Applications in the database to delete", MB_NOTICE);
    XDBCLOSE(ApplicationDatabase);
    return;
  }
  WindowHandle dialog = FindApplicationDialogOrWarn();
  // A delete removes the record the form shows, else the first whose name begins with the name
  // box's text: the list changes in that record's key.
  std::optional<NamePlace> named;
  if (dialog) {
    named = ShownRecord(BoxesOf(dialog));
    if (!named)
      named = FirstNameBeginningWith(GetControlText(dialog, kNameBox));
  }
  const ListChange listChange =
      ListChangeAhead(dialog, named ? std::vector{named->key} : std::vector<std::string>{});
  const bool changed = dialog != nullptr && DeleteNamedApplication(dialog);
  const bool emptied = changed && XDBRECORDCOUNT(ApplicationDatabase) == 0;
  CloseAndRefresh(changed, listChange);
  if (emptied)
    ClearCountFromStatusLine();
}
