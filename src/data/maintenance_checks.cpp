// The engine's verdict on a table pair before it is copied, and the journals of Restore and
// Backup.

#include <set>
#include <string>
#include <vector>

#include "data.h"
#include "maintenance_internal.h"
#include "os.h"
#include "services.h"

namespace maintenance {
namespace {

// ReadJournal accepts a file only when it begins with exactly these bytes, so a changed heading
// makes a journal left by an interrupted run unreadable.
constexpr const char* kJournalHeading = "TOVRI restore journal\n";
constexpr const char* kBackupJournalHeading = "TOVRI backup journal\n";

// Engine fields are numbered from 1, and the name must match in case as well.
bool HasField(DatabaseHandle table, const std::string& name) {
  const int count = XdbFieldCount(table);
  for (int field = 1; field <= count; ++field) {
    if (XdbFieldName(table, field) == name)
      return true;
  }
  return false;
}

// "" for a plain file (or none at all, then `missing` is set); else why it cannot be read.
std::string FileFault(const std::string& path, bool& missing) {
  // Existence is tested first, so that a folder bearing the file's name counts as a fault and not
  // as a missing file.
  missing = !platform::EntryExists(path);
  if (missing || platform::FileExists(path))
    return "";
  return kNotAPlainFile;
}

std::string JournalPath(const char* name = kRestoreJournalName) {
  return std::string("./") + name;
}

// The journal never names a copy that a power cut could take from the disk after it: the folders
// the copies were created in (BNG for a backup) are synced before it is written.
bool WriteJournal(const std::string& path, const std::string& heading,
                  const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string bytes = heading;
  std::set<std::string> folders;
  for (const auto& [temporary, target] : entries) {
    // Each entry is two strings, each ended by a zero byte, which cannot occur in a path. A
    // removal has an empty first string, so it begins with the zero byte itself.
    bytes += temporary + '\0' + target + '\0';
    // Removals have no copy whose folder needs syncing. A temporary "./BNG/x" gives "./BNG/.", and
    // one without a slash gives ".", because npos + 1 wraps to 0.
    if (!temporary.empty())
      folders.insert(temporary.substr(0, temporary.find_last_of('/') + 1) + ".");
  }
  // A folder that fails to sync ends the call before any journal exists, and the caller then
  // renames nothing.
  for (const std::string& folder : folders)
    if (OsSyncFolder(folder) != 0)
      return false;
  return platform::ReplaceFileWithBytes(path, bytes);
}

std::vector<std::pair<std::string, std::string>> ReadJournal(const std::string& path,
                                                             const std::string& heading,
                                                             bool& present) {
  std::vector<std::pair<std::string, std::string>> entries;
  const std::string bytes = platform::ReadFilePrefix(path, 1 << 16);
  present = platform::EntryExists(path);
  // The list is empty here while present can be true, which lets the caller tell an unusable
  // journal from none.
  if (bytes.compare(0, heading.size(), heading) != 0)
    return entries;
  std::size_t start = heading.size();
  while (start < bytes.size()) {
    // With the 22-byte restore heading and the entry "./a", "./b", start is 22, firstEnd 25 and
    // secondEnd 29; both strings come out 3 long and the next entry starts at 30.
    const std::size_t firstEnd = bytes.find('\0', start);
    const std::size_t secondEnd =
        firstEnd == std::string::npos ? std::string::npos : bytes.find('\0', firstEnd + 1);
    // An entry cut off before its second zero byte is dropped, and the complete ones before it are
    // kept.
    if (secondEnd == std::string::npos)
      break;
    entries.emplace_back(bytes.substr(start, firstEnd - start),
                         bytes.substr(firstEnd + 1, secondEnd - firstEnd - 1));
    start = secondEnd + 1;
  }
  return entries;
}

}  // namespace

// The two leading numbers of a pair are positions in kDatabaseFileNames, table then index, so
// reordering that array means changing them here too.
const std::vector<TablePair>& TablePairs() {
  static const std::vector<TablePair> pairs = {
      {0, 2, "UPPER(APPNAME)", {"APPNAME", "REGCODE", "VEMAIL", "REQUEST"}, false},
      {1,
       3,
       "UPPER(LNAME)",
       {"FNAME", "LNAME", "MYEMAIL", "PIN", "NEWPIN", "SERVER", "PASSWORD"},
       true},
  };
  return pairs;
}

// The index is opened only against a table that opened and has the expected fields. A missing file
// leaves its reason empty, so callers must look at the missing flags as well as the reasons.
PairVerdict CheckPair(const TablePair& pair, const std::string& tablePath,
                      const std::string& indexPath) {
  PairVerdict verdict;
  verdict.tableReason = FileFault(tablePath, verdict.tableMissing);
  verdict.indexReason = FileFault(indexPath, verdict.indexMissing);
  if (verdict.tableMissing || !verdict.tableReason.empty())
    return verdict;
  // Clears an error left by earlier work, which would otherwise be taken for a failure of this
  // open.
  XDBRESETERROR();
  const DatabaseHandle table = XDBOPEN(tablePath, kXdbReadOnlyMode);
  if (XDBERROR() != 0) {
    verdict.tableReason = XdbErrorText(XDBERROR());
    XDBRESETERROR();
    return verdict;
  }
  for (const char* field : pair.fields) {
    // Extra fields and a different field order pass; one absent name is enough to refuse the
    // table.
    if (!HasField(table, field))
      verdict.tableReason = "not the table TOVRI keeps here";
  }
  if (verdict.tableReason.empty() && !verdict.indexMissing && verdict.indexReason.empty()) {
    const IndexHandle index = XDBOPENINDEX(indexPath, table);
    std::string fault;
    // An index that opens but does not hold the table's keys does not fit it.
    const int error = XDBERROR() != 0                      ? XDBERROR()
                      : XdbCheck(table, index, fault) != 0 ? kXdbIndexMismatch
                                                           : kXdbOk;
    // LevelLiveIndexes compares this text with that of kXdbIndexMismatch to choose which indexes
    // to rebuild, so it must be stored unaltered.
    if (error != 0)
      verdict.indexReason = XdbErrorText(error);
  }
  XDBCLOSE(table);
  XDBRESETERROR();
  // With no index file and a good table, the user pair is sound but the application pair is not,
  // although both its reasons are empty.
  verdict.sound = verdict.tableReason.empty() && verdict.indexReason.empty() &&
                  (!verdict.indexMissing || pair.indexOptional);
  return verdict;
}

bool WriteRestoreJournal(const std::vector<std::pair<std::string, std::string>>& entries) {
  return WriteJournal(JournalPath(), kJournalHeading, entries);
}

// Call this only after the renames: until then the journal is what lets the start-up tidy complete
// an interrupted restore.
void RemoveRestoreJournal() {
  platform::RemoveFile(JournalPath());
}

// Read back by the start-up tidy.
std::vector<std::pair<std::string, std::string>> ReadRestoreJournal(bool& present) {
  return ReadJournal(JournalPath(), kJournalHeading, present);
}

bool WriteBackupJournal(const std::vector<std::pair<std::string, std::string>>& entries) {
  return WriteJournal(JournalPath(kBackupJournalName), kBackupJournalHeading, entries);
}

void RemoveBackupJournal() {
  platform::RemoveFile(JournalPath(kBackupJournalName));
}

std::vector<std::pair<std::string, std::string>> ReadBackupJournal(bool& present) {
  return ReadJournal(JournalPath(kBackupJournalName), kBackupJournalHeading, present);
}

}  // namespace maintenance
