// Groups: an append or a put changes the index file in place, writing only the few nodes it
// changes (the same file, a handful of its 512-byte nodes new or rewritten, each first into the
// journal), splitting leaves as they fill; and through a thousand random appends, puts, deletes
// and packs on a three-level index the file always holds exactly the order a rebuild makes. A file
// with inner keys of its own is written whole first; an in-place change syncs the index's data
// alone, once.

#include "os.h"
#include "table_model.h"
#include "xbase_fixture.h"

namespace {

// The file's number on its device (an inode; on Windows the file index); 0 when there is none.
std::uint64_t FileIndex(const std::string& path) {
  OsFileInfo info;
  return OsInfoOfPath(path, true, info) == 0 && info.exists ? info.inode : 0;
}

struct InPlaceCase {
  const char* name;
  std::vector<Change> changes;  // each checked on its own
};

void PrintTo(const InPlaceCase& row, std::ostream* out) {
  *out << row.name;
}

// How many 512-byte nodes differ between two versions of a file (new ones at the end included),
// outside `skipped`.
int NodesChanged(const std::string& before, const std::string& after, JournalSpan skipped = {}) {
  int changed = 0;
  for (std::size_t at = 0; at < std::max(before.size(), after.size()); at += 512)
    changed += (at < skipped.begin || at >= skipped.end) &&
               before.compare(std::min(at, before.size()), 512, after, std::min(at, after.size()),
                              512) != 0;
  return changed;
}

class InPlaceFixture : public XbaseTest {
 protected:
  // A table of `count` records whose index is written whole once (appended without it).
  void Seed(int count) {
    db_ = XDBOPEN(Path("Application.dbf"), 0);
    for (int i = 0; i < count; ++i) {
      const ModelRow row{"seed " + std::to_string(i * 7919 % 10007), false};
      ApplyToModel({Change::kAppend, 0, row.name}, model_);
      ApplyToEngine({Change::kAppend, 0, row.name}, db_);
    }
    XDBCLOSE(db_);
    OpenApplication();
  }

  // Applies each change, checking that it changed the index file in place and only a little.
  void CheckEachChange(const std::vector<Change>& changes) {
    const std::uint64_t inode = Inode();
    for (const Change& change : changes) {
      SCOPED_TRACE(change.name);
      const std::string before = ReadFile("Application.idx");
      ApplyToModel(change, model_);
      ASSERT_EQ(ApplyToEngine(change, db_), kXdbOk);
      const std::string after = ReadFile("Application.idx");
      EXPECT_EQ(Inode(), inode) << "the index file was replaced, not changed";
      // In place: the leaf, or on each level a split reaches its two halves and the right
      // neighbour's link; a new root; the header when the root or the end of the file moves.
      // On this three-level tree that is at most 10 nodes; a put adds the removal's leaf and the
      // node above it. The journal's entry is those nodes and one of its own.
      const bool journalled = JournalOf(before).end != 0;
      const int inPlace = NodesChanged(before, after, JournalOf(after));
      EXPECT_LE(inPlace, change.kind == Change::kPut ? 12 : 10);
      if (journalled) {
        EXPECT_LE(NodesChanged(before, after) - inPlace, inPlace + 1);
      }
      // The index is written with full nodes, so the first insert splits every node on its path;
      // the first change in place adds the journal.
      const JournalSpan journal = JournalOf(after);
      EXPECT_LE(after.size(),
                before.size() + 8 * 512 + (journalled ? 0 : journal.end - journal.begin));
      EXPECT_EQ(IndexTreeFault(after), "");
      const DiskState disk = ReadDisk(Path("Application.dbf"), Path("Application.idx"));
      ASSERT_TRUE(disk.ok) << disk.fault;
      ASSERT_EQ(disk.indexOrder, IndexOrder(model_));
    }
    std::string fault;
    EXPECT_EQ(XdbCheck(db_, index_, fault), kXdbOk) << fault;
  }

  std::uint64_t Inode() const { return FileIndex(Path("Application.idx")); }

