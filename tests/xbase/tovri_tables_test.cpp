// Groups: create writes a sound data set; dump in file and index order; reindex rebuilds and
// creates, and replaces an index of another key; reindex waits for the table's lock; check names
// faults with exit 1; bad arguments and unreadable files exit 2.

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "helpers.h"
#include "xbase_fixture.h"

namespace {

struct ToolRun {
  int status;
  std::string out, err;
};

class ToolTest : public XbaseTest {
 protected:
  // Runs the tool with arguments written as a shell reads them: words apart at blanks, a word
  // in single quotes taken whole.
  ToolRun Tool(const std::string& arguments) {
    ChildOptions options;
    options.argv = {TOVRI_TABLES};
    bool quoted = false, inWord = false;
    for (const char c : arguments) {
      if (c == '\'') {
        quoted = !quoted;
      } else if (c == ' ' && !quoted) {
        inWord = false;
        continue;
      }
      if (!inWord)
        options.argv.emplace_back();
      inWord = true;
      if (c != '\'')
        options.argv.back() += c;
    }
    const ChildResult child = RunChild(options);
    return {child.exitStatus, child.out, child.err};
  }
  std::string Quoted(const std::string& name) { return std::string("'") + Path(name) + "'"; }
};

TEST_F(ToolTest, CreateWritesTheEmptyDataSet) {
  const ToolRun run = Tool("create " + Quoted("set"));
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* table : {"Application", "User"}) {
    SCOPED_TRACE(table);
    const DatabaseHandle handle = XDBOPEN(Path(std::string("set/") + table + ".dbf"), 1);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(XDBRECORDCOUNT(handle), 0);
    XDBCLOSE(handle);
  }
  EXPECT_EQ(
      Tool("check " + Quoted("set/Application.dbf") + " " + Quoted("set/Application.idx")).status,
      0);
  EXPECT_EQ(Tool("check " + Quoted("set/User.dbf") + " " + Quoted("set/user.idx")).status, 0);
  const DatabaseHandle user = XDBOPEN(Path("set/User.dbf"), 1);
  std::vector<std::string> fields;
  for (int n = 1; n <= XdbFieldCount(user); ++n)
    fields.push_back(XdbFieldName(user, n) + ":" + std::to_string(XdbFieldWidth(user, n)));
  XDBCLOSE(user);
  EXPECT_EQ(fields, (std::vector<std::string>{"FNAME:128", "LNAME:128", "MYEMAIL:128", "PIN:8",
                                              "NEWPIN:8", "SERVER:128", "PASSWORD:128"}));
}

TEST_F(ToolTest, DumpPrintsFileOrderOrIndexOrderAndMarksRecordsFlaggedDeleted) {
  OpenApplication();
  Add(AppRow{"zeta", "Z-1", "z@x.example", "Yes"});
  Add(AppRow{"\xC9lan  ", "", "e@x.example", "No"});
  Add(AppRow{"alpha", "A 1", "a@x.example", "No"});
  XDBCLOSE(db_);
  db_ = 0;
  FlagOnDisk("Application.dbf", 1);
  const std::string before = ReadFile("Application.idx");
  const ToolRun fileOrder = Tool("dump " + Quoted("Application.dbf"));
  EXPECT_EQ(fileOrder.status, 0) << fileOrder.err;
  EXPECT_EQ(fileOrder.out,
            "*zeta|Z-1|z@x.example|Yes\n\xC9lan||e@x.example|No\nalpha|A 1|a@x.example|No\n");
  const ToolRun indexOrder =
      Tool("dump " + Quoted("Application.dbf") + " " + Quoted("Application.idx"));
  EXPECT_EQ(indexOrder.out,
            "alpha|A 1|a@x.example|No\n*zeta|Z-1|z@x.example|Yes\n\xC9lan||e@x.example|No\n");
  EXPECT_EQ(ReadFile("Application.idx"), before);
}

