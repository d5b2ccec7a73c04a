#pragma once
// The activity log TOVRI.dat: the entry kinds, their text, and the one append. Needs no Qt, so
// that tools outside the program log what they write exactly as the program's dialogs do.

#include <string>
#include <vector>

// ---- The activity log TOVRI.dat -----------------------------------------------------------------
// The log's file name in the working folder; only ever appended to, never read by the program.
constexpr const char* ActivityLog = "TOVRI.dat";
enum class LogKind {
  UserModified,          // first name, last name, e-mail, PIN, new PIN, server
  ApplicationEdited,     // name, code, vendor e-mail, request
  ApplicationAdded,      // name, code, vendor e-mail, request
  ApplicationDeleted,    // name, code
  EmailAllGenerated,     // vendor e-mail, application name
  EmailSelectGenerated,  // vendor e-mail, application name
  TestEmailGenerated,    // vendor e-mail
};
// Builds the entry with the current local date and time and appends it to the log in the working
// folder. Returns whether it was written; when not, LastLogFailure says why.
bool AppendLogEntry(LogKind kind, const std::vector<std::string>& values);
// The same for the log in `folder` (a tool working on tables outside its current directory).
bool AppendLogEntryIn(const std::string& folder, LogKind kind,
                      const std::vector<std::string>& values);
// The entry's bytes as AppendLogEntry writes them (quotes and final CR LF included).
std::string FormatLogEntry(LogKind kind, const std::vector<std::string>& values);
// The log file and the reason of the last append that failed, as "FILE: reason".
const std::string& LastLogFailure();
// What the user is told when a change is stored and its entry could not be written.
std::string UnloggedChangeMessage();

// ---- Finding and opening the log ----
// The log is the entry of `folder` named TOVRI.dat without regard to case. A symbolic link there
// is resolved here, and the file it names must exist: a link that leads nowhere is not made into
// a new file elsewhere. Only a missing entry is created. Returns the open, locked descriptor (see
// platform::OpenLogFile) or -1 with `failure` as LastLogFailure words it.
int OpenActivityLog(const std::string& folder, std::string& failure);

// ---- Order of a change and its entry ----
// A save, an edit or a delete is written to its table first and logged after; the entry is
// written only once the table's write has reported success, so the log never names a change
// that was not stored. A change stored and then not logged (the log cannot be written, or the
// process is killed between the two) is the one case left: the log cannot be written is told to
// the user at once; the window of a kill is the few microseconds between the table's return and
// the entry's write, in which the program calls nothing that could wait.
//
// ---- An import: table, index and entries as one change ----
// The import builds the new table, its index and its entries beside the live files, under the
// table's lock, in files named from one stem "DIR/.TABLE.import-XXXXXX": the stem itself is the new
// table, stem.idx its index, stem.log the entries (and stem.keys, while the index is built, the
// keys it is built from). Then:
//  1. the log is opened and locked, and the entries' room on its disk is reserved;
//  2. the journal stem.journal is written whole (the index's name, the log's size before);
//  3. the new table and index are renamed over the live ones;
//  4. the entries are appended to the log and synced;
//  5. the journal and stem.log are removed.
// A kill before 2 leaves the live files as they were, and the leftovers are removed; a kill after
// it is completed from the journal: renames not yet made are made, and of the entries only those
// the log does not already end with are appended. The next start of the program or of any
// tovri-tables command does either, once it can take the table's lock (the import holds it from
// its start to its end, on the old file and on the new one).
// Completes or discards every import of `folder` that a kill cut short. Returns how many were
// completed; `problem` names one that could not be completed (tried again at the next start).
int CompleteInterruptedImports(const std::string& folder, std::string& problem);
// Steps 1 to 5 for a stem whose table, index and `entryBytes` of entries are written and synced,
// the stem locked by the caller. Returns false when nothing was changed (`error` says why);
// `logged` tells whether the entries reached the log (when not, the next start appends them).
bool CommitStagedImport(const std::string& stem, const std::string& tableFile,
                        const std::string& indexFile, long long entryBytes, bool& logged,
                        std::string& error);
// The stem's part names.
std::string StagedIndexOf(const std::string& stem);
std::string PendingEntriesOf(const std::string& stem);
