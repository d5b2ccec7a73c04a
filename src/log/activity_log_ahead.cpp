// A change's entry written ahead of the table: the order stated in activity_log.h.

#include <string>
#include <vector>

#include "activity_log.h"
#include "services.h"
#include "xbase.h"

namespace {

// One file per table: the table's lock, held by the change from before its entry is kept until
// after it is logged, keeps two programs' changes of one table apart.
constexpr const char* kPendingPrefix = ".TOVRI.dat.";
constexpr const char* kPendingSuffix = ".pending";
constexpr const char* kHeading = "TOVRI entry ahead 1";

struct Ahead {
  bool kept = false;  // the file is on disk
  std::string folder, table, entry;
};
Ahead ahead;

std::string PendingIn(const std::string& folder, const std::string& table) {
  return folder + "/" + kPendingPrefix + table + kPendingSuffix;
}

// Each item as its length, a colon, its bytes and a line break, so that any byte may stand in it.
void PutItem(std::string& text, const std::string& item) {
  text += std::to_string(item.size()) + ":" + item + "\n";
}

bool TakeItem(const std::string& text, std::size_t& at, std::string& item) {
  const std::size_t colon = text.find(':', at);
  if (colon == std::string::npos || colon == at || colon - at > 9)
    return false;
  std::size_t length = 0;
  for (std::size_t i = at; i < colon; ++i) {
    if (text[i] < '0' || text[i] > '9')
      return false;
    length = length * 10 + static_cast<std::size_t>(text[i] - '0');
  }
  if (colon + 1 + length >= text.size() || text[colon + 1 + length] != '\n')
    return false;
  item = text.substr(colon + 1, length);
  at = colon + 2 + length;
  return true;
}

std::string WithoutTrailingBlanks(std::string value) {
  value.erase(value.find_last_not_of(' ') + 1);
  return value;
}

// Whether the open table holds a record with exactly these fields (trailing blanks aside).
bool TableHolds(DatabaseHandle handle, const std::vector<std::string>& record) {
  bool found = false;
  for (int number = 1; !found && number <= XDBRECORDCOUNT(handle); ++number) {
    XDBGETRECORD(handle, number);
    found = XdbFieldCount(handle) == static_cast<int>(record.size());
    for (int field = 1; found && field <= XdbFieldCount(handle); ++field)
      found = XDBFIELDVALUE(handle, "", field) ==
              WithoutTrailingBlanks(record[static_cast<std::size_t>(field) - 1]);
  }
  return found;
}

struct Kept {
  std::string table, stored, entry;
  std::vector<std::string> record;
};

bool ReadKept(const std::string& path, Kept& kept) {
  const std::string text = platform::ReadFilePrefix(path, 1 << 20);
  std::size_t at = std::string(kHeading).size() + 1;
  std::string count;
  bool whole = text.starts_with(std::string(kHeading) + "\n") && TakeItem(text, at, kept.table) &&
               platform::BaseNameOf(kept.table) == kept.table && TakeItem(text, at, kept.stored) &&
               TakeItem(text, at, count) && !count.empty() && count.size() <= 2 &&
               count.find_first_not_of("0123456789") == std::string::npos;
  for (int i = 0; whole && i < std::stoi(count); ++i) {
    kept.record.emplace_back();
    whole = TakeItem(text, at, kept.record.back());
  }
  return whole && TakeItem(text, at, kept.entry) && at == text.size();
}

// One kept entry: under the table's lock (a change still at work holds it: left alone), the
// entry is appended when the table shows the change and the log does not already end with it,
// and the file removed.
bool CompleteKept(const std::string& folder, const std::string& path, const std::string& table) {
  XdbSetLockWait(0);
  XDBRESETERROR();
  const DatabaseHandle handle = XDBOPEN(platform::FindIgnoringCase(folder, table), kXdbReadWrite);
  XdbSetLockWait(kXdbDefaultLockWait);
  const bool busy = handle == 0 && XDBERROR() == kXdbTableLocked;
  XDBRESETERROR();
  if (busy || platform::KindOfEntry(path) != platform::EntryKind::PlainFile) {
    XDBCLOSE(handle);
    return false;
  }
  Kept kept;
  bool logged = false, done = true;
  if (ReadKept(path, kept) && kept.table == table && handle != 0 &&
      TableHolds(handle, kept.record) == (kept.stored == "1")) {
    logged = AppendLogEntryBytesOnceIn(folder, kept.entry);
    done = logged;  // else kept for the next start
  }
  XDBCLOSE(handle);
  XDBRESETERROR();
  if (done)
    platform::RemoveFile(path);
  return logged;
}

}  // namespace

void PrepareLogEntry(LogKind kind, const std::vector<std::string>& values, const char* table,
                     const std::vector<std::string>& record, bool stored) {
  ahead.folder = ".";
  ahead.table = table;
  ahead.entry = FormatLogEntry(kind, values);
  std::string text = std::string(kHeading) + "\n";
  PutItem(text, table);
  PutItem(text, stored ? "1" : "0");
  PutItem(text, std::to_string(record.size()));
  for (const std::string& value : record)
    PutItem(text, value);
  PutItem(text, ahead.entry);
  // Kept where it can be; where it cannot (the folder not writable) the entry is still appended
  // after the write, as before.
  ahead.kept = platform::ReplaceFileWithBytes(PendingIn(ahead.folder, ahead.table), text);
}

bool FinishPreparedEntry(bool stored) {
  bool logged = true;
  if (stored)
    logged = AppendLogEntryBytesIn(ahead.folder, ahead.entry);
  if (ahead.kept)
    platform::RemoveFile(PendingIn(ahead.folder, ahead.table));
  ahead = Ahead();
  return logged;
}

int CompletePreparedEntries(const std::string& folder) {
  int appended = 0;
  for (const std::string& entry : platform::FolderEntries(folder)) {
    const std::size_t prefix = std::string(kPendingPrefix).size();
    const std::size_t suffix = std::string(kPendingSuffix).size();
    if (entry.size() <= prefix + suffix || !entry.starts_with(kPendingPrefix) ||
        !entry.ends_with(kPendingSuffix))
      continue;
    const std::string table = entry.substr(prefix, entry.size() - prefix - suffix);
    appended += CompleteKept(folder, folder + "/" + entry, table) ? 1 : 0;
  }
  return appended;
}
