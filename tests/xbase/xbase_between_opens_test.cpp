// Groups: a table and its index kept in memory between a close and the next open are never seen
// stale. Another process changes, appends to, truncates, replaces or rewrites (same size) the
// table, or replaces its index, between two opens; the second open shows the files as they are.

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "helpers.h"
#include "os.h"
#include "xbase_fixture.h"

namespace {

// What another process does to the closed files of the test's working folder.
using Action = std::function<void(const std::string& folder)>;

struct BetweenOpensCase {
  const char* name;
  Action action;
  std::vector<std::string> walkAfter;  // index order at the next open
};

void PrintTo(const BetweenOpensCase& row, std::ostream* out) {
  *out << row.name;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of APPNAME in record n (from 1) of a table file.
std::size_t NameOffset(const std::string& table, int record) {
  return FlagOffset(table, record) + 1;
}

void SetName(std::string& table, int record, const std::string& name) {
  std::string field = name;
  field.resize(kAppNameWidth, ' ');
  table.replace(NameOffset(table, record), field.size(), field);
}

void SetCount(std::string& table, std::uint32_t count) {
  for (int i = 0; i < 4; ++i)
    table[std::size_t(4 + i)] = static_cast<char>((count >> (8 * i)) & 0xFF);
}

// Writes bytes over a file in place (same inode), as an editor that saves in place does.
void OverwriteInPlace(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out.write(bytes.data(), std::streamsize(bytes.size())).flush()) << path;
}

// A new file renamed over the old name (a new inode), as a copy tool does.
void ReplaceByRename(const std::string& path, const std::string& bytes) {
  const std::string fresh = path + ".other";
  OverwriteInPlace(fresh, bytes);
  ASSERT_EQ(OsReplace(fresh, path), 0);
}

OsFileInfo InfoOf(const std::string& path) {
  OsFileInfo info;
  EXPECT_EQ(OsInfoOfPath(path, true, info), 0);
  EXPECT_TRUE(info.exists) << path;
  return info;
}

// Sets a file's modification time back to what it was before the other process wrote it.
void RestoreModificationTime(const std::string& path, const OsFileInfo& before) {
  int fd = -1;
  ASSERT_EQ(OsOpen(path, kOsWrite, fd), 0);
  EXPECT_EQ(OsSetModified(fd, before.modifiedNs), 0);
  OsClose(fd);
}

// The folder the other process works in, when this program was started as that process.
constexpr const char* kOtherProcessFolder = "TOVRI_OTHER_PROCESS_FOLDER";

class BetweenOpensTest : public XbaseTest, public ::testing::WithParamInterface<BetweenOpensCase> {
 public:
  // Runs the action in a child process, as another program would: a fork on POSIX systems; on
  // Windows this program started again for this one case, which then does the action alone.
  void InAnotherProcess(const Action& action) {
#ifdef _WIN32
    (void)action;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    ChildOptions options;
    options.argv = {ThisProgram(),
                    std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
    options.setEnv[kOtherProcessFolder] = folder_.string();
    const ChildResult child = RunChild(options);
    ASSERT_EQ(child.exitStatus, 0) << "the other process failed: " << child.out << child.err;
#else
    const pid_t child = ::fork();
    if (child == 0) {
      action(folder_.string());
      ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process failed";
#endif
  }
};

TEST_P(BetweenOpensTest, TheNextOpenSeesWhatAnotherProcessDidToTheFiles) {
  const BetweenOpensCase& row = GetParam();
  if (const char* folder = std::getenv(kOtherProcessFolder)) {
    row.action(folder);  // this program is the other process
    return;
  }
  OpenApplication();
  AddNames({"delta", "bravo", "echo"});
  Reopen();  // this open may take the files from memory: nothing changed since the close
  ASSERT_EQ(WalkForward(), (std::vector<std::string>{"bravo", "delta", "echo"}));
  XDBCLOSE(db_);
  db_ = 0;

  InAnotherProcess(row.action);

  OpenApplication();
  EXPECT_EQ(WalkForward(), row.walkAfter);
  EXPECT_EQ(XDBRECORDCOUNT(db_), int(row.walkAfter.size()));
  std::string fault;
  EXPECT_EQ(XdbCheck(db_, index_, fault), kXdbOk) << fault;
}

const Action kRenameInPlaceSameSize = [](const std::string& folder) {
  std::string table = ReadBytes(folder + "/Application.dbf");
  SetName(table, 2, "alpha");
  OverwriteInPlace(folder + "/Application.dbf", table);
};

INSTANTIATE_TEST_SUITE_P(
    Cases, BetweenOpensTest,
    ::testing::Values(
        BetweenOpensCase{"a record changed in place, same size",
                         kRenameInPlaceSameSize,
                         {"alpha", "delta", "echo"}},
        BetweenOpensCase{"same size, modification time set back: the change time tells",
                         [](const std::string& folder) {
                           const OsFileInfo before = InfoOf(folder + "/Application.dbf");
                           kRenameInPlaceSameSize(folder);
                           RestoreModificationTime(folder + "/Application.dbf", before);
                         },
                         {"alpha", "delta", "echo"}},
        BetweenOpensCase{"a record appended by another writer of ours",
                         [](const std::string& folder) {
                           const DatabaseHandle table = XDBOPEN(folder + "/Application.dbf", 0);
                           XDBCLEARBUFFER(table);
                           XDBASSIGNFIELD(table, "", 1, "charlie");
                           XDBADDRECORD(table);
                           ASSERT_EQ(XDBERROR(), kXdbOk);
                           XDBCLOSE(table);
                         },
                         {"bravo", "charlie", "delta", "echo"}},
        BetweenOpensCase{"truncated to two records",
                         [](const std::string& folder) {
                           std::string table = ReadBytes(folder + "/Application.dbf");
                           SetCount(table, 2);
                           table.resize(NameOffset(table, 3) - 1);
                           table.push_back('\x1A');
                           OverwriteInPlace(folder + "/Application.dbf", table);
                         },
                         {"bravo", "delta"}},
        BetweenOpensCase{"replaced by another file of the same size and time",
                         [](const std::string& folder) {
                           const OsFileInfo before = InfoOf(folder + "/Application.dbf");
                           std::string table = ReadBytes(folder + "/Application.dbf");
                           SetName(table, 1, "foxtrot");
                           ReplaceByRename(folder + "/Application.dbf", table);
                           RestoreModificationTime(folder + "/Application.dbf", before);
                         },
                         {"bravo", "echo", "foxtrot"}},
        BetweenOpensCase{"the index replaced by one of an earlier state",
                         [](const std::string& folder) {
                           const std::string index = ReadBytes(folder + "/Application.idx");
                           const DatabaseHandle table = XDBOPEN(folder + "/Application.dbf", 0);
                           XDBCLEARBUFFER(table);  // appended without the index: it lags
                           XDBASSIGNFIELD(table, "", 1, "charlie");
                           XDBADDRECORD(table);
                           XDBCLOSE(table);
                           ReplaceByRename(folder + "/Application.idx", index);
                         },
                         {"bravo", "charlie", "delta", "echo"}}),
    [](const auto& info) { return CaseName(info.param.name); });

// Without a change in between, the next open answers as the last close left the table.
TEST_F(XbaseTest, AnUnchangedTableReopensAsItWasClosed) {
  OpenApplication();
  AddNames({"kilo", "alpha"});
  for (int open = 0; open < 3; ++open) {
    SCOPED_TRACE(open);
    Reopen();
    EXPECT_EQ(WalkForward(), (std::vector<std::string>{"alpha", "kilo"}));
    EXPECT_EQ(FileOrder(), (std::vector<std::string>{"kilo", "alpha"}));
  }
}

}  // namespace
