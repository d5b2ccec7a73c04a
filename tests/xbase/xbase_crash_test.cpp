// Groups: a writer process killed (SIGKILL; on Windows TerminateProcess) before each of its file
// calls in turn, and at random moments, while it appends, puts, deletes and packs: afterwards the
// table opens, tovri-tables check passes, the table holds every change made before the one in
// flight (and that one whole or not at all), the index is that of the same or the previous state,
// and a rebuild levels it and leaves a tree that is whole without its journal.

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <signal.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "helpers.h"
#include "table_model.h"
#include "xbase_fixture.h"

namespace {

int seamCallsLeft = -1;    // in the writer: kill itself before this many more file calls
std::mutex seamCallsLock;  // a pack writes its indexes on threads of their own

void DieIfDue() {
  const std::lock_guard<std::mutex> serialized(seamCallsLock);
  if (seamCallsLeft >= 0 && seamCallsLeft-- == 0) {
#ifdef _WIN32
    ::TerminateProcess(::GetCurrentProcess(), kKilledExitStatus);
#else
    raise(SIGKILL);
#endif
  }
}

// The writer is this program started again for the current case; the environment names the
// file call to die before (-1: none) and the folder, and the writer appends a byte to the
// reports file after each finished change.
constexpr const char* kWriterVariable = "TOVRI_CRASH_TEST_WRITER";
constexpr const char* kFolderVariable = "TOVRI_CRASH_TEST_FOLDER";
long DyingPwrite(int fd, const void* data, std::size_t size, std::int64_t offset) {
  DieIfDue();
  return XdbRealFileOps().pwrite(fd, data, size, offset);
}
int DyingFsync(int fd) {
  DieIfDue();
  return XdbRealFileOps().fsync(fd);
}
int DyingFtruncate(int fd, std::int64_t size) {
  DieIfDue();
  return XdbRealFileOps().ftruncate(fd, size);
}
int DyingRename(const char* from, const char* to) {
  DieIfDue();
  return XdbRealFileOps().rename(from, to);
}
const XdbFileOps kDyingOps{DyingPwrite, DyingFsync, DyingFtruncate, DyingRename};

// The parameter: how many records the table starts with. 12 fit one leaf; 300 make a
// three-level index, written whole with full nodes, so that the first changes split every node
// on their paths.
class CrashTest : public XbaseTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    XbaseTest::SetUp();
    const int seeds = GetParam();
    for (int i = 0; i < seeds; ++i)
      start_.push_back({std::string("seed ") + std::to_string(i * 7 % seeds), false});
    changes_ = RandomChanges(2024, 30, start_);
    if (const char* writer = std::getenv(kWriterVariable))
      BeWriter(std::atoi(writer), std::getenv(kFolderVariable));  // this program is the writer
  }

  void FreshTables() {
    ASSERT_EQ(XdbCreateDataSet(folder_.string()), kXdbOk);
    const bool wholeIndex = start_.size() > 100;
    if (wholeIndex)
      db_ = XDBOPEN(Path("Application.dbf"), 0);
    else
      OpenApplication();
    for (const ModelRow& row : start_)
      ApplyToEngine({Change::kAppend, 0, row.name}, db_);
    XDBCLOSE(db_);
    db_ = 0;
    if (wholeIndex) {
      OpenApplication();
      XDBCLOSE(db_);
      db_ = 0;
    }
  }

  // In the writer: makes the changes, reporting each, and exits; a kill may end it first.
  void BeWriter(int killBeforeCall, const std::string& folder) {
    std::FILE* reports = std::fopen((folder + "-reports").c_str(), "ab");
    seamCallsLeft = killBeforeCall;
    XdbSetFileOps(&kDyingOps);
    const DatabaseHandle table = XDBOPEN(folder + "/Application.dbf", 0);
    XDBOPENINDEX(folder + "/Application.idx", table);
    for (const Change& change : changes_) {
      if (ApplyToEngine(change, table) != kXdbOk)
        std::_Exit(3);
      if (std::fputc('+', reports) == EOF || std::fflush(reports) != 0)
        std::_Exit(4);
    }
    std::_Exit(0);
  }

  // Starts the writer, with an empty reports file.
  StartedChild StartWriter(int killBeforeCall) {
    std::FILE* reports = std::fopen(ReportsFile().c_str(), "wb");
    EXPECT_NE(reports, nullptr);
    std::fclose(reports);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    ChildOptions options;
    options.argv = {ThisProgram(), "--gtest_brief=1",
                    std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
    options.setEnv[kWriterVariable] = std::to_string(killBeforeCall);
    options.setEnv[kFolderVariable] = folder_.string();
    return StartChild(options);
  }

  std::string ReportsFile() const { return folder_.string() + "-reports"; }

  // Waits for the killed writer; answers how many changes it reported finished.
  int Finish(const StartedChild& child) {
    const ChildResult result = WaitChild(child);
    EXPECT_TRUE(result.exitStatus == kKilledExitStatus || result.exitStatus == 0)
        << result.exitStatus << result.out << result.err;
    std::error_code failure;
    const auto finished = std::filesystem::file_size(ReportsFile(), failure);
    std::filesystem::remove(ReportsFile(), failure);
    return int(finished);
  }

  int Tool(const std::vector<std::string>& arguments) {
    ChildOptions options;
    options.argv = {TOVRI_TABLES};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    return RunChild(options).exitStatus;
  }

  // The files after `finished` reported changes: that state, or the next one.
  void Verify(int finished) {
    Model before = start_;
    for (int i = 0; i < finished; ++i)
      ApplyToModel(changes_[std::size_t(i)], before);
    Model after = before;
    if (finished < int(changes_.size()))
      ApplyToModel(changes_[std::size_t(finished)], after);
    const DiskState disk = ReadDisk(Path("Application.dbf"), Path("Application.idx"));
    ASSERT_TRUE(disk.ok) << disk.fault;
    const bool old = disk.rows == Rows(before);
    ASSERT_TRUE(old || disk.rows == Rows(after)) << "after " << finished << " changes";
    if (old)
      EXPECT_EQ(disk.indexOrder, IndexOrder(before));
    else
      EXPECT_TRUE(disk.indexOrder == IndexOrder(after) || disk.indexOrder == IndexOrder(before));
    const std::string table = Path("Application.dbf"), index = Path("Application.idx");
    EXPECT_EQ(Tool({"check", table}), 0);
    EXPECT_EQ(Tool({"reindex", table, index}), 0);
    EXPECT_EQ(Tool({"check", table, index}), 0);
    const std::vector<int> level =
        disk.rows == Rows(before) ? IndexOrder(before) : IndexOrder(after);
    EXPECT_EQ(ReadDisk(Path("Application.dbf"), Path("Application.idx")).indexOrder, level);
    // After a rebuild the tree alone is whole, for readers that know nothing of the journal.
    const std::string rebuilt = ReadFile("Application.idx");
    EXPECT_EQ(IndexTreeFault(rebuilt), "");
    EXPECT_EQ(TreeOrder(rebuilt), level);
  }

  Model start_;
  std::vector<Change> changes_;
};

