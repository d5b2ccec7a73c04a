// The start-up tidy of the working folder: a restore that was interrupted after its journal was
// written is completed, and temporaries that ended processes left behind are removed. A
// temporary still locked by its writer (a second TOVRI at work) is left alone.

#include <set>
#include <string>
#include <vector>

#include "data.h"
#include "maintenance_internal.h"
#include "platform.h"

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

void RemoveAbandonedTemporaries() {
  std::set<std::string> folders = {".", WorkingFile(kBackupFolderName),
                                   WorkingFile(InBackupFolder(kBeforeRestoreFolderName))};
  for (const std::string& folder : folders) {
    for (const std::string& entry : platform::FolderEntries(folder)) {
      if (!platform::CopyTemporaryTarget(entry).empty())
        platform::RemoveAbandonedFile(folder + "/" + entry);
    }
  }
  // Beside the files themselves, wherever links lead: our copies, and the engine's new files.
  for (const std::string& target : DataFileTargets(true)) {
    const std::string folder = FolderOf(target);
    const std::string name = BaseName(target);
    for (const std::string& entry : platform::FolderEntries(folder)) {
      // "NAME.new" is the fixed name older versions of the engine used.
      if (platform::CopyTemporaryTarget(entry) == name || XdbNewFileTarget(entry) == name ||
          entry == name + ".new")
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
  RemoveAbandonedTemporaries();
  if (completed > 0) {
    UserMessage(
        "A restore of databases and indexes was interrupted.\r\n"
        "It has now been completed from the copies in BNG.",
        kSystemMessageTitle, MB_NOTICE);
  }
}
