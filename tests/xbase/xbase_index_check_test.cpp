// Groups: an open with a rebuild keeps the index file as it is only when it holds every record's
// key. One byte of one name is changed in the table file by another program; the next open sees
// a changed key wherever the byte lies in it (its first or last sixteen bytes, both, an ASCII
// letter or a byte of Windows-1252 above 0x7F, a name shorter than sixteen bytes) and rewrites
// the index, which then finds the new name; a change of case or past the key's 25 bytes leaves
// the key, and the index file, as they were. A large table is checked in stretches, on threads of
// their own: a key changed in any stretch is seen.

#include "xbase_fixture.h"

namespace {

const std::vector<std::string> kNames = {
    "short",
    "exactly sixteen!",
    "a name of twenty-five chr",
    "a name far longer than the key is",
    "\xE9l\xE8ve",
    "Zebra crossing at the end",
};

struct CheckCase {
  const char* name;
  int record;       // 1-based, of kNames
  std::size_t at;   // byte of the name
  char now;         // what it becomes
  bool keyChanges;  // whether the upper-cased first 25 bytes change
};

void PrintTo(const CheckCase& row, std::ostream* out) {
  *out << row.name;
}

class IndexCheckTest : public XbaseTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(IndexCheckTest, AChangedKeyIsSeenAndNothingElse) {
  const CheckCase& row = GetParam();
  OpenApplication();
  AddNames(kNames);
  XDBCLOSE(db_);
  db_ = 0;
  const std::string index = ReadFile("Application.idx");
  std::string table = ReadFile("Application.dbf");
  table[FlagOffset(table, row.record) + 1 + row.at] = row.now;
  WriteFile("Application.dbf", table);

  OpenApplication();  // with the rebuild
  std::string name = kNames[std::size_t(row.record - 1)];
  if (row.at < name.size())
    name[row.at] = row.now;
  else
    name += std::string(row.at - name.size(), ' ') + row.now;
  EXPECT_EQ(XDBSEEK(db_, index_, name), 1) << "the new name is not found";
  EXPECT_EQ(XDBRECORDNUMBER(db_), row.record);
  std::string fault;
  EXPECT_EQ(XdbCheck(db_, index_, fault), kXdbOk) << fault;
  XDBCLOSE(db_);
  db_ = 0;
  EXPECT_EQ(ReadFile("Application.idx") != index, row.keyChanges) << "rewritten or not";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IndexCheckTest,
    ::testing::Values(CheckCase{"first byte of a long name", 4, 0, 'b', true},
                      CheckCase{"a byte in the first sixteen only", 3, 3, 'N', true},
                      CheckCase{"a byte in both sixteens", 3, 12, 'x', true},
                      CheckCase{"a byte in the last sixteen only", 3, 22, 'X', true},
                      CheckCase{"the last byte of the key", 4, 24, '!', true},
                      CheckCase{"a byte past the key", 4, 27, '!', false},
                      CheckCase{"a letter's case only", 3, 2, 'N', false},
                      CheckCase{"an accented letter's case only", 5, 0, '\xC9', false},
                      CheckCase{"an accented letter for another", 5, 2, '\xE0', true},
                      CheckCase{"a byte above 0x7F in a long key", 6, 20, '\xE9', true},
                      CheckCase{"a byte of a name shorter than sixteen", 1, 4, 'x', true},
                      CheckCase{"a blank of a short name's padding", 1, 9, 'q', true}),
    [](const auto& info) { return CaseName(info.param.name); });

class LargeIndexCheckTest : public XbaseTest, public ::testing::WithParamInterface<int> {};

TEST_P(LargeIndexCheckTest, AChangedKeyInAnyStretchIsSeen) {
  constexpr int kRecords = 40000;  // checked in two stretches, the second on a thread
  db_ = XDBOPEN(Path("Application.dbf"), 0);
  for (int n = 1; n <= kRecords; ++n)
    Add(AppRow{"name " + std::to_string(n), "", "", "No"});
  XDBCLOSE(db_);
  OpenApplication();  // the index written whole
  XDBCLOSE(db_);
  db_ = 0;
  const std::string index = ReadFile("Application.idx");
  std::string table = ReadFile("Application.dbf");
  table[FlagOffset(table, GetParam()) + 1] = 'x';
  WriteFile("Application.dbf", table);
  OpenApplication();
  EXPECT_EQ(XDBSEEK(db_, index_, "xame " + std::to_string(GetParam())), 1);
  EXPECT_EQ(XDBRECORDNUMBER(db_), GetParam());
  XDBCLOSE(db_);
  db_ = 0;
  EXPECT_TRUE(ReadFile("Application.idx") != index) << "the index was not rewritten";
}

INSTANTIATE_TEST_SUITE_P(Records, LargeIndexCheckTest, ::testing::Values(1, 16389, 39999));

}  // namespace
