// Backup, restore and re-index of the Databases dialog.
//
// Backup and Restore move the four files as two pairs, each table with its index; the dialog is
// modal, so no table is open meanwhile. Before anything is copied, the engine judges each source
// pair (CheckPair): a damaged pair is never copied over the files at the destination, and a pair
// whose target at the destination is write-protected is not copied either. Every copy is first
// made whole beside its target (a StagedCopy) and only then renamed over it, so a copy that fails
// leaves its target as it was.
//
// Restore replaces the live files as one change:
//   0. the live tables' locks are taken, so that no other instance is writing them;
//   1. the four live files are kept in BNG/Before restore; if that fails nothing is replaced;
//   2. every file of every sound pair is staged beside its live target;
//   3. the journal naming the staged copies is written and synced;
//   4. the copies are renamed over their targets, then the journal is removed.
// A crash before step 3 leaves the live files as they were (the start-up tidy removes the
// staged copies); a crash after it is completed by the start-up tidy from the journal.
//
// Backup replaces the files in BNG as one change, in the same way:
//   1. each live index is brought level with its table, as every open of the table does;
//   2. every file of every sound pair is staged beside its target in BNG;
//   3. the backup journal naming the staged copies (and a stale BNG/user.idx to remove) is
//      written and synced;
//   4. the stale user.idx is removed, the copies are renamed over their targets, then the
//      journal is removed.
// A crash before step 3 leaves BNG as it was: the start-up tidy removes the staged copies and
// says that BNG holds the last complete backup. A crash after it is completed by the start-up
// tidy from the journal, which says so. Either way no pair in BNG is ever half new.

#include <string>
#include <utility>
#include <vector>

#include "data.h"
#include "maintenance_internal.h"
#include "services.h"

