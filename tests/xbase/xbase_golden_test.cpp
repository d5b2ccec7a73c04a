// Groups: the engine writes, byte for byte, the golden table and index that
// data/make_fixtures.py writes from the file layouts alone; it reads them back; each damaged
// golden file gives its error number.

#include <fstream>
#include <sstream>

#include "xbase_fixture.h"

namespace {

std::string Golden(const std::string& name) {
  std::ifstream in(std::string(TOVRI_XBASE_DATA) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string GoldenPath(const std::string& name) {
  return std::string(TOVRI_XBASE_DATA) + "/" + name;
}

std::vector<std::string> SixtyNames() {
  const std::vector<std::string> stems{"alpha",
                                       "Beta",
                                       "\xE9t\xE9",
                                       "Zulu",
                                       "echo",
                                       "ECHO",
                                       "\xC9"
                                       "cole",
                                       "mike"};
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i)
    names.push_back(stems[i % 8] + std::to_string(i * 37 % 100));
  return names;
}

using GoldenTest = XbaseTest;

TEST_F(GoldenTest, EngineWritesTheGoldenTableAndIndex) {
  ASSERT_EQ(XdbCreateTable(Path("sixty.dbf"), {{"NAME", 10}}), kXdbOk);
  db_ = XDBOPEN(Path("sixty.dbf"), 0);
  for (const std::string& name : SixtyNames()) {
    XDBASSIGNFIELD(db_, "NAME", 0, name);
    XDBADDRECORD(db_);
  }
  XDBDELETERECORD(db_, 6);  // never packed: the mark is dropped at the close
  ASSERT_NE(XdbCreateIndex(Path("sixty.idx"), db_, "UPPER(NAME)", 10), 0);
  XDBCLOSE(db_);
  db_ = 0;
  std::string table = ReadFile("sixty.dbf");
  std::string golden = Golden("sixty-names.dbf");
  ASSERT_EQ(golden[FlagOffset(golden, 6)], '*');  // flagged as another tool would flag it
  golden[FlagOffset(golden, 6)] = ' ';
  ASSERT_EQ(table.size(), golden.size());
  table.replace(1, 3, golden.substr(1, 3));  // the date of the last change
  EXPECT_TRUE(table == golden);
  EXPECT_TRUE(ReadFile("sixty.idx") == Golden("sixty-names.idx"));
}

TEST_F(GoldenTest, EngineReadsTheGoldenTableInItsIndexOrder) {
  db_ = XDBOPEN(GoldenPath("sixty-names.dbf"), kXdbReadOnlyMode);
  ASSERT_NE(db_, 0);
  index_ = XDBOPENINDEX(GoldenPath("sixty-names.idx"), db_);
  ASSERT_NE(index_, 0);
  std::string fault;
  EXPECT_EQ(XdbCheck(db_, index_, fault), kXdbOk) << fault;
  EXPECT_EQ(XDBRECORDCOUNT(db_), 60);
  XDBGETRECORD(db_, 6);
  EXPECT_EQ(XDBDELETED(db_), 1);
  std::vector<std::string> walked;
  for (XDBMOVEFIRST(db_, index_); !XDBEOF(db_); XDBMOVENEXT(db_, index_))
    walked.push_back(XDBFIELDVALUE(db_, "NAME", 0));
  std::vector<std::string> sorted = SixtyNames();
  std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return AnsiUpper(a) < AnsiUpper(b);
  });
  EXPECT_EQ(walked, sorted);
  EXPECT_EQ(XDBSEEK(db_, index_,
                    "\xC9"
                    "COLE6"),
            1);
  EXPECT_EQ(XDBFIELDVALUE(db_, "NAME", 0),
            "\xC9"
            "cole6");
}

TEST_F(GoldenTest, DamagedGoldenFilesGiveTheirErrorNumbers) {
  struct Row {
    const char* table;
    const char* index;  // nullptr: the table alone
    int error;
    int records = 3;  // the whole records a table that opens holds
  };
  const std::vector<Row> rows{
      {"empty.dbf", nullptr, kXdbNotATable},
      {"header-count-too-large.dbf", nullptr, kXdbOk},
      {"field-list-without-terminator.dbf", nullptr, kXdbDamagedHeader},
      {"record-length-lies.dbf", nullptr, kXdbDamagedHeader},
      {"truncated-inside-a-record.dbf", nullptr, kXdbOk, 1},
      {"foxpro-version-without-end-marker.dbf", nullptr, kXdbOk},
      {"sixty-names.dbf", "index-node-outside-the-file.idx", kXdbDamagedIndex},
      {"sixty-names.dbf", "index-node-pointing-at-its-parent.idx", kXdbDamagedIndex},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index ? row.index : row.table);
    XDBRESETERROR();
    const DatabaseHandle table = XDBOPEN(GoldenPath(row.table), kXdbReadOnlyMode);
    if (row.index && table != 0) {
      EXPECT_EQ(XDBOPENINDEX(GoldenPath(row.index), table), 0);
      XDBCLOSE(table);
    } else if (table != 0) {
      EXPECT_EQ(XDBRECORDCOUNT(table), row.records);
      XDBCLOSE(table);
    }
    EXPECT_EQ(XDBERROR(), row.error);
  }
}

// A count that reached the disk before its records (a power cut under a version that did not
// sync) loses no whole record: a read-only open reads them and leaves the file as it is; an open
// for writing writes the count down, so that other readers and the next append agree.
TEST_F(GoldenTest, ACountPastTheRecordsKeepsEveryWholeRecord) {
  const std::string golden = Golden("count-past-the-records-after-a-power-cut.dbf");
  WriteFile("cut.dbf", golden);
  DatabaseHandle table = XDBOPEN(Path("cut.dbf"), kXdbReadOnlyMode);
  ASSERT_NE(table, 0) << XdbErrorText(XDBERROR());
  EXPECT_EQ(XDBRECORDCOUNT(table), 3);
  EXPECT_EQ(XdbCountCutAtOpen(table), 2);
  XDBCLOSE(table);
  EXPECT_TRUE(ReadFile("cut.dbf") == golden);

  table = XDBOPEN(Path("cut.dbf"), kXdbReadWrite);
  ASSERT_NE(table, 0);
  EXPECT_EQ(XdbCountCutAtOpen(table), 2);
  std::vector<std::string> names;
  for (int n = 1; n <= XDBRECORDCOUNT(table); ++n) {
    XDBGETRECORD(table, n);
    names.push_back(XDBFIELDVALUE(table, "NAME", 0));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(static_cast<unsigned char>(ReadFile("cut.dbf")[4]), 3u);  // the count written down
  XDBASSIGNFIELD(table, "NAME", 0, "four again");
  XDBADDRECORD(table);
  EXPECT_EQ(XDBERROR(), kXdbOk);
  XDBCLOSE(table);
  table = XDBOPEN(Path("cut.dbf"), kXdbReadOnlyMode);
  EXPECT_EQ(XDBRECORDCOUNT(table), 4);
  EXPECT_EQ(XdbCountCutAtOpen(table), 0);
  XDBGETRECORD(table, 4);
  EXPECT_EQ(XDBFIELDVALUE(table, "NAME", 0), "four again");
  XDBCLOSE(table);
}

}  // namespace
