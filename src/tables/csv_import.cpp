// Appending a CSV file's rows to a table, all or nothing, log included.
//
// Order of work (the commit and what a kill leaves are stated in activity_log.h):
//  1. The table is opened, which takes its lock until the close.
//  2. Beside it, in files named from one stem, the new table is written: the old table's bytes,
//     then each row as it is read, checked and converted, and each row's log entry beside it.
//     The CSV is read one row at a time; nothing but a buffer of each file is held.
//  3. A row that is not fit refuses the file: the stem's files are removed and nothing else
//     was touched.
//  4. The new table is synced, its index is built from it beside the live index (the live one's
//     key kept when it is sound), and the stem is locked so that no other opener reads the new
//     table before its entries are logged.
//  5. The commit renames both over the live files and appends the entries to the log.

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "activity_log.h"
#include "os.h"
#include "services.h"
#include "table_io.h"

namespace {

using Row = std::vector<std::string>;

const Row kApplicationFields{"APPNAME", "REGCODE", "VEMAIL", "REQUEST"};
const Row kUserFields{"FNAME", "LNAME", "MYEMAIL", "PIN", "NEWPIN", "SERVER", "PASSWORD"};
constexpr int kUserPasswordField = 7;
constexpr int kRequestField = 4;  // of the application table; 1 to 3 must be filled
constexpr std::size_t kFlushSize = 1 << 20;
constexpr std::size_t kHeaderPrefix = 32;

bool SameName(const std::string& a, const std::string& b) {
  return AnsiUpper(a) == AnsiUpper(b);
}

std::string EngineFailure(const std::string& file) {
  const int error = XDBERROR();
  return file + ": " + XdbErrorText(error) + " (error " + std::to_string(error) + ")";
}

std::string FolderOf(const std::string& file) {
  const std::filesystem::path folder = PathOf(file).parent_path();
  return folder.empty() ? "." : Utf8Of(folder);
}

bool SameFolder(const std::string& a, const std::string& b) {
  std::error_code failure;
  return std::filesystem::weakly_canonical(PathOf(FolderOf(a)), failure) ==
         std::filesystem::weakly_canonical(PathOf(FolderOf(b)), failure);
}

bool WriteAt(int fd, const char* data, std::size_t size, std::int64_t at) {
  for (std::size_t done = 0; done < size;) {
    const long long put = OsWriteAt(fd, data + done, size - done, at + std::int64_t(done));
    if (put <= 0)
      return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// A file of the stem written from its start, through a buffer.
struct StagedFile {
  int fd = -1;
  std::int64_t size = 0;
  std::string buffer;
  bool failed = false;
  void Put(std::string_view bytes) {
    buffer.append(bytes);
    if (buffer.size() >= kFlushSize)
      Flush();
  }
  void Flush() {
    failed = failed || !WriteAt(fd, buffer.data(), buffer.size(), size);
    size += static_cast<std::int64_t>(buffer.size());
    buffer.clear();
  }
  bool Synced() {
    Flush();
    return !failed && OsSync(fd) == 0;
  }
};

// The table's first bytes, as the engine found them sound on its open.
struct TableShape {
  std::size_t headerLength = 0, recordLength = 0;
};

bool ReadShape(int fd, TableShape& shape) {
  unsigned char header[kHeaderPrefix];
  if (OsReadAt(fd, header, sizeof header, 0) != static_cast<long long>(sizeof header))
    return false;
  shape.headerLength = header[8] | (header[9] << 8);
  shape.recordLength = header[10] | (header[11] << 8);
  return true;
}

bool CopyPrefix(int from, StagedFile& to, std::int64_t length) {
  std::string chunk(kFlushSize, '\0');
  for (std::int64_t at = 0; at < length;) {
    const long long got =
        OsReadAt(from, chunk.data(),
                 std::size_t(std::min<std::int64_t>(length - at, std::int64_t(chunk.size()))), at);
    if (got <= 0)
      return false;
    to.Put(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    at += got;
  }
  return !to.failed;
}

// The field (1-based) of each CSV column, or an empty result with `error` set.
std::vector<int> MatchHeader(DatabaseHandle table, const Row& header, std::string& error) {
  const int fields = XdbFieldCount(table);
  std::vector<int> fieldOf(header.size(), 0);
  std::vector<bool> covered(static_cast<std::size_t>(fields) + 1, false);
  std::string names;
  for (int field = 1; field <= fields; ++field)
    names += (field > 1 ? ", " : "") + XdbFieldName(table, field);
  for (std::size_t column = 0; column < header.size(); ++column) {
    for (int field = 1; field <= fields && fieldOf[column] == 0; ++field)
      if (SameName(header[column], XdbFieldName(table, field)))
        fieldOf[column] = field;
    const int field = fieldOf[column];
    if (field == 0) {
      error =
          "row 1: the column \"" + header[column] + "\" is no field of the table (" + names + ")";
      return {};
    }
    if (covered[static_cast<std::size_t>(field)]) {
      error = "row 1: the column " + XdbFieldName(table, field) + " appears twice";
      return {};
    }
    covered[static_cast<std::size_t>(field)] = true;
  }
  for (int field = 1; field <= fields; ++field)
    if (!covered[static_cast<std::size_t>(field)]) {
      error = "row 1: no column for the field " + XdbFieldName(table, field);
      return {};
    }
  return fieldOf;
}

Row FieldNames(DatabaseHandle table) {
  Row names;
  for (int field = 1; field <= XdbFieldCount(table); ++field)
    names.push_back(XdbFieldName(table, field));
  return names;
}

bool IsBlank(const std::string& value) {
  return value.find_first_not_of(' ') == std::string::npos;
}

// What the dialogs would refuse of a value, "" when they take it.
std::string Unfit(const Row& fields, int field, const std::string& value) {
  const bool application = fields == kApplicationFields;
  if (application && field < kRequestField && IsBlank(value))
    return "the value is blank; the application dialog needs a name, a code and an e-mail";
  if (application && field == kRequestField && value != "Yes" && value != "No")
    return "the value is \"" + value + "\"; the field holds Yes or No";
  if (fields == kUserFields && field == kUserPasswordField && !value.empty())
    return "passwords are not kept in the table; leave the column empty and enter the "
           "password in User Info, which keeps it in the desktop's credential store";
  return "";
}

// One CSV row as a record (Windows-1252, in field order), or false with `error` naming row and
// column.
bool ConvertRow(DatabaseHandle table, const Row& fields, int rowNumber, const Row& values,
                const std::vector<int>& fieldOf, Row& record, std::string& error) {
  const std::string row = "row " + std::to_string(rowNumber);
  if (values.size() != fieldOf.size()) {
    error = row + ": " + std::to_string(values.size()) + " values where the header has " +
            std::to_string(fieldOf.size()) + " columns";
    return false;
  }
  record.assign(fields.size(), std::string());
  for (std::size_t column = 0; column < fieldOf.size(); ++column) {
    const int field = fieldOf[column];
    const std::string where =
        row + ", column " + fields[static_cast<std::size_t>(field) - 1] + ": ";
    std::string value, problem;
    if (values[column].find('\0') != std::string::npos) {
      error = where + "the value holds a NUL byte, which the table cannot hold";
      return false;
    }
    if (!Utf8ToWindows1252(values[column], value, problem)) {
      error = where + problem;
      return false;
    }
    const int width = XdbFieldWidth(table, field);
    if (static_cast<int>(value.size()) > width) {
      error = where + "the value is " + std::to_string(value.size()) +
              " characters long; the field holds " + std::to_string(width);
      return false;
    }
    if (const std::string unfit = Unfit(fields, field, value); !unfit.empty()) {
      error = where + unfit;
      return false;
    }
    record[static_cast<std::size_t>(field) - 1] = std::move(value);
  }
  return true;
}

// The dialog never stores two names equal without regard to case (its save overwrites instead):
// an application row whose name equals a stored name or an earlier row's is refused, naming the
// row. Trailing blanks do not count, as in the index's exact seek.
class NamesApartWithoutCase {
 public:
  NamesApartWithoutCase(DatabaseHandle table, const Row& fields, std::uint32_t stored)
      : checked_(fields == kApplicationFields) {
    if (!checked_)
      return;
    XdbRecords records;
    XdbViewRecords(table, records);
    for (int record = 1; record <= static_cast<int>(stored); ++record)
      if (!records.Deleted(record))
        taken_.emplace(Key(records.Field(record, 1)), "stored record " + std::to_string(record));
  }
  // Takes the name of the row numbered `rowNumber`; false, with the refusal, when it is taken.
  bool Take(std::string_view name, int rowNumber, std::string& refusal) {
    if (!checked_)
      return true;
    const std::string row = "row " + std::to_string(rowNumber);
    const auto [place, added] = taken_.emplace(Key(name), row);
    if (!added)
      refusal = row + ", column APPNAME: the name equals that of " + place->second +
                " without regard to letter case";
    return added;
  }

 private:
  static std::string Key(std::string_view name) {
    const std::size_t end = name.find_last_not_of(' ');
    return AnsiUpper(std::string(name.substr(0, end == std::string_view::npos ? 0 : end + 1)));
  }
  bool checked_;
  std::map<std::string, std::string> taken_;  // upper-cased name -> where it already stands
};

// The entry the Application Information or User Setup save of the record writes.
std::string EntryOf(const Row& fields, const Row& record) {
  if (fields == kApplicationFields)
    return FormatLogEntry(LogKind::ApplicationAdded, record);
  if (fields == kUserFields)
    return FormatLogEntry(LogKind::UserModified,
                          Row(record.begin(), record.begin() + kUserPasswordField - 1));
  return "";
}

// What the index is built on. The index holds only each record's key, the first `length`
// characters of one field, and its record number: so it is built from a table of that field cut
// to that length (a few bytes a record) instead of the whole new table, which then never has to
// be read back into memory.
struct KeyColumn {
  int field = 0;  // 0: build from the whole new table
  int length = 0;
};

// The key of the live index when it is sound, else the key a new index gets (see RebuildIndex);
// the user table (one record) is always built whole.
KeyColumn KeyOf(DatabaseHandle table, const Row& fields, const std::string& indexFile) {
  if (fields == kUserFields)
    return {};
  XDBRESETERROR();
  const IndexHandle live = XDBOPENINDEX(indexFile, table);
  const int error = XDBERROR();
  XDBRESETERROR();
  if (live == 0) {
    if (error != kXdbFileMissing && error != kXdbDamagedIndex)
      return {};  // the rebuild from the whole table reports it
    return {1, std::min(XdbFieldWidth(table, 1), kNameKeyWidth)};
  }
  // The index header: the key length at 12, the key expression from 16 ("UPPER(F)" or "F").
  const std::string header = platform::ReadFilePrefix(indexFile, 512);
  if (header.size() < 512)
    return {};
  std::string expression(header.c_str() + 16);
  if (expression.starts_with("UPPER(") && expression.ends_with(")"))
    expression = expression.substr(6, expression.size() - 7);
  const int length =
      static_cast<unsigned char>(header[12]) | (static_cast<unsigned char>(header[13]) << 8);
  for (int field = 1; field <= static_cast<int>(fields.size()); ++field)
    if (SameName(fields[static_cast<std::size_t>(field) - 1], expression) && length >= 1 &&
        length <= XdbFieldWidth(table, field))
      return {field, length};
  return {};
}

std::string KeyTableOf(const std::string& stem) {
  return stem + ".keys";
}

// The key table: made empty by the engine, then the keys of the old records and of the new rows.
struct KeyTable {
  KeyColumn column;
  StagedFile file;
  std::string record;
  bool Start(DatabaseHandle table, const std::string& stem, std::uint32_t stored) {
    const std::string path = KeyTableOf(stem);
    if (XdbCreateTable(path, {{XdbFieldName(table, column.field), column.length}}) != kXdbOk)
      return false;
    OsOpen(path, kOsRead | kOsWrite | kOsNoFollow, file.fd);
    TableShape shape;
    if (file.fd < 0 || !ReadShape(file.fd, shape))
      return false;
    file.size = static_cast<std::int64_t>(shape.headerLength);
    record.assign(shape.recordLength, ' ');
    XdbRecords records;
    XdbViewRecords(table, records);
    for (std::uint32_t r = 1; r <= stored; ++r) {
      const int number = static_cast<int>(r);
      record[0] = records.Deleted(number) ? '*' : ' ';
      Put(records.Field(number, column.field));
      record[0] = ' ';
    }
    return !file.failed;
  }
  void Put(std::string_view value) {
    const std::size_t length = std::min<std::size_t>(value.size(), column.length);
    record.replace(1, column.length,
                   std::string(value.substr(0, length)) + std::string(column.length - length, ' '));
    file.Put(record);
  }
};

struct Stem {
  std::string path;
  StagedFile table, entries;
  KeyTable keys;
  void Remove() {
    CloseKeys();
    for (StagedFile* file : {&table, &entries})
      OsClose(file->fd);
    for (const std::string& part : {path, StagedIndexOf(path), PendingEntriesOf(path)})
      platform::RemoveFile(part);
  }
  void CloseKeys() {
    OsClose(keys.file.fd);
    if (keys.column.field != 0)
      platform::RemoveFile(KeyTableOf(path));
  }
};

bool MakeStem(const std::string& tableFile, Stem& stem) {
  stem.path = FolderOf(tableFile) + "/." + Utf8Of(PathOf(tableFile).filename()) + ".import-XXXXXX";
  stem.table.fd = platform::CreateUniqueFile(stem.path);
  if (stem.table.fd < 0)
    return false;
  (void)OsCopyMode(stem.table.fd, tableFile);  // the table keeps its permissions
  return OsOpen(PendingEntriesOf(stem.path), kOsWrite | kOsCreateExclusive | kOsNoFollow,
                stem.entries.fd, 0600) == 0;
}

// Writes the count and the date of the last change into the new table's header (as the engine
// stamps it: the local date, years since 1900), and its end. The version byte is kept.
bool FinishTable(StagedFile& table, std::uint32_t count) {
  table.Put("\x1A");
  table.Flush();
  const std::tm local = OsLocalTime(std::time(nullptr));
  const unsigned char stamp[7] = {static_cast<unsigned char>(local.tm_year & 0xFF),
                                  static_cast<unsigned char>(local.tm_mon + 1),
                                  static_cast<unsigned char>(local.tm_mday),
                                  static_cast<unsigned char>(count),
                                  static_cast<unsigned char>(count >> 8),
                                  static_cast<unsigned char>(count >> 16),
                                  static_cast<unsigned char>(count >> 24)};
  return WriteAt(table.fd, reinterpret_cast<const char*>(stamp), sizeof stamp, 1) && table.Synced();
}

// Builds the new table's index beside the live one, from the live one's file when it is sound.
bool BuildStagedIndex(const std::string& stem, const std::string& from,
                      const std::string& indexFile, std::string& error) {
  XDBRESETERROR();
  const DatabaseHandle staged = XDBOPEN(from, kXdbReadWrite);
  if (staged == 0) {
    error = EngineFailure(from);
    return false;
  }
  const std::string stagedIndex = StagedIndexOf(stem);
  if (platform::FileExists(indexFile))
    (void)platform::ReplaceFileWithCopy(indexFile, stagedIndex);
  const bool built = RebuildIndex(staged, stagedIndex) == kXdbOk;
  if (!built)
    error = EngineFailure(indexFile);
  XDBCLOSE(staged);
  XDBRESETERROR();
  return built;
}

// Where a file this process holds cannot be renamed over (Windows), the live table is closed just
// before the commit renames the new one over it: the engine then holds neither a handle nor a
// view of it (a closed table is kept in memory only). The new table is locked all along, but the
// live one is not between this close and the rename; a peer that opens it meanwhile holds it, and
// the rename then fails with nothing imported.
bool LetGoOfLiveTable(DatabaseHandle& table) {
  if constexpr (!kOsReplacesHeldFiles) {
    XDBCLOSE(table);
    table = 0;
  }
  return true;
}

}  // namespace

ImportOutcome ImportCsv(const std::string& tableFile, const std::string& indexFile,
                        std::string_view csv, std::string& message, int& imported) {
  imported = 0;
  std::size_t at = 0;
  int rowNumber = 0;
  Row header;
  if (!NextCsvRow(csv, at, rowNumber, header, message)) {
    if (message.empty())
      message = "the file is empty: its first row must name the table's fields";
    return ImportOutcome::Refused;
  }
  if (!SameFolder(tableFile, indexFile)) {
    message = indexFile + ": the index must be in the folder of its table";
    return ImportOutcome::Refused;
  }
  XDBRESETERROR();
  DatabaseHandle table = XDBOPEN(tableFile, kXdbReadWrite);
  if (table == 0) {
    message = EngineFailure(tableFile);
    return ImportOutcome::Failed;
  }
  const std::vector<int> fieldOf = MatchHeader(table, header, message);
  if (fieldOf.empty()) {
    XDBCLOSE(table);
    return ImportOutcome::Refused;
  }
  const Row fields = FieldNames(table);
  int live = -1;
  OsOpen(tableFile, kOsRead, live);
  const std::uint32_t stored = static_cast<std::uint32_t>(XDBRECORDCOUNT(table));
  TableShape shape;
  Stem stem;
  if (live < 0 || !ReadShape(live, shape) || !MakeStem(tableFile, stem) ||
      !CopyPrefix(live, stem.table,
                  static_cast<std::int64_t>(shape.headerLength + stored * shape.recordLength))) {
    message = tableFile + ": the new table could not be written beside it; nothing was imported";
    OsClose(live);
    stem.Remove();
    XDBCLOSE(table);
    return ImportOutcome::Failed;
  }
  OsClose(live);
  stem.keys.column = KeyOf(table, fields, indexFile);
  if (stem.keys.column.field != 0 && !stem.keys.Start(table, stem.path, stored)) {
    message = tableFile +
              ": the keys of the new index could not be written beside it; nothing "
              "was imported";
    stem.Remove();
    XDBCLOSE(table);
    return ImportOutcome::Failed;
  }

  std::string record(shape.recordLength, ' ');
  Row values, converted;
  std::uint32_t added = 0;
  std::string refusal;
  NamesApartWithoutCase names(table, fields, stored);
  while (NextCsvRow(csv, at, rowNumber, values, refusal) &&
         ConvertRow(table, fields, rowNumber, values, fieldOf, converted, refusal) &&
         names.Take(converted[0], rowNumber, refusal)) {
    std::size_t place = 1;
    for (int field = 1; field <= static_cast<int>(fields.size()); ++field) {
      const std::string& value = converted[static_cast<std::size_t>(field) - 1];
      const std::size_t width = static_cast<std::size_t>(XdbFieldWidth(table, field));
      record.replace(place, width, value + std::string(width - value.size(), ' '));
      place += width;
    }
    stem.table.Put(record);
    stem.entries.Put(EntryOf(fields, converted));
    if (stem.keys.column.field != 0)
      stem.keys.Put(converted[static_cast<std::size_t>(stem.keys.column.field) - 1]);
    ++added;
  }
  if (refusal.empty() && fields == kUserFields && stored + added > 1)
    refusal = "the user table holds a single record; this import would give it " +
              std::to_string(stored + added);
  if (!refusal.empty()) {
    message = refusal;
    stem.Remove();
    XDBCLOSE(table);
    return ImportOutcome::Refused;
  }
  if (!FinishTable(stem.table, stored + added) || !stem.entries.Synced() ||
      (stem.keys.column.field != 0 && !FinishTable(stem.keys.file, stored + added))) {
    message = tableFile + ": the new table could not be written beside it; nothing was imported";
    stem.Remove();
    XDBCLOSE(table);
    return ImportOutcome::Failed;
  }
  bool logged = false;
  const bool changed =
      BuildStagedIndex(stem.path, stem.keys.column.field != 0 ? KeyTableOf(stem.path) : stem.path,
                       indexFile, message) &&
      OsLock(stem.table.fd, OsLockKind::kExclusive) == 0 && LetGoOfLiveTable(table) &&
      CommitStagedImport(stem.path, tableFile, indexFile, static_cast<long long>(stem.entries.size),
                         logged, message);
  stem.CloseKeys();
  const std::string reason = message;
  if (!changed) {
    message = (reason.empty() ? tableFile + ": the new table could not be locked" : reason) +
              "; nothing was imported";
    stem.Remove();
    if (table != 0)
      XDBCLOSE(table);
    return ImportOutcome::Failed;
  }
  OsClose(stem.table.fd);
  OsClose(stem.entries.fd);
  if (table != 0)
    XDBCLOSE(table);
  imported = static_cast<int>(added);
  message = "imported " + std::to_string(imported) + " rows into " + tableFile + " and rebuilt " +
            indexFile;
  if (!logged) {
    message += "; the activity log could not be written: " + reason +
               " (its entries are kept and written at the next start)";
    return ImportOutcome::NotLogged;
  }
  return ImportOutcome::Imported;
}