  Model model_;
};

class InPlaceTest : public InPlaceFixture, public ::testing::WithParamInterface<InPlaceCase> {};

TEST_P(InPlaceTest, EachChangeWritesOnlyTheNodesItTouches) {
  Seed(2000);  // 118 leaves under 7 inner nodes under the root
  CheckEachChange(GetParam().changes);
}

// Puts that take every name out of a leaf, the first and one in the middle: the empty leaf goes,
// and its neighbours are linked to each other.
TEST_F(InPlaceTest, ALeafEmptiedByPutsLeavesTheTree) {
  Seed(2000);
  const std::vector<int> order = IndexOrder(model_);
  std::vector<Change> changes;
  for (const std::size_t first : {std::size_t(0), std::size_t(17 * 40)})
    for (std::size_t i = first; i < first + 17; ++i)
      changes.push_back({Change::kPut, order[i], "zzz moved " + std::to_string(i)});
  CheckEachChange(changes);
}

std::vector<Change> AppendsOfOneName(const std::string& stem, int count) {
  std::vector<Change> changes;
  for (int i = 0; i < count; ++i)
    changes.push_back({Change::kAppend, 0, stem + std::to_string(100 + i)});
  return changes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InPlaceTest,
    ::testing::Values(InPlaceCase{"one append in the middle", {{Change::kAppend, 0, "seed 5"}}},
                      InPlaceCase{"appends before every other key", AppendsOfOneName("AAA ", 3)},
                      InPlaceCase{"appends after every other key", AppendsOfOneName("zzz ", 3)},
                      InPlaceCase{"forty appends into one leaf split it and its parent",
                                  AppendsOfOneName("seed 5000 ", 40)},
                      InPlaceCase{"puts that move names from one end to the other",
                                  {{Change::kPut, 1, "zzz first"},
                                   {Change::kPut, 2, "AAA second"},
                                   {Change::kPut, 1, "m in between"}}}),
    [](const auto& info) { return CaseName(info.param.name); });

TEST_F(InPlaceTest, AThousandRandomChangesKeepTheFileLevelWithTheTable) {
  Seed(600);
  const std::vector<Change> changes = RandomChanges(17, 1000, model_);
  std::uint64_t inode = Inode();
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "change " << i << ": " << changes[i].kind << " "
                                      << changes[i].record << " " << changes[i].name);
    ApplyToModel(changes[i], model_);
    ASSERT_EQ(ApplyToEngine(changes[i], db_), kXdbOk);
    // Only a pack, which renumbers the records, writes the index whole; every other change
    // finds the file it left fit to be changed in place again.
    if (changes[i].kind == Change::kPack)
      inode = Inode();
    EXPECT_EQ(Inode(), inode);
    ASSERT_EQ(IndexTreeFault(ReadFile("Application.idx")), "");
    const DiskState disk = ReadDisk(Path("Application.dbf"), Path("Application.idx"));
    ASSERT_TRUE(disk.ok) << disk.fault;
    ASSERT_EQ(disk.indexOrder, IndexOrder(model_));
  }
  XDBCLOSE(db_);
  db_ = XDBOPEN(Path("Application.dbf"), kXdbReadOnlyMode);
  index_ = XDBOPENINDEX(Path("Application.idx"), db_);
  std::string fault;
  EXPECT_EQ(XdbCheck(db_, index_, fault), kXdbOk) << fault;
}

// A file whose inner keys are not those its tree implies is never changed in place: the open's
// rebuild writes it whole, so no inner key of the old tree survives a change.
struct ForeignTreeCase {
  const char* name;
  std::size_t at;  // byte changed within the root node
};

void PrintTo(const ForeignTreeCase& row, std::ostream* out) {
  *out << row.name;
}

class ForeignTreeTest : public InPlaceFixture,
                        public ::testing::WithParamInterface<ForeignTreeCase> {};

