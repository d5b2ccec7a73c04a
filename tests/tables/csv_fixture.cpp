#include "csv_fixture.h"

#include "helpers.h"
#include "services.h"

namespace {
// Records separated by RS, values by US: neither can stand in a table's text.
const char kDbfreadRows[] =
    "import sys, dbfread\n"
    "for r in dbfread.DBF(sys.argv[1], encoding='cp1252', char_decode_errors='strict'):\n"
    "    sys.stdout.buffer.write('\\x1f'.join(r.values()).encode('utf-8') + b'\\x1e')\n";

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}
}  // namespace

void CsvTest::SetUp() {
  XbaseTest::SetUp();
  platform::SetClock([] { return platform::LocalTime{2026, 3, 4, 5, 6, 7}; });
}

void CsvTest::TearDown() {
  platform::SetClock(nullptr);
  XbaseTest::TearDown();
}

Rows CsvTest::ReadWithDbfread(const std::string& table) const {
  ChildOptions options;
  options.argv = {"/usr/bin/python3", "-c", kDbfreadRows, Path(table)};
  const ChildResult read = RunChild(options);
  EXPECT_EQ(read.exitStatus, 0) << read.err;
  Rows rows;
  if (read.out.empty())
    return rows;
  for (const std::string& record : Split(read.out.substr(0, read.out.size() - 1), '\x1e'))
    rows.push_back(Split(record, '\x1f'));
  return rows;
}

// Appended without the index, which the open then writes whole, as an import writes it (appends
// with the index open change its file in place, node by node, into another byte layout).
void CsvTest::AddApplications(const std::vector<AppRow>& rows) {
  db_ = XDBOPEN(Path("Application.dbf"), 0);
  for (const AppRow& row : rows)
    Add(row);
  XDBCLOSE(db_);
  OpenApplication();
  XDBCLOSE(db_);
  db_ = 0;
}

std::string CsvTest::Snapshot(const std::string& table, const std::string& index) const {
  return ReadFile(table) + "\n--index--\n" + ReadFile(index) + "\n--log--\n" +
         ReadFile("TOVRI.dat");
}

CsvTest::Run CsvTest::Tool(const std::vector<std::string>& arguments,
                           const std::string& input) const {
  ChildOptions options;
  options.argv = {TOVRI_TABLES};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.folder = folder_.string();
  options.input = input;
  const ChildResult result = RunChild(options);
  return {result.exitStatus, result.out, result.err};
}
