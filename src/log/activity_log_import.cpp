// An import's table, index and log entries as one change: the commit and its completion after a
// kill (the steps are in activity_log.h).

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "activity_log.h"
#include "os.h"
#include "services.h"
#include "xbase.h"

namespace {

constexpr const char* kStemMark = ".import-";
constexpr std::size_t kRandomLength = 6;
constexpr const char* kJournalHeading = "TOVRI import journal 1";
constexpr std::size_t kChunk = 1 << 20;

std::string JournalOf(const std::string& stem) {
  return stem + ".journal";
}

// The table's name of a stem's entry name (".Application.dbf.import-Ab3xY9" and its ".idx",
// ".log", ".journal"), or "" when the name is not one of ours; `stemName` gets the stem's name.
std::string TableOfEntry(const std::string& entry, std::string& stemName) {
  const std::size_t mark = entry.rfind(kStemMark);
  if (entry.size() < 2 || entry[0] != '.' || mark == std::string::npos || mark < 2)
    return "";
  const std::size_t end = mark + std::string_view(kStemMark).size() + kRandomLength;
  if (end > entry.size())
    return "";
  const std::string rest = entry.substr(end);
  if (!rest.empty() && rest != ".idx" && rest != ".log" && rest != ".journal" && rest != ".keys")
    return "";
  stemName = entry.substr(0, end);
  return entry.substr(1, mark - 1);
}

struct Journal {
  std::string indexName;     // beside the table
  long long logSize = -1;    // the log's size before the entries
  long long entryBytes = 0;  // the size of stem.log
};

std::string JournalText(const Journal& journal) {
  return std::string(kJournalHeading) + "\n" + journal.indexName + "\n" +
         std::to_string(journal.logSize) + "\n" + std::to_string(journal.entryBytes) + "\n";
}

bool ReadJournal(const std::string& path, Journal& journal) {
  const std::string text = platform::ReadFilePrefix(path, 4096);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos)
      return false;  // a journal is written whole; a cut one is not ours
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (lines.size() != 4 || lines[0] != kJournalHeading || lines[1].empty() ||
      platform::BaseNameOf(lines[1]) != lines[1])
    return false;
  try {
    journal.indexName = lines[1];
    journal.logSize = std::stoll(lines[2]);
    journal.entryBytes = std::stoll(lines[3]);
  } catch (...) {
    return false;
  }
  return journal.logSize >= 0 && journal.entryBytes >= 0;
}

// Appends the stem's entries to the open log `log`, except those the log already holds from
// `logSize` on (a kill during the append); a log cut below `logSize` is not ours to mend.
bool AppendPendingEntries(int log, const std::string& logPath, const std::string& pending,
                          const Journal& journal, std::string& reason) {
  const long long size = platform::LogFileSize(log);
  long long held = 0;  // how many of the entries' first bytes the log already holds
  while (held < journal.entryBytes && journal.logSize + held < size) {
    std::string ours, theirs;
    const std::size_t want =
        static_cast<std::size_t>(std::min<long long>(kChunk, journal.entryBytes - held));
    if (!platform::ReadFileRange(pending, held, want, ours) ||
        !platform::ReadFileRange(logPath, journal.logSize + held, want, theirs)) {
      reason = "the entries could not be compared with the log";
      return false;
    }
    std::size_t same = 0;
    while (same < ours.size() && same < theirs.size() && ours[same] == theirs[same])
      ++same;
    held += static_cast<long long>(same);
    if (same < want)
      break;
  }
  if (held == journal.entryBytes)
    return true;
  if (journal.logSize + held != size) {
    // Another program appended after a cut entry: the entries go on from the first one the log
    // does not hold whole, after what is there.
    std::string head;
    if (!platform::ReadFileRange(pending, 0, static_cast<std::size_t>(held), head)) {
      reason = "the entries could not be read";
      return false;
    }
    const std::size_t end = head.rfind("\"\r\n");
    held = end == std::string::npos ? 0 : static_cast<long long>(end + 3);
  }
  for (long long at = held; at < journal.entryBytes;) {
    std::string chunk;
    const std::size_t want =
        static_cast<std::size_t>(std::min<long long>(kChunk, journal.entryBytes - at));
    if (!platform::ReadFileRange(pending, at, want, chunk) || chunk.size() != want) {
      reason = "the entries kept in " + pending + " could not be read";
      return false;
    }
    if (!platform::AppendToLogFile(log, chunk, reason))
      return false;
    at += static_cast<long long>(want);
  }
  return platform::SyncLogFile(log, reason);
}

// Steps 3 to 5, the log open and locked. What is done stays done: on a failure (`problem`) the
// journal stays for the next start.
// Where the system refuses to rename over a file that is held open (Windows), the live table's
// lock gives way to one on the new table just before the rename, as the import's own commit does.
void HandOverLock(const std::string& stem, int& lock) {
  if constexpr (!kOsReplacesHeldFiles) {
    if (const int staged = XdbLockTable(stem); staged != 0) {
      XdbUnlockTable(lock);
      lock = staged;
    }
    XDBRESETERROR();
  }
}