// The dump makes its lines in blocks of 8,192 records, up to four at once: a table of more than
// two rounds of four blocks, with flags at the blocks' edges, comes out whole and in order, in
// file order, in index order and in UTF-8.
TEST_F(ToolTest, ALargeTableIsDumpedWholeAndInOrder) {
  constexpr int kRecords = 2 * 4 * 8192 + 1234;
  db_ = XDBOPEN(Path("Application.dbf"), 0);  // without the index: written whole once below
  for (int n = 1; n <= kRecords; ++n)
    Add(AppRow{"r" + std::to_string(kRecords + 1 - n), "c" + std::to_string(n), "", "No"});
  XDBCLOSE(db_);
  OpenApplication();
  XDBCLOSE(db_);
  db_ = 0;
  const std::vector<int> flagged{1, 8192, 8193, 32768, 32769, 65536, 65537, kRecords};
  std::string table = ReadFile("Application.dbf");
  for (const int n : flagged)
    table[FlagOffset(table, n)] = '*';
  table[FlagOffset(table, 5) + 1] = '\xC9';  // record 5's name begins with É
  WriteFile("Application.dbf", table);

  const auto line = [&](int n, bool utf8) {
    const std::string name = std::to_string(kRecords + 1 - n);
    const std::string first = n != 5 ? "r" : utf8 ? "\xC3\x89" : "\xC9";
    const bool mark = std::find(flagged.begin(), flagged.end(), n) != flagged.end();
    return (mark ? "*" : "") + first + name + "|c" + std::to_string(n) + "||No\n";
  };
  std::string fileOrder, utf8, indexOrder;
  for (int n = 1; n <= kRecords; ++n) {
    fileOrder += line(n, false);
    utf8 += line(n, true);
  }
  // The index as written before the bytes were changed: upper-cased names, then numbers.
  std::vector<std::pair<std::string, int>> byName;
  for (int n = 1; n <= kRecords; ++n)
    byName.push_back({"R" + std::to_string(kRecords + 1 - n), n});
  std::sort(byName.begin(), byName.end());
  for (const auto& [name, n] : byName)
    indexOrder += line(n, false);

  const ToolRun file = Tool("dump " + Quoted("Application.dbf"));
  EXPECT_EQ(file.status, 0) << file.err;
  EXPECT_TRUE(file.out == fileOrder) << "file order differs";
  EXPECT_TRUE(Tool("dump --utf8 " + Quoted("Application.dbf")).out == utf8) << "UTF-8 differs";
  const ToolRun index = Tool("dump " + Quoted("Application.dbf") + " " + Quoted("Application.idx"));
  EXPECT_EQ(index.status, 0) << index.err;
  EXPECT_TRUE(index.out == indexOrder) << "index order differs";
}

TEST_F(ToolTest, ReindexRebuildsAStaleIndexAndCreatesAMissingOne) {
  OpenApplication();
  AddNames({"b", "a"});
  XDBCLOSE(db_);
  db_ = XDBOPEN(Path("Application.dbf"), 0);  // changes without the index
  AddNames({"c"});
  XDBCLOSE(db_);
  db_ = 0;
  const std::string table = Quoted("Application.dbf");
  const ToolRun stale = Tool("check " + table + " " + Quoted("Application.idx"));
  EXPECT_EQ(stale.status, 1);
  EXPECT_NE(stale.err.find("Application.idx"), std::string::npos) << stale.err;
  EXPECT_EQ(std::count(stale.err.begin(), stale.err.end(), '\n'), 1);
  EXPECT_EQ(Tool("reindex " + table + " " + Quoted("Application.idx")).status, 0);
  EXPECT_EQ(Tool("check " + table + " " + Quoted("Application.idx")).status, 0);
  EXPECT_EQ(Tool("reindex " + table + " " + Quoted("fresh.idx")).status, 0);
  EXPECT_EQ(Tool("check " + table + " " + Quoted("fresh.idx")).status, 0);
  EXPECT_EQ(Tool("dump " + table + " " + Quoted("fresh.idx")).out,
            "a|code-a|a@x.example|No\nb|code-b|b@x.example|No\nc|code-c|c@x.example|No\n");
}

// Whatever the index file held, reindex leaves the index the program keeps: UPPER(APPNAME), 25
// characters, byte for byte the one a fresh build writes.
struct ForeignIndexCase {
  const char* name;
  const char* expression;  // the old index was built with this key over the table
  int keyLength;
};

void PrintTo(const ForeignIndexCase& row, std::ostream* out) {
  *out << row.name;
}

class ReindexTest : public ToolTest, public ::testing::WithParamInterface<ForeignIndexCase> {};

TEST_P(ReindexTest, WritesTheIndexTheProgramKeepsWhateverTheFileHeld) {
  const ForeignIndexCase& row = GetParam();
  OpenApplication();
  AddNames({"bravo", "alpha", "charlie"});
  XDBCLOSE(db_);
  db_ = XDBOPEN(Path("Application.dbf"), 0);
  ASSERT_NE(db_, 0);
  ASSERT_NE(XdbCreateIndex(Path("kept.idx"), db_, "UPPER(APPNAME)", kNameKeyWidth), 0);
  ASSERT_NE(XdbCreateIndex(Path("Application.idx"), db_, row.expression, row.keyLength), 0)
      << XDBERROR();
  XDBCLOSE(db_);
  db_ = 0;
  const std::string table = Quoted("Application.dbf");
  const ToolRun reindex = Tool("reindex " + table + " " + Quoted("Application.idx"));
  EXPECT_EQ(reindex.status, 0) << reindex.err;
  EXPECT_EQ(Tool("check " + table + " " + Quoted("Application.idx")).status, 0);
  EXPECT_TRUE(ReadFile("Application.idx") == ReadFile("kept.idx")) << "not the kept index";
  EXPECT_EQ(Tool("dump " + table + " " + Quoted("Application.idx")).out,
            "alpha|code-alpha|alpha@x.example|No\nbravo|code-bravo|bravo@x.example|No\n"
            "charlie|code-charlie|charlie@x.example|No\n");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReindexTest,
    ::testing::Values(ForeignIndexCase{"a key ten characters wide", "UPPER(APPNAME)", 10},
                      ForeignIndexCase{"a key one character wide", "UPPER(APPNAME)", 1},
                      ForeignIndexCase{"a key of the code field", "UPPER(REGCODE)", 25},
                      ForeignIndexCase{"a key without upper-casing", "APPNAME", 25}),
    [](const auto& info) { return CaseName(info.param.name); });

