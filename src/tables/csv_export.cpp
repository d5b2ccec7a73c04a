// The table as CSV: field names, then each live record, in file or index order. The rows are
// made straight from a view of every record, in blocks on threads as the dump makes its lines
// (table_dump.cpp), each value converted and quoted in place as CsvRow would write it.

#include <cstring>
#include <string>
#include <vector>

#include "table_io.h"
#include "text.h"

namespace {

std::string Named(const std::string& file) {
  const int error = XDBERROR();
  return file + ": " + XdbErrorText(error) + " (error " + std::to_string(error) + ")";
}

// One value as CsvRow writes it: in UTF-8, inside double quotes with its quotes doubled when it
// holds a comma, a double quote, CR or LF.
char* PrintValue(std::string_view value, char* at) {
  bool ascii = true;
  bool quoted = false;
  for (const char c : value) {
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    quoted = quoted || c == ',' || c == '"' || c == '\r' || c == '\n';
  }
  std::string converted;
  if (!ascii) {
    converted = Windows1252ToUtf8(value);
    value = converted;
  }
  if (!quoted) {
    std::memcpy(at, value.data(), value.size());
    return at + value.size();
  }
  *at++ = '"';
  for (const char c : value) {
    *at++ = c;
    if (c == '"')
      *at++ = '"';
  }
  *at++ = '"';
  return at;
}

char* PrintRow(const XdbRecords& records, int n, char* at) {
  if (records.Deleted(n))
    return at;
  const int fields = records.fieldCount();
  for (int field = 1; field <= fields; ++field) {
    if (field > 1)
      *at++ = ',';
    const std::string_view value = records.Field(n, field);
    if (fields == 1 && value.empty()) {  // a row of one empty value is not an empty line
      *at++ = '"';
      *at++ = '"';
    }
    at = PrintValue(value, at);
  }
  *at++ = '\r';
  *at++ = '\n';
  return at;
}

// The longest row a record can make: every byte three in UTF-8, every one doubled as a quote.
std::size_t LongestRow(const XdbRecords& records) {
  std::size_t bytes = 4;  // the line end, and "" for a row of one empty value
  for (int field = 1; field <= records.fieldCount(); ++field)
    bytes += 6 * records.FieldWidth(field) + 3;
  return bytes;
}

}  // namespace

int ExportCsv(const std::string& tableFile, const std::string* indexFile, std::string& csv,
              std::string& error) {
  XDBRESETERROR();
  const DatabaseHandle table = XDBOPEN(tableFile, kXdbReadOnlyMode);
  if (table == 0) {
    error = Named(tableFile);
    return XDBERROR();
  }
  const int fields = XdbFieldCount(table);
  std::vector<std::string> names;
  for (int field = 1; field <= fields; ++field)
    names.push_back(XdbFieldName(table, field));
  csv = CsvRow(names);
  std::vector<int> order;  // empty: file order
  if (indexFile) {
    const IndexHandle index = XDBOPENINDEX(*indexFile, table);
    if (index == 0) {
      error = Named(*indexFile);
      const int failure = XDBERROR();
      XDBCLOSE(table);
      return failure;
    }
    for (XDBMOVEFIRST(table, index); !XDBEOF(table); XDBMOVENEXT(table, index))
      order.push_back(XDBRECORDNUMBER(table));
  }
  XdbRecords records;
  XdbViewRecords(table, records);
  const int total = indexFile ? int(order.size()) : records.count();
  PrintInBlocks(
      total, [&](int i) { return indexFile ? order[std::size_t(i)] : i + 1; }, LongestRow(records),
      [&](int n, char* at) { return PrintRow(records, n, at); },
      [&csv](const char* bytes, std::size_t size) {
        csv.append(bytes, size);
        return true;
      });
  XDBCLOSE(table);
  return kXdbOk;
}
