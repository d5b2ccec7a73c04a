// Appending a CSV file's rows to a table, all or nothing.
//
// Order of work, so that a refused or failed import leaves the table as it was:
//  1. The whole file is parsed, matched to the fields and converted before anything is written.
//  2. The table is opened, which takes its lock until the close, and its bytes are kept.
//  3. The rows are appended with the index closed (one index write instead of one per row), then
//     the index is rebuilt; the engine replaces an index file whole, so a failed rebuild leaves
//     the old one.
//  4. Any failed write puts the kept bytes back in place while the lock is still held (the same
//     file, not a new one renamed over it, so no other opener is left holding a stale file).
//  5. Only then is each row logged, as the program's own save of it would be.
// A process killed during step 3 leaves the rows appended so far: each append is whole (see the
// engine's write order), but the import as a whole is not.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "activity_log.h"
#include "table_io.h"

namespace {

using Row = std::vector<std::string>;

const Row kApplicationFields{"APPNAME", "REGCODE", "VEMAIL", "REQUEST"};
const Row kUserFields{"FNAME", "LNAME", "MYEMAIL", "PIN", "NEWPIN", "SERVER", "PASSWORD"};
constexpr int kUserPasswordField = 7;

bool SameName(const std::string& a, const std::string& b) {
  return AnsiUpper(a) == AnsiUpper(b);
}

std::string EngineFailure(const std::string& file) {
  const int error = XDBERROR();
  return file + ": " + XdbErrorText(error) + " (error " + std::to_string(error) + ")";
}

std::string FolderOf(const std::string& file) {
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  return folder.empty() ? "." : folder.string();
}

std::string ReadAll(int file) {
  std::string bytes;
  char chunk[65536];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(file, chunk, sizeof chunk, at);
    if (got <= 0)
      return got == 0 ? bytes : std::string();
    bytes.append(chunk, static_cast<std::size_t>(got));
    at += got;
  }
}

bool PutBack(int file, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t put =
        ::pwrite(file, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (put <= 0)
      return false;
    done += static_cast<std::size_t>(put);
  }
  return ::ftruncate(file, static_cast<off_t>(bytes.size())) == 0 && ::fsync(file) == 0;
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

// The rows as records (Windows-1252, in field order), or false with `error` naming row and column.
bool ConvertRows(DatabaseHandle table, const std::vector<Row>& csv, const std::vector<int>& fieldOf,
                 std::vector<Row>& records, std::string& error) {
  const bool user = FieldNames(table) == kUserFields;
  const std::size_t total = static_cast<std::size_t>(XDBRECORDCOUNT(table)) + csv.size() - 1;
  if (user && total > 1) {
    error =
        "the user table holds a single record; this import would give it " + std::to_string(total);
    return false;
  }
  for (std::size_t r = 1; r < csv.size(); ++r) {
    const std::string row = "row " + std::to_string(r + 1);
    if (csv[r].size() != fieldOf.size()) {
      error = row + ": " + std::to_string(csv[r].size()) + " values where the header has " +
              std::to_string(fieldOf.size()) + " columns";
      return false;
    }
    Row record(static_cast<std::size_t>(XdbFieldCount(table)));
    for (std::size_t column = 0; column < fieldOf.size(); ++column) {
      const int field = fieldOf[column];
      const std::string where = row + ", column " + XdbFieldName(table, field) + ": ";
      std::string value, problem;
      if (!Utf8ToWindows1252(csv[r][column], value, problem)) {
        error = where + problem;
        return false;
      }
      const int width = XdbFieldWidth(table, field);
      if (static_cast<int>(value.size()) > width) {
        error = where + "the value is " + std::to_string(value.size()) +
                " characters long; the field holds " + std::to_string(width);
        return false;
      }
      if (user && field == kUserPasswordField && !value.empty()) {
        error = where +
                "passwords are not kept in the table; leave the column empty and enter the "
                "password in User Info, which keeps it in the desktop's credential store";
        return false;
      }
      record[static_cast<std::size_t>(field) - 1] = value;
    }
    records.push_back(std::move(record));
  }
  return true;
}

// The dialog never stores two names equal without regard to case (its save overwrites instead):
// an application row whose name equals a stored name or an earlier row's is refused, naming the
// row. Trailing blanks do not count, as in the index's exact seek.
bool NamesApartWithoutCase(DatabaseHandle table, const std::vector<Row>& records,
                           std::string& error) {
  if (FieldNames(table) != kApplicationFields)
    return true;
  const auto key = [](std::string_view name) {
    const std::size_t end = name.find_last_not_of(' ');
    return AnsiUpper(std::string(name.substr(0, end == std::string_view::npos ? 0 : end + 1)));
  };
  std::map<std::string, std::string> taken;  // upper-cased name -> where it already stands
  XdbRecords stored;
  XdbViewRecords(table, stored);
  for (int record = 1; record <= stored.count(); ++record)
    if (!stored.Deleted(record))
      taken.emplace(key(stored.Field(record, 1)), "stored record " + std::to_string(record));
  for (std::size_t r = 0; r < records.size(); ++r) {
    const std::string row = "row " + std::to_string(r + 2);
    const auto [place, added] = taken.emplace(key(records[r][0]), row);
    if (!added) {
      error = row + ", column APPNAME: the name equals that of " + place->second +
              " without regard to letter case";
      return false;
    }
  }
  return true;
}

bool AppendRecords(DatabaseHandle table, const std::vector<Row>& records) {
  XDBRESETERROR();
  for (const Row& record : records) {
    XDBCLEARBUFFER(table);
    for (std::size_t field = 0; field < record.size(); ++field)
      XDBASSIGNFIELD(table, "", static_cast<int>(field) + 1, record[field]);
    XDBADDRECORD(table);
    if (XDBERROR() != kXdbOk)
      return false;
  }
  return true;
}

// One entry per record, as the Application Information and User Setup saves write them.
int LogRecords(const std::string& folder, const Row& fields, const std::vector<Row>& records) {
  int missed = 0;
  for (const Row& record : records) {
    bool written = true;
    if (fields == kApplicationFields)
      written = AppendLogEntryIn(folder, LogKind::ApplicationAdded, record);
    else if (fields == kUserFields)
      written = AppendLogEntryIn(folder, LogKind::UserModified,
                                 Row(record.begin(), record.begin() + kUserPasswordField - 1));
    missed += written ? 0 : 1;
  }
  return missed;
}

}  // namespace