TEST_P(ForeignTreeTest, IsWrittenWholeBeforeAChangeInPlace) {
  Seed(300);  // 18 leaves under two inner nodes under the root
  XDBCLOSE(db_);
  std::string file = ReadFile("Application.idx");
  const auto* root = reinterpret_cast<const unsigned char*>(file.data());
  const std::size_t rootAt = root[0] | root[1] << 8 | root[2] << 16 | std::size_t(root[3]) << 24;
  file[rootAt + GetParam().at] = '\x01';
  WriteFile("Application.idx", file);
  const std::uint64_t inode = Inode();
  OpenApplication();
  const Change change{Change::kAppend, 0, "seed 77"};
  ASSERT_EQ(ApplyToEngine(change, db_), kXdbOk);
  EXPECT_NE(Inode(), inode) << "the index file was changed in place";
  EXPECT_EQ(IndexTreeFault(ReadFile("Application.idx")), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignTreeTest,
    ::testing::Values(ForeignTreeCase{"a first inner key that is not its child's last", 12},
                      ForeignTreeCase{"a last inner key that is not its child's last", 12 + 29}),
    [](const auto& info) { return CaseName(info.param.name); });

// Which syncs an in-place change makes: the index's data alone (fdatasync), through the seam's
// fdatasync, or through its fsync when a seam names none; and the table's, which come first (the
// record before the count that takes it in, and the count before the call answers).
struct SyncCount {
  int fsyncs = 0, fdatasyncs = 0;            // of the index
  int tableFsyncs = 0, tableFdatasyncs = 0;  // of the table
};
SyncCount syncs;
std::uint64_t tableFile = 0;  // the table's file number, set before the syncs are counted
bool OfTheTable(int fd) {
  OsFileInfo info;
  return OsInfoOfFile(fd, info) == 0 && info.inode == tableFile;
}
int CountedFsync(int fd) {
  ++(OfTheTable(fd) ? syncs.tableFsyncs : syncs.fsyncs);
  return XdbRealFileOps().fsync(fd);
}
int CountedFdatasync(int fd) {
  ++(OfTheTable(fd) ? syncs.tableFdatasyncs : syncs.fdatasyncs);
  return XdbRealFileOps().fdatasync(fd);
}

struct SyncCase {
  const char* name;
  Change change;
  bool seamHasFdatasync;
  int fsyncs, fdatasyncs;
  int tableSyncs;  // through the seam's fdatasync, else its fsync
};

void PrintTo(const SyncCase& row, std::ostream* out) {
  *out << row.name;
}

class SyncTest : public InPlaceFixture, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(SyncTest, AnInPlaceChangeSyncsTheIndexDataOnce) {
  const SyncCase& row = GetParam();
  Seed(300);
  const XdbFileOps& real = XdbRealFileOps();
  const XdbFileOps counted{real.pwrite, CountedFsync, real.ftruncate, real.rename,
                           row.seamHasFdatasync ? CountedFdatasync : nullptr};
  const std::uint64_t inode = Inode();
  tableFile = FileIndex(Path("Application.dbf"));
  syncs = SyncCount{};
  XdbSetFileOps(&counted);
  const int error = ApplyToEngine(row.change, db_);
  XdbSetFileOps(nullptr);
  ASSERT_EQ(error, kXdbOk);
  EXPECT_EQ(Inode(), inode) << "the index file was replaced, not changed";
  EXPECT_EQ(syncs.fsyncs, row.fsyncs);
  EXPECT_EQ(syncs.fdatasyncs, row.fdatasyncs);
  EXPECT_EQ(row.seamHasFdatasync ? syncs.tableFdatasyncs : syncs.tableFsyncs, row.tableSyncs);
  EXPECT_EQ(row.seamHasFdatasync ? syncs.tableFsyncs : syncs.tableFdatasyncs, 0);
  ApplyToModel(row.change, model_);
  const DiskState disk = ReadDisk(Path("Application.dbf"), Path("Application.idx"));
  ASSERT_TRUE(disk.ok) << disk.fault;
  EXPECT_EQ(disk.indexOrder, IndexOrder(model_));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncTest,
    ::testing::Values(
        SyncCase{"append", {Change::kAppend, 0, "seed 77"}, true, 0, 1, 2},
        SyncCase{"put", {Change::kPut, 3, "zzz moved"}, true, 0, 1, 1},
        SyncCase{"append, seam without fdatasync", {Change::kAppend, 0, "seed 77"}, false, 1, 0, 2},
        SyncCase{"put, seam without fdatasync", {Change::kPut, 3, "zzz moved"}, false, 1, 0, 1}),
    [](const auto& info) { return CaseName(info.param.name); });

}  // namespace
