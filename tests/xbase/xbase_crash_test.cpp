// Groups: a writer process killed (SIGKILL) before each of its file calls in turn, and at random
// moments, while it appends, puts, deletes and packs: afterwards the table opens, tovri-tables
// check passes, the table holds every change made before the one in flight (and that one whole
// or not at all), the index is that of the same or the previous state, and a rebuild levels it
// and leaves a tree that is whole without its journal.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "table_model.h"
#include "xbase_fixture.h"

namespace {

int seamCallsLeft = -1;  // in the writer: kill itself before this many more file calls

void DieIfDue() {
  if (seamCallsLeft >= 0 && seamCallsLeft-- == 0)
    raise(SIGKILL);
}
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

  // Starts the writer; it reports each finished change with one byte on the pipe.
  pid_t StartWriter(int killBeforeCall, int& reports) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(ends[0]);
      seamCallsLeft = killBeforeCall;
      XdbSetFileOps(&kDyingOps);
      const DatabaseHandle table = XDBOPEN(Path("Application.dbf"), 0);
      XDBOPENINDEX(Path("Application.idx"), table);
      for (const Change& change : changes_) {
        if (ApplyToEngine(change, table) != kXdbOk)
          _exit(3);
        if (write(ends[1], "+", 1) != 1)
          _exit(4);
      }
      _exit(0);
    }
    close(ends[1]);
    reports = ends[0];
    return child;
  }

  // Waits for the killed writer; answers how many changes it reported finished.
  int Finish(pid_t child, int reports) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    int finished = 0;
    char bytes[64];
    for (ssize_t got; (got = read(reports, bytes, sizeof bytes)) > 0;)
      finished += int(got);
    close(reports);
    return finished;
  }

  int Tool(const std::string& arguments) {
    const std::string command = std::string(TOVRI_TABLES) + " " + arguments + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    const std::string table = std::string("'") + Path("Application.dbf") + "'";
    const std::string index = std::string("'") + Path("Application.idx") + "'";
    EXPECT_EQ(Tool("check " + table), 0);
    EXPECT_EQ(Tool("reindex " + table + " " + index), 0);
    EXPECT_EQ(Tool("check " + table + " " + index), 0);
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
    int reports = -1;
    const pid_t child = StartWriter(n, reports);
    const int finished = Finish(child, reports);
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
  int reports = -1;
  const auto begun = std::chrono::steady_clock::now();
  const pid_t first = StartWriter(-1, reports);
  ASSERT_EQ(Finish(first, reports), int(changes_.size()));
  const auto whole = std::chrono::steady_clock::now() - begun;
  std::mt19937 random(7);
  for (int run = 0; run < 150; ++run) {
    SCOPED_TRACE(::testing::Message() << "run " << run);
    FreshTables();
    const auto delay = whole * (random() % 1000) / 1000;
    const pid_t child = StartWriter(-1, reports);
    std::this_thread::sleep_for(delay);
    kill(child, SIGKILL);
    Verify(Finish(child, reports));
    if (HasFatalFailure())
      return;
  }
}

INSTANTIATE_TEST_SUITE_P(Records, CrashTest, ::testing::Values(12, 300),
                         [](const auto& info) { return std::to_string(info.param) + "records"; });

}  // namespace