TEST_P(CrashTest, KilledBeforeEachFileCall) {
  int calls = 0;
  for (int n = 0;; ++n, ++calls) {
    SCOPED_TRACE(::testing::Message() << "killed before file call " << n);
    FreshTables();
    const int finished = Finish(StartWriter(n));
    Verify(finished);
    if (finished == int(changes_.size()))
      break;  // the writer outran the kill: all calls seen
    if (HasFatalFailure())
      return;
  }
  // Every change but a delete (a mark in memory) makes at least four file calls.
  const auto deletes = std::count_if(changes_.begin(), changes_.end(), [](const Change& change) {
    return change.kind == Change::kDelete;
  });
  EXPECT_GT(calls, 4 * (int(changes_.size()) - int(deletes)));
}

TEST_P(CrashTest, KilledAtRandomMoments) {
  FreshTables();
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_EQ(Finish(StartWriter(-1)), int(changes_.size()));
  const auto whole = std::chrono::steady_clock::now() - begun;
  std::mt19937 random(7);
  for (int run = 0; run < 150; ++run) {
    SCOPED_TRACE(::testing::Message() << "run " << run);
    FreshTables();
    const auto delay = whole * (random() % 1000) / 1000;
    const StartedChild child = StartWriter(-1);
    std::this_thread::sleep_for(delay);
    KillChild(child);
    Verify(Finish(child));
    if (HasFatalFailure())
      return;
  }
}

INSTANTIATE_TEST_SUITE_P(Records, CrashTest, ::testing::Values(12, 300),
                         [](const auto& info) { return std::to_string(info.param) + "records"; });

}  // namespace