bool FinishImport(const std::string& stem, const std::string& tablePath,
                  const std::string& indexPath, int log, const Journal& journal, int& lock,
                  std::string& problem) {
  if (platform::EntryExists(stem))
    HandOverLock(stem, lock);
  if (platform::EntryExists(stem) && !platform::RenameFile(stem, tablePath)) {
    problem = tablePath + ": the new table could not be renamed into place";
    return false;
  }
  const std::string stagedIndex = StagedIndexOf(stem);
  if (platform::EntryExists(stagedIndex) && !platform::RenameFile(stagedIndex, indexPath)) {
    problem = indexPath + ": the new index could not be renamed into place";
    return false;
  }
  const std::string logPath = LogPathIn(platform::FolderOf(tablePath));
  std::string reason;
  if (!AppendPendingEntries(log, logPath, PendingEntriesOf(stem), journal, reason)) {
    problem = logPath + ": " + reason;
    return false;
  }
  platform::RemoveFile(stem + ".keys");  // when the kill came as it was being removed
  platform::RemoveFile(JournalOf(stem));
  platform::RemoveFile(PendingEntriesOf(stem));
  return true;
}

}  // namespace

std::string StagedIndexOf(const std::string& stem) {
  return stem + ".idx";
}

std::string PendingEntriesOf(const std::string& stem) {
  return stem + ".log";
}

bool CommitStagedImport(const std::string& stem, const std::string& tableFile,
                        const std::string& indexFile, long long entryBytes, bool& logged,
                        std::string& error) {
  logged = false;
  Journal journal;
  journal.indexName = platform::BaseNameOf(indexFile);
  std::string reason, closing;
  const int log = OpenActivityLog(platform::FolderOf(tableFile), error);
  if (log < 0) {
    error = "the activity log cannot be written: " + error;
    return false;
  }
  journal.logSize = platform::LogFileSize(log);
  journal.entryBytes = entryBytes;
  if (journal.logSize < 0 ||
      !platform::ReserveLogSpace(log, journal.logSize, journal.entryBytes, reason)) {
    error = "the activity log cannot be written: " + LogPathIn(platform::FolderOf(tableFile)) +
            ": " + (reason.empty() ? "its size is unknown" : reason);
    platform::CloseLogFile(log, closing);
    return false;
  }
  if (!platform::ReplaceFileWithBytes(JournalOf(stem), JournalText(journal))) {
    error = JournalOf(stem) + ": the import's journal could not be written";
    platform::CloseLogFile(log, closing);
    return false;
  }
  if (!platform::RenameFile(stem, tableFile)) {
    error = tableFile + ": the new table could not be renamed into place";
    platform::RemoveFile(JournalOf(stem));
    platform::CloseLogFile(log, closing);
    return false;
  }
  int noLock = 0;  // the import holds the new table's lock itself, and has renamed it already
  logged = FinishImport(stem, tableFile, indexFile, log, journal, noLock, error);
  if (!platform::CloseLogFile(log, closing) && logged) {
    logged = false;
    error = LogPathIn(platform::FolderOf(tableFile)) + ": " + closing;
  }
  return true;
}

int CompleteInterruptedImports(const std::string& folder, std::string& problem) {
  std::map<std::string, std::string> stems;                     // stem name: table name
  std::map<std::string, std::vector<std::string>> temporaries;  // of a stem's parts, by stem
  for (const std::string& entry : platform::FolderEntries(folder)) {
    std::string stemName;
    const std::string table = TableOfEntry(entry, stemName);
    if (!table.empty()) {
      stems[stemName] = table;
      continue;
    }
    // The copies and new files through which a part was being written when the kill came.
    std::string part = platform::CopyTemporaryTarget(entry);
    if (part.empty())
      part = XdbNewFileTarget(entry);
    if (!part.empty() && !TableOfEntry(part, stemName).empty()) {
      stems[stemName] = TableOfEntry(part, stemName);
      temporaries[stemName].push_back(folder + "/" + entry);
    }
  }
  int completed = 0;
  for (const auto& [stemName, tableName] : stems) {
    const std::string stem = folder + "/" + stemName;
    const std::string tablePath = folder + "/" + tableName;
    // The import holds its table's lock from its start to its end: a lock taken here means its
    // process has ended.
    XdbSetLockWait(0);
    int lock = XdbLockTable(tablePath);
    XdbSetLockWait(kXdbDefaultLockWait);
    XDBRESETERROR();
    if (lock == 0)
      continue;
    for (const std::string& temporary : temporaries[stemName])
      platform::RemoveAbandonedFile(temporary);
    Journal journal;
    if (platform::EntryExists(JournalOf(stem)) && ReadJournal(JournalOf(stem), journal)) {
      std::string failure, closing;
      const int log = OpenActivityLog(folder, failure);
      if (log < 0)
        problem = failure;
      else if (FinishImport(stem, tablePath, folder + "/" + journal.indexName, log, journal, lock,
                            failure))
        ++completed;
      else
        problem = failure;
      if (log >= 0)
        platform::CloseLogFile(log, closing);
    } else if (!platform::EntryExists(JournalOf(stem))) {
      for (const std::string& part :
           {stem, StagedIndexOf(stem), PendingEntriesOf(stem), stem + ".keys"})
        platform::RemoveFile(part);
    } else {
      problem = JournalOf(stem) + ": the journal of an interrupted import cannot be read";
    }
    XdbUnlockTable(lock);
  }
  return completed;
}
