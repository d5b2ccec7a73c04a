#pragma once
// The data stores: opening the two tables, the activity log, and database maintenance.

#include <cstdint>
#include <string>
#include <vector>

#include "activity_log.h"
#include "forms.h"
#include "xbase.h"

// A number as the program writes it into texts: decimal, with one leading blank in place of the
// sign when it is not negative (" 3", "-3").
std::string NumberText(long number);

// One row of Application.dbf, fields in table order.
struct ApplicationRecord {
  std::string APPNAME, REGCODE, VEMAIL, REQUEST;
};

// The single row of User.dbf, fields in table order.
struct UserRecord {
  std::string FNAME, LNAME, MYEMAIL, PIN, NEWPIN, SERVER, PASSWORD;
};

// ---- The tables ---------------------------------------------------------------------------------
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

// ---- Database maintenance ("TOVRI Databases") --------------------------------------------------
// The four files every command handles, in this order, in the working folder and in its BNG
// sub-folder. Names are matched without regard to case; a file that does not exist yet is made
// with the spelling the table engine opens it by.
inline constexpr const char* kDatabaseFileNames[] = {"Application.dbf", "User.dbf",
                                                     "Application.idx", "user.idx"};
constexpr int kBackupButton = 1105;
constexpr int kRestoreButton = 1106;
constexpr int kReindexButton = 1107;
constexpr int kDatabaseCancelButton = 1108;
constexpr int kDatabaseGroupFrame = 1111;
constexpr const char* kDatabaseDialogCaption = "TOVRI Databases";

// Builds the Databases dialog over the main window and runs it modally; returns 0.
int DatabaseDialog();
int DatabaseCallback(WindowHandle dialog, unsigned message, std::uintptr_t wParam,
                     std::intptr_t lParam);
// Copies the four files into BNG, says which could not be copied, and closes the dialog.
void BackUpDatabases();
// Replaces each live file by its BNG copy without ever losing the live one; the dialog stays.
void RestoreDatabases();
// Opens the application table (which rebuilds its name index) and rebuilds it once more.
void ReindexDatabases();
