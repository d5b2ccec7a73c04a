// Opening the two tables. Each operation on a table calls its open first and closes the table
// before it returns, so the handles below are only ever in use by one operation at a time.

#include <string>

#include "data.h"
#include "services.h"

// Written only by the two opens below; a global because the opens hand their outcome to the
// calling operation this way and every operation runs to its end inside one click.
DatabaseHandle ApplicationDatabase = 0;
IndexHandle ApplicationIndex = 0;
DatabaseHandle UserDatabase = 0;

namespace {
bool applicationDatabaseOpen = false;
bool userDatabaseOpen = false;

// What the user can do about the two open failures that are not a damaged or missing file.
std::string OpenErrorAdvice(int error, const std::string& fileName) {
  if (error == kXdbTableLocked)
    return "\r\n" + fileName +
           " is in use by another program (another TOVRI, or a table tool).\r\n"
           "Nothing was changed; try again when it is done.";
  if (error == kXdbNotAFile)
    return "\r\n" + fileName + " is not a plain file and is not opened.";
  return "";
}

// A header that counted records the file does not hold whole (a power cut under an older
// version, or another tool) is opened with every whole record, and the open writes the count
// down: the user is told once, at that open.
void ReportCountCut(DatabaseHandle table, const std::string& fileName, const std::string& title) {
  const int cut = XdbCountCutAtOpen(table);
  if (cut <= 0)
    return;
  UserMessage(fileName + ": its header counted" + NumberText(cut) +
                  (cut == 1 ? " record" : " records") +
                  " more than the file holds whole, as a crash or another program can leave "
                  "it.\r\nEvery whole record is kept, and the count now says how many there are.",
              title, MB_NOTICE);
}

// Shows the table-opening error with the engine's number and clears it; returns whether one was.
bool ReportOpenError(const std::string& what, const std::string& fileName,
                     const std::string& title) {
  const int error = XDBERROR();
  if (error == 0)
    return false;
  UserMessage(
      "Error: " + NumberText(error) + " opening " + what + "." + OpenErrorAdvice(error, fileName),
      title, MB_WARNING);
  XDBRESETERROR();
  return true;
}
}  // namespace

std::string NumberText(long number) {
  return (number < 0 ? "" : " ") + std::to_string(number);
}

std::string WorkingFile(const std::string& name) {
  return platform::FollowLinks(platform::FindIgnoringCase(".", name));
}

bool WorkingFolderAvailable() {
  if (!platform::WorkingFolderIsGone())
    return true;
  UserMessage("The working folder of TOVRI no longer exists:\r\n   " + platform::StartFolder() +
                  "\r\nNothing has been read or written. Close TOVRI and start it again in a "
                  "folder that holds its tables.",
              kSystemMessageTitle, MB_WARNING);
  return false;
}

bool OpenApplicationTableOnly() {
  applicationDatabaseOpen = false;
  XDBRESETERROR();
  ApplicationIndex = 0;  // no index of an earlier operation survives a failed table open
  ApplicationDatabase = 0;
  if (!WorkingFolderAvailable())
    return false;
  ApplicationDatabase = XDBOPEN(WorkingFile(kApplicationTableName), 0);
  if (ReportOpenError("database", kApplicationTableName, "TOVRI Application Database"))
    return false;
  ReportCountCut(ApplicationDatabase, kApplicationTableName, "TOVRI Application Database");
  return true;
}

void OpenApplicationDatabase() {
  if (!OpenApplicationTableOnly())
    return;
  ApplicationIndex = XDBOPENINDEX(WorkingFile(kApplicationIndexName), ApplicationDatabase);
  if (ReportOpenError("index", kApplicationIndexName, "Application Name Index")) {
    // Without its index the table would be read in one order and counted in another; closed,
    // it reads as empty to every caller, the same as a table that did not open.
    XDBCLOSE(ApplicationDatabase);
    XDBRESETERROR();
    ApplicationDatabase = 0;
    ApplicationIndex = 0;
    return;
  }
  // Rebuilt on every open, so that every operation works on an index that matches the table.
  XDBREINDEX(ApplicationDatabase, ApplicationIndex, 0);
  applicationDatabaseOpen = true;
}

void OpenUserDatabase() {
  XDBRESETERROR();
  UserDatabase = 0;
  userDatabaseOpen = false;
  if (!WorkingFolderAvailable())
    return;
  UserDatabase = XDBOPEN(WorkingFile(kUserTableName), 0);
  userDatabaseOpen = !ReportOpenError("database", kUserTableName, "TOVRI User Database");
  if (userDatabaseOpen)
    ReportCountCut(UserDatabase, kUserTableName, "TOVRI User Database");
}

bool RebuildUserIndex(DatabaseHandle userTable) {
  XDBRESETERROR();
  XdbCreateIndex(WorkingFile(kUserIndexName), userTable, "UPPER(LNAME)", kNameKeyWidth);
  const bool written = XDBERROR() == 0;
  XDBRESETERROR();
  return written;
}

bool ApplicationDatabaseIsOpen() {
  return applicationDatabaseOpen;
}
bool UserDatabaseIsOpen() {
  return userDatabaseOpen;
}
