// The start-up tidy of the working folder: a restore or a backup that was interrupted after its
// journal was written is completed (a backup interrupted before is discarded), and temporaries that
// ended processes left behind are removed. A temporary still locked by its writer (a second TOVRI
// at work) is left alone.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "data.h"
#include "maintenance_internal.h"
#include "services.h"

namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

std::string InBackupFolder(const std::string& name) {
  return std::string(kBackupFolderName) + "/" + name;
}

// Every place the program writes the four files: live and in BNG, links followed.
std::vector<std::string> DataFileTargets(bool withBackup) {
  std::vector<std::string> targets;
  for (const char* name : kDatabaseFileNames) {
    targets.push_back(WorkingFile(name));
    if (withBackup)
      targets.push_back(WorkingFile(InBackupFolder(name)));
  }
  return targets;
}

// Renames each journalled copy that is still there over its live file. Only entries that name
// one of the live files, with a temporary of our naming beside it, are followed. Returns how many
// were renamed; `userTableOnly` tells that User.dbf came without user.idx.
int CompleteInterruptedRestore(bool& userTableOnly) {
  bool present = false;
  const auto entries = maintenance::ReadRestoreJournal(present);
  userTableOnly = false;
  if (!present)
    return 0;
  const std::vector<std::string> live = DataFileTargets(false);
  const std::set<std::string> allowed(live.begin(), live.end());
  int renamed = 0;
  bool userTable = false, userIndex = false, keepJournal = false;
  for (const auto& [temporary, target] : entries) {
    const bool ours = allowed.count(target) == 1 && FolderOf(temporary) == FolderOf(target) &&
                      platform::CopyTemporaryTarget(BaseName(temporary)) == BaseName(target);
    if (!ours || !platform::EntryExists(temporary))
      continue;
    if (!platform::RenameAbandonedFile(temporary, target)) {
      keepJournal = true;  // still written by a live process, or not renamable: tried again
      continue;
    }
    ++renamed;
    userTable = userTable || target == live[1];
    userIndex = userIndex || target == live[3];
  }
  if (!keepJournal)
    maintenance::RemoveRestoreJournal();
  userTableOnly = userTable && !userIndex;
  return renamed;
}

// Backup's journal, followed as Restore's is: each staged copy still there is renamed over its
// BNG file, a BNG file named alone is removed. Returns whether a journal was found; `complete`
// tells that nothing of it is left to do (else the journal stays, to be tried again).
bool CompleteInterruptedBackup(bool& complete) {
  bool present = false;
  const auto entries = maintenance::ReadBackupJournal(present);
  complete = true;
  if (!present)
    return false;
  std::set<std::string> allowed;
  for (const char* name : kDatabaseFileNames)
    allowed.insert(WorkingFile(InBackupFolder(name)));
  for (const auto& [temporary, target] : entries) {
    if (allowed.count(target) == 0)
      continue;
    if (temporary.empty()) {
      complete = platform::RemoveFile(target) && complete;
      continue;
    }
    const bool ours = FolderOf(temporary) == FolderOf(target) &&
                      platform::CopyTemporaryTarget(BaseName(temporary)) == BaseName(target);
    if (ours && platform::EntryExists(temporary))
      complete = platform::RenameAbandonedFile(temporary, target) && complete;
  }
  if (complete)
    maintenance::RemoveBackupJournal();
  return true;
}

// A backup killed before its journal was written leaves copies staged beside the BNG files
// (wherever links lead) and those files as they were: the copies are removed here. Returns
// whether there were any.
bool DiscardUnjournalledBackup() {
  std::map<std::string, std::set<std::string>> namesByFolder;
  for (const char* name : kDatabaseFileNames) {
    const std::string target = WorkingFile(InBackupFolder(name));
    namesByFolder[FolderOf(target)].insert(BaseName(target));
  }
  bool discarded = false;
  for (const auto& [folder, names] : namesByFolder) {
    for (const std::string& entry : platform::FolderEntries(folder)) {
      if (names.count(platform::CopyTemporaryTarget(entry)) == 1)
        discarded = platform::RemoveAbandonedFile(folder + "/" + entry) || discarded;
    }
  }
  return discarded;
}

