#pragma once
// The data stores: opening the two tables, the activity log, and database maintenance.

#include <string>
#include <vector>

#include "xbase.h"

// One row of Application.dbf, fields in table order.
struct ApplicationRecord {
  std::string APPNAME, REGCODE, VEMAIL, REQUEST;
};

// The single row of User.dbf, fields in table order.
struct UserRecord {
  std::string FNAME, LNAME, MYEMAIL, PIN, NEWPIN, SERVER, PASSWORD;
};

// ---- The tables ----------------------------------------------------------------------------------
// Program-wide handles, written only by the two open operations below and used by the operation
// that called them until it closes the table: one operation runs at a time, on the one thread.
extern DatabaseHandle ApplicationDatabase;
extern IndexHandle ApplicationIndex;
extern DatabaseHandle UserDatabase;

// Opens "Application.dbf" with "Application.idx" and rebuilds the index; reports a failure to the
// user with the engine's error number. The caller closes the table with XDBCLOSE.
void OpenApplicationDatabase();
// Opens "User.dbf"; reports a failure to the user. The caller closes it with XDBCLOSE.
void OpenUserDatabase();
// Whether the last OpenApplicationDatabase / OpenUserDatabase succeeded.
bool ApplicationDatabaseIsOpen();
bool UserDatabaseIsOpen();

// ---- The activity log TOVRI.dat -----------------------------------------------------------------
enum class LogKind {
  UserModified,          // first name, last name, e-mail, PIN, new PIN, server
  ApplicationEdited,     // name, code, vendor e-mail, request
  ApplicationAdded,      // name, code, vendor e-mail, request
  ApplicationDeleted,    // name, code
  EmailAllGenerated,     // vendor e-mail, application name
  EmailSelectGenerated,  // vendor e-mail, application name
  TestEmailGenerated,    // vendor e-mail
};
// Builds the entry with the current local date and time and appends it. A failure is silent.
void AppendLogEntry(LogKind kind, const std::vector<std::string>& values);
// The entry's bytes as AppendLogEntry writes them (quotes and final CR LF included).
std::string FormatLogEntry(LogKind kind, const std::vector<std::string>& values);

// ---- Database maintenance -------------------------------------------------------------------
int DatabaseDialog();
void BackUpDatabases();
void RestoreDatabases();
void ReindexDatabases();
