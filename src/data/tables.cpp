// Opening the two tables. Each operation on a table calls its open first and closes the table
// before it returns, so the handles below are only ever in use by one operation at a time.

#include <string>

#include "data.h"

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

void OpenApplicationDatabase() {
  applicationDatabaseOpen = false;
  XDBRESETERROR();
  ApplicationIndex = 0;  // no index of an earlier operation survives a failed table open
  ApplicationDatabase = XDBOPEN("Application.dbf", 0);
  if (ReportOpenError("database", "Application.dbf", "TOVRI Application Database"))
    return;
  ApplicationIndex = XDBOPENINDEX("Application.idx", ApplicationDatabase);
  if (ReportOpenError("index", "Application.idx", "Application Name Index"))
    return;
  // Rebuilt on every open, so that every operation works on an index that matches the table.
  XDBREINDEX(ApplicationDatabase, ApplicationIndex, 0);
  applicationDatabaseOpen = true;
}

void OpenUserDatabase() {
  XDBRESETERROR();
  UserDatabase = XDBOPEN("User.dbf", 0);
  userDatabaseOpen = !ReportOpenError("database", "User.dbf", "TOVRI User Database");
}

bool ApplicationDatabaseIsOpen() {
  return applicationDatabaseOpen;
}
bool UserDatabaseIsOpen() {
  return userDatabaseOpen;
}