// Completes or discards an interrupted backup and says which.
void TidyInterruptedBackup() {
  bool complete = true;
  if (CompleteInterruptedBackup(complete)) {
    UserMessage(complete ? "A backup of databases and indexes was interrupted.\r\n"
                           "It has now been completed: BNG holds the copies it was making."
                         : "A backup of databases and indexes was interrupted.\r\n"
                           "It could not be completed yet; it is tried again at the next start.",
                kSystemMessageTitle, complete ? MB_NOTICE : MB_WARNING);
  } else if (DiscardUnjournalledBackup()) {
    UserMessage(
        "A backup of databases and indexes was interrupted before it replaced any file in BNG.\r\n"
        "BNG holds the last complete backup, as it was; back up again to bring it up to date.",
        kSystemMessageTitle, MB_NOTICE);
  }
}

// Each folder is listed once, for both kinds of temporary: in the working folder, BNG and its
// "Before restore", any copy of our naming; beside the four files themselves, wherever links
// lead, our copies of them and the engine's new files of them.
void RemoveAbandonedTemporaries() {
  struct FolderTidy {
    bool anyCopy = false;
    std::set<std::string> names;
  };
  std::map<std::string, FolderTidy> folders;
  for (const std::string& folder : {std::string("."), WorkingFile(kBackupFolderName),
                                    WorkingFile(InBackupFolder(kBeforeRestoreFolderName))})
    folders[folder].anyCopy = true;
  for (const std::string& target : DataFileTargets(true))
    folders[FolderOf(target)].names.insert(BaseName(target));
  for (const auto& [folder, tidy] : folders) {
    for (const std::string& entry : platform::FolderEntries(folder)) {
      const std::string copyOf = platform::CopyTemporaryTarget(entry);
      // "NAME.new" is the fixed name older versions of the engine used.
      const bool newOfOlderEngine =
          entry.ends_with(".new") && tidy.names.count(entry.substr(0, entry.size() - 4)) == 1;
      if ((tidy.anyCopy && !copyOf.empty()) || tidy.names.count(copyOf) == 1 ||
          tidy.names.count(XdbNewFileTarget(entry)) == 1 || newOfOlderEngine)
        platform::RemoveAbandonedFile(folder + "/" + entry);
    }
  }
}

}  // namespace

void TidyWorkingFolder() {
  platform::RememberStartFolder();
  if (platform::WorkingFolderIsGone())
    return;
  bool userTableOnly = false;
  const int completed = CompleteInterruptedRestore(userTableOnly);
  if (userTableOnly) {
    const DatabaseHandle userTable = XDBOPEN(WorkingFile(kUserTableName), 0);
    RebuildUserIndex(userTable);
    XDBCLOSE(userTable);
    XDBRESETERROR();
  }
  // An index change a crash cut short is completed on disk before anything reads the index.
  XdbCompleteIndexJournal(WorkingFile(kApplicationTableName), WorkingFile(kApplicationIndexName),
                          nullptr, true);
  TidyInterruptedBackup();
  RemoveAbandonedTemporaries();
  CompletePreparedEntries(".");  // a save killed between its table and its log
  std::string importProblem;
  if (CompleteInterruptedImports(".", importProblem) > 0 || !importProblem.empty()) {
    UserMessage(importProblem.empty()
                    ? "An import of rows into a table was interrupted.\r\n"
                      "It has now been completed, with its log entries."
                    : "An interrupted import could not be completed:\r\n" + importProblem,
                kSystemMessageTitle, importProblem.empty() ? MB_NOTICE : MB_WARNING);
  }
  if (completed > 0) {
    UserMessage(
        "A restore of databases and indexes was interrupted.\r\n"
        "It has now been completed from the copies in BNG.",
        kSystemMessageTitle, MB_NOTICE);
  }
}