namespace {

constexpr int kFileCount = 4;
constexpr int kApplicationTable = 0;
constexpr int kUserTable = 1;
constexpr int kUserIndex = 3;

constexpr const char* kWriteProtected = "write-protected";

struct DataFiles {
  bool backupFolderExists = false;
  std::string shown[kFileCount];  // as the working folder spells them, for messages
  std::string live[kFileCount], backup[kFileCount];
};

std::string BaseName(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
}

DataFiles FindDataFiles() {
  DataFiles files;
  files.backupFolderExists = platform::DirectoryExists(WorkingFile(kBackupFolderName));
  for (int i = 0; i < kFileCount; ++i) {
    const std::string name = kDatabaseFileNames[i];
    files.shown[i] = BaseName(platform::FindIgnoringCase(".", name));
    files.live[i] = WorkingFile(name);
    files.backup[i] = WorkingFile(std::string(kBackupFolderName) + "/" + name);
  }
  return files;
}

// What one command did: the line naming each file not copied (in file order), and how many were.
struct Outcome {
  std::string lines[kFileCount];
  int copied = 0;
  void NotCopied(int file, const std::string& line) { lines[file] = line; }
  std::vector<std::string> NotCopiedLines() const {
    std::vector<std::string> listed;
    for (const std::string& line : lines) {
      if (!line.empty())
        listed.push_back(line);
    }
    return listed;
  }
};

// A staged copy and the file it stands for.
struct Staged {
  int file;
  platform::StagedCopy copy;
};

std::string Listed(const std::string& name, const std::string& reason) {
  return reason.empty() ? name : name + " (" + reason + ")";
}

// The reasons a pair is not copied, as CheckPair found them; a pair that would be sound is
// refused when one of its existing targets is write-protected. In a backup, an index at fault in
// a sound table is what Re-index mends, and the reason says so.
maintenance::PairVerdict JudgePair(const maintenance::TablePair& pair, const std::string* sources,
                                   const std::string* targets, bool toBackup) {
  maintenance::PairVerdict verdict =
      maintenance::CheckPair(pair, sources[pair.table], sources[pair.index]);
  const bool tableSound = verdict.tableReason.empty() && !verdict.tableMissing;
  const bool engineFault =
      !verdict.indexReason.empty() && verdict.indexReason != maintenance::kNotAPlainFile;
  if (toBackup && tableSound && engineFault)
    verdict.indexReason += ", run Re-index first";
  if (!verdict.sound)
    return verdict;
  if (platform::IsWriteProtected(targets[pair.table]))
    verdict.tableReason = kWriteProtected;
  if (platform::IsWriteProtected(targets[pair.index]))
    verdict.indexReason = kWriteProtected;
  verdict.sound = verdict.tableReason.empty() && verdict.indexReason.empty();
  return verdict;
}

// Judges each pair at its source, stages the copies of the sound ones onto their targets and
// drops a pair whole when one of its copies cannot be made; `outcome` gets the message lines.
// `userIndexMissing`: the user pair goes without its (optional, absent) index.
std::vector<Staged> StageSoundPairs(const DataFiles& files, bool toBackup, Outcome& outcome,
                                    bool& userIndexMissing) {
  const std::string* sources = toBackup ? files.live : files.backup;
  const std::string* targets = toBackup ? files.backup : files.live;
  std::vector<Staged> staged;
  userIndexMissing = false;
  for (const maintenance::TablePair& pair : maintenance::TablePairs()) {
    const maintenance::PairVerdict verdict = JudgePair(pair, sources, targets, toBackup);
    const std::string& tableName = files.shown[pair.table];
    const std::string& indexName = files.shown[pair.index];
    // A missing optional index goes without, unless its target refuses (a stale copy to remove).
    const bool indexSkipped =
        pair.indexOptional && verdict.indexMissing && verdict.indexReason.empty();
    if (!verdict.sound) {
      const bool indexAtFault = !verdict.indexReason.empty() || verdict.indexMissing;
      const bool tableAtFault = !verdict.tableReason.empty() || verdict.tableMissing;
      outcome.NotCopied(pair.table, Listed(tableName, tableAtFault ? verdict.tableReason
                                                                   : "goes with " + indexName));
      if (!indexSkipped)
        outcome.NotCopied(pair.index, Listed(indexName, indexAtFault ? verdict.indexReason
                                                                     : "goes with " + tableName));
      continue;
    }
    std::vector<Staged> copies;
    copies.push_back({pair.table, platform::StagedCopy(sources[pair.table], targets[pair.table])});
    if (!indexSkipped)
      copies.push_back(
          {pair.index, platform::StagedCopy(sources[pair.index], targets[pair.index])});
    bool allStaged = true;
    for (const Staged& copy : copies)
      allStaged = allStaged && copy.copy.ok();
    if (!allStaged) {
      for (const Staged& copy : copies)
        outcome.NotCopied(copy.file, files.shown[copy.file]);
      continue;
    }
    if (pair.table == kUserTable && indexSkipped)
      userIndexMissing = true;
    for (Staged& copy : copies)
      staged.push_back(std::move(copy));
  }
  return staged;
}

// Renames the staged copies into place; one that fails is named, the others stand.
void CommitAll(std::vector<Staged>& staged, const DataFiles& files, Outcome& outcome) {
  for (Staged& copy : staged) {
    if (copy.copy.Commit()) {
      ++outcome.copied;
    } else {
      outcome.NotCopied(copy.file, files.shown[copy.file]);
    }
  }
}

// Writes the journal naming every staged copy (after `entries`, for Backup's removals) before
// the first rename; when it cannot be written, nothing is renamed and every copy is named.
void Journal(std::vector<Staged>& staged, const DataFiles& files, Outcome& outcome,
             std::vector<std::pair<std::string, std::string>> entries,
             bool (*write)(const std::vector<std::pair<std::string, std::string>>&)) {
  for (const Staged& copy : staged)
    entries.emplace_back(copy.copy.temporary(), copy.copy.target());
  if (!staged.empty() && !write(entries)) {
    for (const Staged& copy : staged)
      outcome.NotCopied(copy.file, files.shown[copy.file]);
    staged.clear();
  }
}

std::string NotCopiedText(const std::string& heading, const std::string& listIntro,
                          const std::vector<std::string>& names, bool backupFolderExists) {
  std::string text = heading + "\r\n";
  if (!backupFolderExists)
    text += "The BNG folder does not exist in the working folder.\r\n";
  text += listIntro;
  for (const std::string& name : names)
    text += "\r\n   " + name;
  return text;
}

std::string BeforeRestoreFolder() {
  return WorkingFile(std::string(kBackupFolderName) + "/" + kBeforeRestoreFolderName);
}

// Copies the four live files into BNG/Before restore as they are now; a live file that does not
// exist has no copy there either, so the folder holds one generation. Returns whether all went.
bool KeepLiveFilesBeforeRestore(const DataFiles& files) {
  const std::string folder = BeforeRestoreFolder();
  if (!platform::MakeFolder(folder))
    return false;
  bool kept = true;
  for (int i = 0; i < kFileCount; ++i) {
    const std::string copy = platform::FindIgnoringCase(folder, kDatabaseFileNames[i]);
    if (platform::FileExists(files.live[i])) {
      kept = platform::ReplaceFileWithCopy(files.live[i], copy) && kept;
    } else {
      kept = platform::RemoveFile(copy) && kept;
    }
  }
  return kept;
}

void CloseDatabaseDialogAfterBackup() {
  const WindowHandle dialog = FindWindowByCaption(kDatabaseDialogCaption);
  if (dialog == nullptr) {
    UserMessage("wHandle Error 1005 in Back Up Databases Function", kSystemMessageTitle,
                MB_WARNING);
    return;
  }
  CloseDialog(dialog, 0);
}

constexpr const char* kBeforeRestoreNote =
    "The files as they were before this restore are kept in the folder\r\n"
    "BNG/Before restore: to undo the restore, close TOVRI and copy them\r\n"
    "back into the working folder.";

}  // namespace

