// The table as CSV: field names, then each live record, in file or index order.

#include <string>
#include <vector>

#include "table_io.h"
#include "text.h"

namespace {

std::string Named(const std::string& file) {
  const int error = XDBERROR();
  return file + ": " + XdbErrorText(error) + " (error " + std::to_string(error) + ")";
}

std::string CurrentRow(DatabaseHandle table, int fields) {
  std::vector<std::string> values;
  for (int field = 1; field <= fields; ++field)
    values.push_back(Windows1252ToUtf8(XDBFIELDVALUE(table, "", field)));
  return CsvRow(values);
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
  if (!indexFile) {
    for (int n = 1; n <= XDBRECORDCOUNT(table); ++n) {
      XDBGETRECORD(table, n);
      if (!XDBDELETED(table))
        csv += CurrentRow(table, fields);
    }
  } else {
    const IndexHandle index = XDBOPENINDEX(*indexFile, table);
    if (index == 0) {
      error = Named(*indexFile);
      const int failure = XDBERROR();
      XDBCLOSE(table);
      return failure;
    }
    for (XDBMOVEFIRST(table, index); !XDBEOF(table); XDBMOVENEXT(table, index))
      if (!XDBDELETED(table))
        csv += CurrentRow(table, fields);
  }
  XDBCLOSE(table);
  return kXdbOk;
}
