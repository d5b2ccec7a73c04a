// Groups: every write, sync, truncation and rename of append, put, delete, pack and rebuild is
// failed in turn (and every write also cut short) through the file seam: the call's error says
// what the disk holds (kXdbWriteFailed: the old table; kXdbIndexNotWritten: the new table with
// the old index; no error: the new table and index), memory follows the disk, and the same change
// made again succeeds; a pack that fails after a delete, then a later delete and pack, removes
// only the later record.

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>

#include "file_faults.h"
#include "table_model.h"
#include "xbase_fixture.h"

namespace {

// The seam: the n-th call (counting every function) fails; a failing write may first write a third.
struct Faults {
  int callsUntilFault = -1;  // -1: never
  bool cutShort = false;
  bool fired = false;
};
Faults faults;
std::mutex faultsLock;  // a pack writes its indexes on threads of their own

bool FaultNow() {
  const std::lock_guard<std::mutex> serialized(faultsLock);
  if (faults.callsUntilFault < 0)
    return false;
  if (faults.callsUntilFault-- > 0)
    return false;
  faults.fired = true;
  errno = EIO;
  return true;
}
long FaultyPwrite(int fd, const void* data, std::size_t size, std::int64_t offset) {
  if (!FaultNow())
    return XdbRealFileOps().pwrite(fd, data, size, offset);
  if (faults.cutShort && size > 1)
    XdbRealFileOps().pwrite(fd, data, size / 3, offset);
  return -1;
}
int FaultyFsync(int fd) {
  return FaultNow() ? -1 : XdbRealFileOps().fsync(fd);
}
int FaultyFdatasync(int fd) {
  return FaultNow() ? -1 : XdbRealFileOps().fdatasync(fd);
}
int FaultyFtruncate(int fd, std::int64_t size) {
  return FaultNow() ? -1 : XdbRealFileOps().ftruncate(fd, size);
}
int FaultyRename(const char* from, const char* to) {
  return FaultNow() ? -1 : XdbRealFileOps().rename(from, to);
}
const XdbFileOps kFaultyOps{FaultyPwrite, FaultyFsync, FaultyFtruncate, FaultyRename,
                            FaultyFdatasync};

struct FaultCase {
  const char* name;
  std::vector<Change> before;  // applied without faults
  Change change;               // applied with the n-th seam call failing, n = 0, 1, ...
  int seeds = 0;               // records added first without the index, which is then written whole
};

void PrintTo(const FaultCase& fault, std::ostream* out) {
  *out << fault.name;
}

class FaultTest : public XbaseTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, EveryFailedFileCallLeavesTheOldOrTheNewTable) {
  const FaultCase& fault = GetParam();
  for (const bool cutShort : {false, true}) {
    for (int n = 0;; ++n) {
      SCOPED_TRACE(::testing::Message() << "call " << n << (cutShort ? " cut short" : ""));
      std::filesystem::remove_all(folder_);
      std::filesystem::create_directory(folder_);
      ASSERT_EQ(XdbCreateDataSet(folder_.string()), kXdbOk);
      Model model;
      db_ = XDBOPEN(Path("Application.dbf"), 0);
      for (int i = 0; i < fault.seeds; ++i) {
        ApplyToModel({Change::kAppend, 0, "seed " + std::to_string(i * 7 % fault.seeds)}, model);
        ApplyToEngine({Change::kAppend, 0, model.back().name}, db_);
      }
      XDBCLOSE(db_);
      OpenApplication();
      for (const char* name : {"kilo", "Alpha", "echo", "alpha", "Zulu", "\xE9t\xE9"}) {
        ApplyToModel({Change::kAppend, 0, name}, model);
        ApplyToEngine({Change::kAppend, 0, name}, db_);
      }
      for (const Change& change : fault.before) {
        ApplyToModel(change, model);
        ASSERT_EQ(ApplyToEngine(change, db_), kXdbOk);
      }
      Model after = model;
      ApplyToModel(fault.change, after);

      faults = Faults{n, cutShort, false};
      XdbSetFileOps(&kFaultyOps);
      const int error = ApplyToEngine(fault.change, db_);
      XdbSetFileOps(nullptr);
      const DiskState disk = ReadDisk(Path("Application.dbf"), Path("Application.idx"));
      ASSERT_TRUE(disk.ok) << disk.fault;
      const bool old = disk.rows == Rows(model);
      EXPECT_TRUE(old || disk.rows == Rows(after));
      EXPECT_TRUE(disk.indexOrder == IndexOrder(model) || disk.indexOrder == IndexOrder(after));
      EXPECT_EQ(FileOrder().size(), disk.rows.size());  // memory follows the disk
      ASSERT_TRUE(error == kXdbOk || error == kXdbWriteFailed || error == kXdbIndexNotWritten)
          << error;
      // What the caller is told is what the disk holds, so that it can tell the user the truth.
      EXPECT_EQ(disk.rows, error == kXdbWriteFailed ? Rows(model) : Rows(after)) << error;
      EXPECT_EQ(disk.indexOrder, error == kXdbOk ? IndexOrder(after) : IndexOrder(model)) << error;
      if (!faults.fired) {
        XDBCLOSE(db_);
        db_ = 0;
        break;
      }
      if (old) {  // the same change, made again, goes through
        EXPECT_EQ(ApplyToEngine(fault.change, db_), kXdbOk);
        const DiskState retried = ReadDisk(Path("Application.dbf"), Path("Application.idx"));
        EXPECT_EQ(retried.rows, Rows(after));
        EXPECT_EQ(retried.indexOrder, IndexOrder(after));
      }
      XDBCLOSE(db_);
      db_ = 0;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FaultTest,
    ::testing::Values(
        FaultCase{"Append", {}, {Change::kAppend, 0, "bravo"}},
        FaultCase{"Put", {}, {Change::kPut, 2, "yankee"}},
        FaultCase{"Delete", {}, {Change::kDelete, 3, ""}},
        FaultCase{
            "Pack", {{Change::kDelete, 1, ""}, {Change::kDelete, 4, ""}}, {Change::kPack, 0, ""}},
        // A three-level index whose full nodes all split.
        FaultCase{"AppendSplittingEveryLevel", {}, {Change::kAppend, 0, "seed 150 and more"}, 300},
        FaultCase{"PutAcrossThreeLevels",
                  {{Change::kAppend, 0, "seed 151 and more"}},
                  {Change::kPut, 2, "zzz"},
                  300}),
    [](const auto& info) { return std::string(info.param.name); });

// A delete, then a pack whose new table cannot be written, synced or renamed (or a close before
// any pack): the record is still there and no flag on disk is left for the next pack, which
// removes only the record deleted with it. The fault is on the table's files alone: the indexes'
// new files are written on threads of their own meanwhile, in no fixed order with the table's.
struct FailedPackCase {
  const char* name;
  std::optional<FileFault::Kind> failing;  // none: the pack is never made
};

class FailedPackTest : public XbaseTest, public ::testing::WithParamInterface<FailedPackCase> {};

TEST_P(FailedPackTest, ALaterDeleteRemovesOnlyItsOwnRecord) {
  OpenApplication();
  AddNames({"Alpha", "Bravo", "Golf"});
  XDBRESETERROR();
  XDBDELETERECORD(db_, 1);
  if (const auto kind = GetParam().failing) {
    const ScopedFileFault fault(FileFault{*kind, 0, "Application.dbf", EIO});
    XDBPACK(db_);
    EXPECT_TRUE(fault.fired());
    EXPECT_EQ(XDBERROR(), kXdbWriteFailed);
  }
  XDBCLOSE(db_);
  const DiskState failed = ReadDisk(Path("Application.dbf"), Path("Application.idx"));
  EXPECT_EQ(failed.rows,
            (std::vector<std::string>{"Alpha|code-Alpha", "Bravo|code-Bravo", "Golf|code-Golf"}));
  EXPECT_EQ(failed.indexOrder, (std::vector<int>{1, 2, 3}));
  for (const auto& entry : std::filesystem::directory_iterator(folder_))
    EXPECT_EQ(entry.path().filename().string().find(".new"), std::string::npos) << entry.path();

  OpenApplication();
  XDBRESETERROR();
  XDBDELETERECORD(db_, 3);
  XDBPACK(db_);
  EXPECT_EQ(XDBERROR(), kXdbOk);
  XDBCLOSE(db_);
  db_ = 0;
  const DiskState later = ReadDisk(Path("Application.dbf"), Path("Application.idx"));
  EXPECT_EQ(later.rows, (std::vector<std::string>{"Alpha|code-Alpha", "Bravo|code-Bravo"}));
  EXPECT_EQ(later.indexOrder, (std::vector<int>{1, 2}));
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedPackTest,
                         ::testing::Values(FailedPackCase{"PackWriteFails", FileFault::kWrite},
                                           FailedPackCase{"PackSyncFails", FileFault::kSync},
                                           FailedPackCase{"PackRenameFails", FileFault::kRename},
                                           FailedPackCase{"ClosedBeforeThePack", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(XbaseTest, FailedRebuildKeepsTheOldIndexFile) {
  OpenApplication();
  AddNames({"m", "c"});
  XDBCLOSE(db_);
  db_ = XDBOPEN(Path("Application.dbf"), 0);
  AddNames({"a"});  // the index file falls behind
  index_ = XDBOPENINDEX(Path("Application.idx"), db_);
  const std::string before = ReadFile("Application.idx");
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    faults = Faults{n, false, false};
    XdbSetFileOps(&kFaultyOps);
    XDBRESETERROR();
    XDBREINDEX(db_, index_, 0);
    XdbSetFileOps(nullptr);
    EXPECT_EQ(XDBERROR(), kXdbWriteFailed);
    EXPECT_EQ(ReadFile("Application.idx"), before);
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
      EXPECT_EQ(entry.path().filename().string().find(".new"), std::string::npos) << entry.path();
  }
  XDBRESETERROR();
  XDBREINDEX(db_, index_, 0);
  EXPECT_EQ(XDBERROR(), kXdbOk);
  EXPECT_EQ(ReadDisk(Path("Application.dbf"), Path("Application.idx")).indexOrder,
            (std::vector<int>{3, 2, 1}));
}

}  // namespace