// Brings each live index level with its table as every open of the table does: one that opens
// but does not hold the table's keys is rebuilt, a missing Application.idx is built. A table at
// fault, an index that does not open (Re-index builds it anew) and a missing user.idx (which
// goes without) are left for the judgement of the pair.
void LevelLiveIndexes(const DataFiles& files) {
  for (const maintenance::TablePair& pair : maintenance::TablePairs()) {
    const maintenance::PairVerdict verdict =
        maintenance::CheckPair(pair, files.live[pair.table], files.live[pair.index]);
    const bool tableSound = verdict.tableReason.empty() && !verdict.tableMissing;
    const bool indexToBuild = verdict.indexMissing && !pair.indexOptional;
    const bool indexBehind = verdict.indexReason == XdbErrorText(kXdbIndexMismatch);
    if (verdict.sound || !tableSound || !(indexToBuild || indexBehind))
      continue;
    const DatabaseHandle table = XDBOPEN(files.live[pair.table], 0);
    if (XDBERROR() == 0) {
      if (pair.table == kUserTable) {
        RebuildUserIndex(table);
      } else if (indexToBuild) {
        XdbCreateIndex(files.live[pair.index], table, pair.keyExpression, kNameKeyWidth);
      } else {
        const IndexHandle index = XDBOPENINDEX(files.live[pair.index], table);
        if (XDBERROR() == 0)
          XDBREINDEX(table, index, 0);
      }
    }
    XDBCLOSE(table);
    XDBRESETERROR();
  }
}

void BackUpDatabases() {
  if (!WorkingFolderAvailable()) {
    CloseDatabaseDialogAfterBackup();
    return;
  }
  LevelLiveIndexes(FindDataFiles());
  const DataFiles files = FindDataFiles();
  Outcome outcome;
  bool userIndexMissing = false;
  std::vector<Staged> staged = StageSoundPairs(files, true, outcome, userIndexMissing);
  // A backup copy of user.idx from before would not fit the User.dbf about to be copied.
  const bool staleUserIndex = userIndexMissing && platform::EntryExists(files.backup[kUserIndex]);
  std::vector<std::pair<std::string, std::string>> removals;
  if (staleUserIndex)
    removals.emplace_back("", files.backup[kUserIndex]);
  Journal(staged, files, outcome, removals, maintenance::WriteBackupJournal);
  if (!staged.empty()) {
    if (staleUserIndex)
      platform::RemoveFile(files.backup[kUserIndex]);
    CommitAll(staged, files, outcome);
    maintenance::RemoveBackupJournal();
  }
  const std::vector<std::string> notCopied = outcome.NotCopiedLines();
  if (notCopied.empty()) {
    UserMessage("Backup of databases and indexes is complete", kSystemMessageTitle, MB_NOTICE);
  } else {
    UserMessage(
        NotCopiedText("Backup of databases and indexes is not complete.",
                      "These files were not copied into BNG:", notCopied, files.backupFolderExists),
        kSystemMessageTitle, MB_WARNING);
  }
  CloseDatabaseDialogAfterBackup();
}

// Another instance that holds a live table open would go on writing into the file the restore
// renames away, and its later saves would be lost: the restore takes the lock of every live table
// it replaces, waiting as a save waits, and replaces nothing while one of them stays in use.
class LiveTableLocks {
 public:
  LiveTableLocks() = default;
  LiveTableLocks(const LiveTableLocks&) = delete;
  LiveTableLocks& operator=(const LiveTableLocks&) = delete;
  ~LiveTableLocks() {
    for (const int lock : held_)
      XdbUnlockTable(lock);
  }
  // Returns the shown name of the table in use, or "" when every table present is locked.
  std::string Take(const std::vector<Staged>& staged, const DataFiles& files) {
    for (const Staged& copy : staged) {
      if (copy.file != kApplicationTable && copy.file != kUserTable)
        continue;
      const int lock = XdbLockTable(files.live[copy.file]);
      const int error = XDBERROR();
      XDBRESETERROR();
      if (lock != 0)
        held_.push_back(lock);
      else if (error == kXdbTableLocked)
        return files.shown[copy.file];
    }
    return "";
  }

