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
// The log's path as OpenActivityLog finds it (links followed), for reading it back.
std::string LogPathIn(const std::string& folder);

// ---- Order of a change and its entry ----
// A save, an edit or a delete never leaves a stored change unlogged, and never logs a change that
// was not stored:
//  1. before the table is written (under its lock), the entry and the record the table holds
//     after the change (a delete: no longer holds) are kept in ".TOVRI.dat.TABLE.pending" beside
//     the log, written whole and synced (PrepareLogEntry);
//  2. the table is written;
//  3. when its write is stored, the entry is appended to the log and synced; then the pending
//     file is removed (FinishPreparedEntry).
// A kill between 1 and 3 leaves the pending file. The next start (CompletePreparedEntries) takes
// the table's lock and looks at the table: when it shows the change the entry is appended (unless
// the log already ends with it), else the file is dropped. A log that cannot be written is told to
// the user by the caller, at once. (A delete of a record whose every field another record repeats
// is taken as not stored.)
void PrepareLogEntry(LogKind kind, const std::vector<std::string>& values, const char* table,
                     const std::vector<std::string>& record, bool stored);
// Step 3: `stored` tells whether the table's write was stored. Returns whether the entry reached
// the log (true when nothing was to be logged).
bool FinishPreparedEntry(bool stored);
// Completes what kills left in `folder`; returns how many entries were appended.
int CompletePreparedEntries(const std::string& folder);
// An entry's bytes (FormatLogEntry) appended as AppendLogEntryIn appends them, and synced before
// it answers: the entry of a change is on the disk before the pending file that kept it goes, or
// a power cut could keep the removal and lose the entry.
bool AppendLogEntryBytesIn(const std::string& folder, const std::string& entry);
// As AppendLogEntryBytesIn, unless the log already ends with the entry: an entry that a kill or
// a power cut left between its append and the removal of its pending file is not logged twice.
bool AppendLogEntryBytesOnceIn(const std::string& folder, const std::string& entry);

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