ImportOutcome ImportCsv(const std::string& tableFile, const std::string& indexFile,
                        std::string_view csv, std::string& message, int& imported) {
  imported = 0;
  std::vector<Row> rows;
  if (!ParseCsv(csv, rows, message))
    return ImportOutcome::Refused;
  if (rows.empty()) {
    message = "the file is empty: its first row must name the table's fields";
    return ImportOutcome::Refused;
  }
  // The engine's open takes the table's lock and holds it until the close, so the bytes kept for
  // a put-back and the put-back itself are never mixed with another writer's change.
  XDBRESETERROR();
  const DatabaseHandle table = XDBOPEN(tableFile, kXdbReadWrite);
  if (table == 0) {
    message = EngineFailure(tableFile);
    return ImportOutcome::Failed;
  }
  std::vector<Row> records;
  const std::vector<int> fieldOf = MatchHeader(table, rows[0], message);
  if (fieldOf.empty() || !ConvertRows(table, rows, fieldOf, records, message) ||
      !NamesApartWithoutCase(table, records, message)) {
    XDBCLOSE(table);
    return ImportOutcome::Refused;
  }
  const Row fields = FieldNames(table);
  const int file = ::open(tableFile.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  const std::string kept = file >= 0 ? ReadAll(file) : std::string();
  bool written = !kept.empty() && AppendRecords(table, records);
  std::string failure = written ? "" : EngineFailure(tableFile);
  if (written && RebuildIndex(table, indexFile) != kXdbOk) {
    written = false;
    failure = EngineFailure(indexFile);
  }
  if (!written) {
    const bool restored = !kept.empty() && PutBack(file, kept);
    if (file >= 0)
      ::close(file);
    XDBCLOSE(table);
    message = failure +
              (restored ? "; nothing was imported" : "; the table could not be put back as it was");
    return ImportOutcome::Failed;
  }
  ::close(file);
  const int missed = LogRecords(FolderOf(tableFile), fields, records);
  XDBCLOSE(table);
  imported = static_cast<int>(records.size());
  message = "imported " + std::to_string(imported) + " rows into " + tableFile + " and rebuilt " +
            indexFile;
  if (missed > 0)
    message += "; " + std::to_string(missed) + " entries could not be written to the activity log";
  return ImportOutcome::Imported;
}