 private:
  std::vector<int> held_;
};

void RestoreDatabases() {
  if (!WorkingFolderAvailable())
    return;
  const DataFiles files = FindDataFiles();
  Outcome outcome;
  bool userIndexMissing = false;
  std::vector<Staged> staged = StageSoundPairs(files, false, outcome, userIndexMissing);
  const std::string heading = "Restore of databases and indexes is not complete.";
  const std::string listIntro = "These files were not restored and are unchanged:";
  LiveTableLocks locks;
  const std::string inUse = locks.Take(staged, files);
  if (!inUse.empty()) {
    const std::vector<std::string> all(files.shown, files.shown + kFileCount);
    UserMessage(NotCopiedText(heading + "\r\n" + inUse +
                                  " is in use by another program, so none was replaced.",
                              listIntro, all, files.backupFolderExists),
                kSystemMessageTitle, MB_WARNING);
    return;
  }
  if (!staged.empty() && !KeepLiveFilesBeforeRestore(files)) {
    const std::vector<std::string> all(files.shown, files.shown + kFileCount);
    UserMessage(NotCopiedText(heading + "\r\nThe live files could not be kept in "
                                        "BNG/Before restore, so none was replaced.",
                              listIntro, all, files.backupFolderExists),
                kSystemMessageTitle, MB_WARNING);
    return;  // the staged copies are removed as they go out of scope
  }
  Journal(staged, files, outcome, {}, maintenance::WriteRestoreJournal);
  CommitAll(staged, files, outcome);
  if (!staged.empty())
    maintenance::RemoveRestoreJournal();
  if (userIndexMissing && outcome.lines[kUserTable].empty()) {
    const DatabaseHandle userTable = XDBOPEN(files.live[kUserTable], 0);
    RebuildUserIndex(userTable);
    XDBCLOSE(userTable);
    XDBRESETERROR();
  }

  const std::vector<std::string> notCopied = outcome.NotCopiedLines();
  if (notCopied.empty()) {
    UserMessage(std::string("Databases and indexes have now been\r\nrestored - close and restart "
                            "TOVRI\r\n") +
                    kBeforeRestoreNote,
                kSystemMessageTitle, MB_NOTICE);
    return;
  }
  std::string text = NotCopiedText(heading, listIntro, notCopied, files.backupFolderExists);
  if (outcome.copied > 0) {
    text += "\r\nThe other files have been restored - close and restart TOVRI\r\n";
    text += kBeforeRestoreNote;
  }
  UserMessage(text, kSystemMessageTitle, MB_WARNING);
}

void ReindexDatabases() {
  if (!OpenApplicationTableOnly()) {
    XDBCLOSE(ApplicationDatabase);
    XDBRESETERROR();
    return;
  }
  // The index as it stands is of no interest: a missing or damaged one, or one that no longer
  // fits the table, is built anew, and a sound one is rebuilt in place.
  const std::string indexPath = WorkingFile(kApplicationIndexName);
  ApplicationIndex = XDBOPENINDEX(indexPath, ApplicationDatabase);
  if (XDBERROR() != 0) {
    XDBRESETERROR();
    ApplicationIndex =
        XdbCreateIndex(indexPath, ApplicationDatabase, "UPPER(APPNAME)", kNameKeyWidth);
  } else {
    XDBREINDEX(ApplicationDatabase, ApplicationIndex, 0);
  }
  const int error = XDBERROR();
  XDBRESETERROR();

  // A user table that does not open has nothing to index; its own open reports it when used.
  const DatabaseHandle userTable = XDBOPEN(WorkingFile(kUserTableName), 0);
  const bool userIndexKept = XDBERROR() != 0 || RebuildUserIndex(userTable);
  XDBCLOSE(userTable);
  XDBRESETERROR();

  if (error == 0 && userIndexKept) {
    UserMessage("Databases have been reindexed", kSystemMessageTitle, MB_NOTICE);
  } else if (error != 0) {
    UserMessage("Error: " + NumberText(error) + " rebuilding index.\r\nThe index was not changed.",
                kSystemMessageTitle, MB_WARNING);
  } else {
    UserMessage("Error: " + NumberText(kXdbWriteFailed) + " rebuilding " + kUserIndexName +
                    ".\r\nThe index was not changed.",
                kSystemMessageTitle, MB_WARNING);
  }
  XDBCLOSE(ApplicationDatabase);
}