#ifndef _WIN32
// Whether a process waits, blocked, for a flock of the file with this inode (/proc/locks marks a
// waiting lock with "->").
bool SomeoneWaitsForTheLockOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0)
    return false;
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(info.st_ino) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find("FLOCK") != std::string::npos &&
        line.find(inode) != std::string::npos)
      return true;
  return false;
}
#endif

// A header that counts two records the file does not hold (a power cut under a version that
// did not sync): check says so, keeps the three whole records, and leaves the count written down.
TEST_F(ToolTest, CheckSaysWhenTheCountRanPastTheRecords) {
  OpenApplication();
  AddNames({"b", "a", "c"});
  XDBCLOSE(db_);
  db_ = 0;
  std::string table = ReadFile("Application.dbf");
  table[4] = 5;
  WriteFile("Application.dbf", table);
  const ToolRun run = Tool("check " + Quoted("Application.dbf") + " " + Quoted("Application.idx"));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Application.dbf: the header counted 2 records past the end of the file"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(ReadFile("Application.dbf")[4], 3);
  EXPECT_EQ(Tool("dump " + Quoted("Application.dbf")).out.substr(0, 2), "b|");
}

TEST_F(ToolTest, ReindexWaitsForTheLockAndRebuildsFromTheTableAsItIsLeft) {
#ifdef _WIN32
  GTEST_SKIP() << "which process waits for a lock is read from /proc/locks, which Windows lacks";
#else
  // This handle holds the table's lock, as a running program's save does; its changes leave the
  // index behind, so only a rebuild from the table as finally left makes the check pass.
  db_ = XDBOPEN(Path("Application.dbf"), 0);
  AddNames({"b"});
  const std::string errFile = Path("stderr.txt");
  const std::string command = std::string(TOVRI_TABLES) + " reindex " + Quoted("Application.dbf") +
                              " " + Quoted("Application.idx") + " 2>'" + errFile + "'";
  FILE* tool = popen(command.c_str(), "r");
  ASSERT_NE(tool, nullptr);
  bool waited = false;
  for (int tries = 0; tries < 20000 && !waited; ++tries) {
    waited = SomeoneWaitsForTheLockOf(Path("Application.dbf"));
    if (!waited)
      usleep(1000);
  }
  EXPECT_TRUE(waited) << "the tool did not wait for the lock";
  AddNames({"a"});  // made while the tool waits: in the index it then builds
  XDBCLOSE(db_);
  db_ = 0;
  const int status = pclose(tool);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(ReadFile("stderr.txt").find("in use by another program"), std::string::npos);
  EXPECT_EQ(Tool("check " + Quoted("Application.dbf") + " " + Quoted("Application.idx")).status, 0);
#endif
}

TEST_F(ToolTest, FaultsAndBadArgumentsGiveTheirExitStatus) {
  WriteFile("lying.dbf", ReadFile("Application.dbf").substr(0, 100));
  struct Row {
    const char* name;
    std::string arguments;
    int status;
  };
  const std::vector<Row> rows{
      {"no command", "", 2},
      {"unknown command", "frobnicate x", 2},
      {"dump without table", "dump", 2},
      {"too many operands", "check a b c", 2},
      {"missing table", "dump " + Quoted("none.dbf"), 2},
      {"missing table for check", "check " + Quoted("none.dbf"), 2},
      {"damaged table for check", "check " + Quoted("lying.dbf"), 1},
      {"damaged table for dump", "dump " + Quoted("lying.dbf"), 2},
      {"missing index for dump", "dump " + Quoted("Application.dbf") + " " + Quoted("none.idx"), 2},
      {"index of another table", "check " + Quoted("Application.dbf") + " " + Quoted("user.idx"),
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ToolRun run = Tool(row.arguments);
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind("tovri-tables: ", 0), 0u) << run.err;
  }
  const ToolRun help = Tool("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* command :
       {"create DIR", "dump TABLE [INDEX]", "reindex TABLE INDEX", "check TABLE [INDEX]"})
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
}

}  // namespace
