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

// ---- File names ---------------------------------------------------------------------------------
// Each file the program opens by name has one spelling, given here; every open goes through
// WorkingFile. The rule, the same for tables, indexes, templates, the log, BNG and its copies:
// the entry spelled exactly so wins; otherwise the one entry whose name differs only in case;
// among several such entries (none spelled exactly) the lowest in byte order. Asked in one
// spelling, a name therefore always finds the same file. A symbolic link found so is followed to
// the file it names, so that every write keeps the link. Paths are relative to the working
// folder ("./User.dbf"), so that nothing is ever written outside the folder the program started
// in, even when that folder has been removed.
inline constexpr const char* kApplicationTableName = "Application.dbf";
inline constexpr const char* kApplicationIndexName = "Application.idx";
inline constexpr const char* kUserTableName = "User.dbf";
inline constexpr const char* kUserIndexName = "user.idx";
inline constexpr const char* kBackupFolderName = "BNG";
// One generation of the live files as they were before the last Restore, inside BNG.
inline constexpr const char* kBeforeRestoreFolderName = "Before restore";
// `name` may hold "/" between folder and file names ("BNG/User.dbf").
std::string WorkingFile(const std::string& name);
// When the working folder has been removed since the start: says so to the user (naming the
// folder) and returns false. Otherwise returns true and shows nothing.
bool WorkingFolderAvailable();

// ---- The tables ---------------------------------------------------------------------------------
// Program-wide handles, written only by the two open operations below and used by the operation
// that called them until it closes the table: one operation runs at a time, on the one thread.
extern DatabaseHandle ApplicationDatabase;
extern IndexHandle ApplicationIndex;
extern DatabaseHandle UserDatabase;

// Opens "Application.dbf" with "Application.idx" and rebuilds the index; reports a failure to the
// user with the engine's error number. The caller closes the table with XDBCLOSE.
void OpenApplicationDatabase();
// An index that does not open leaves the callers the same as a table that does not open: the
// table is closed again, so every caller meets an empty table, and Re-index is the way out.
// Opens "User.dbf"; reports a failure to the user. The caller closes it with XDBCLOSE.
void OpenUserDatabase();
// Opens only "Application.dbf" into ApplicationDatabase and reports a failure as
// OpenApplicationDatabase does; returns whether it opened. The caller closes it.
bool OpenApplicationTableOnly();
// Builds user.idx (key UPPER(LNAME)) anew from the open user table and writes it whole (new file
// beside, renamed into place), creating it when missing. Called whenever User.dbf has changed.
// Returns whether the index was written; XDBERROR is 0 afterwards.
bool RebuildUserIndex(DatabaseHandle userTable);
// Whether the last OpenApplicationDatabase / OpenUserDatabase succeeded.
bool ApplicationDatabaseIsOpen();
bool UserDatabaseIsOpen();

// ---- Database maintenance ("TOVRI Databases") --------------------------------------------------
// The four files every command handles, in this order, in the working folder and in its BNG
// sub-folder, found by WorkingFile; a file that does not exist yet is made with this spelling.
inline constexpr const char* kDatabaseFileNames[] = {kApplicationTableName, kUserTableName,
                                                     kApplicationIndexName, kUserIndexName};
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
// Each table travels with its index as a pair, and a pair is copied only when the engine finds
// its source sound: the table opens as the table it should be, and its index opens and holds
// exactly the table's keys. A pair that fails stays as it was at the destination, and the
// closing message names its files and why.
// Brings the live indexes level with their tables (as every open does), copies the sound pairs
// into BNG, says which were not copied, and closes the dialog.
void BackUpDatabases();
// Keeps the four live files in BNG/Before restore (one generation), then replaces the live files
// of every sound BNG pair as one change: all copies are made beside their targets first, a
// journal names them, and only then are they renamed into place, so that an interrupted restore
// is completed at the next start (TidyWorkingFolder). The dialog stays.
void RestoreDatabases();
// Rebuilds Application.idx from the table, building a new one when the index is missing or
// cannot be used, and brings user.idx level with User.dbf.
void ReindexDatabases();

// ---- At start
// ------------------------------------------------------------------------------------ Run once
// before the main window: completes a restore that was interrupted (and says so), completes or
// discards a backup that was interrupted (and says which), and removes
// temporary files of the program's own naming that a process which ended left behind in the working
// folder, in BNG, in BNG/Before restore and beside the files links point at.
void TidyWorkingFolder();
// The journal of a restore in progress, in the working folder.
inline constexpr const char* kRestoreJournalName = ".TOVRI restore journal";
// The journal of a backup in progress, in the working folder.
inline constexpr const char* kBackupJournalName = ".TOVRI backup journal";
