// Groups: the index file's journal, read back by the next open. Two puts into one leaf are made,
// then the file is set back as a crash would leave it (some of the last change's nodes, or of
// both changes', not yet in their places; the last entry torn while it was written) or named
// wrongly (the journal where none can be): the open shows the tree of the last change whose entry
// is whole, applying the two entries in their order, never a torn entry; and the program's open (a
// rebuild) leaves a tree that is whole and level without its journal.

#include "table_model.h"
#include "xbase_fixture.h"

namespace {

struct JournalCase {
  const char* name;
  int nodesBackTo;     // the nodes outside the journal as after this many of the two puts; -1: kept
  bool firstNodeKept;  // the first node the last put changed stays as it wrote it
  bool lastEntryTorn;  // a byte of the last put's journal entry changed
  bool namedOffGrid;   // the header names the journal one byte off its place
  int shows;           // the open shows the index after this many of the two puts
};

void PrintTo(const JournalCase& row, std::ostream* out) {
  *out << row.name;
}

class JournalTest : public XbaseTest, public ::testing::WithParamInterface<JournalCase> {
 protected:
  // 300 records (a three-level index written whole), a put that names the journal, then the two
  // puts; the index file before and after each of the two.
  void MakeTwoPuts() {
    db_ = XDBOPEN(Path("Application.dbf"), 0);
    for (int i = 0; i < 300; ++i) {
      const std::string name = "seed " + std::to_string(i * 7 % 300);
      ApplyToModel({Change::kAppend, 0, name}, states_[0]);
      ApplyToEngine({Change::kAppend, 0, name}, db_);
    }
    XDBCLOSE(db_);
    OpenApplication();
    const Change namesTheJournal{Change::kPut, 7, "warm up"};
    ApplyToModel(namesTheJournal, states_[0]);
    ASSERT_EQ(ApplyToEngine(namesTheJournal, db_), kXdbOk);
    files_.push_back(ReadFile("Application.idx"));
    const Change puts[] = {{Change::kPut, 3, "seed 150 a"}, {Change::kPut, 5, "seed 150 b"}};
    for (int n = 0; n < 2; ++n) {
      states_[n + 1] = states_[n];
      ApplyToModel(puts[n], states_[n + 1]);
      ASSERT_EQ(ApplyToEngine(puts[n], db_), kXdbOk);
      files_.push_back(ReadFile("Application.idx"));
    }
    XDBCLOSE(db_);
    db_ = 0;
  }

  // The last file with the nodes outside the journal as in `back`, but for the first node that
  // differs from `back` when `keepFirst`.
  std::string SetBack(const std::string& back, bool keepFirst) const {
    std::string file = files_.back();
    const JournalSpan journal = JournalOf(file);
    bool kept = !keepFirst;
    for (std::size_t at = 0; at + 512 <= std::min(file.size(), back.size()); at += 512) {
      if ((at >= journal.begin && at < journal.end) || file.compare(at, 512, back, at, 512) == 0)
        continue;
      if (!kept && at != 0) {
        kept = true;
        continue;
      }
      file.replace(at, 512, back, at, 512);
    }
    return file;
  }

  Model states_[3];
  std::vector<std::string> files_;
};

// The slot holding the entry with the higher sequence number.
std::size_t LastEntryAt(const std::string& file) {
  const JournalSpan journal = JournalOf(file);
  std::size_t best = journal.begin;
  std::uint64_t bestSequence = 0;
  for (const std::size_t slot : {journal.begin, journal.begin + journal.slotBytes()}) {
    std::uint64_t sequence = 0;
    for (int i = 7; i >= 0; --i)
      sequence = sequence << 8 | static_cast<unsigned char>(file[slot + 8 + std::size_t(i)]);
    if (file.compare(slot, 8, "TOVRIJNL") == 0 && sequence > bestSequence) {
      best = slot;
      bestSequence = sequence;
    }
  }
  return best;
}

TEST_P(JournalTest, TheOpenShowsTheLastChangeWhoseEntryIsWhole) {
  const JournalCase& row = GetParam();
  MakeTwoPuts();
  ASSERT_EQ(files_.size(), 3u);
  ASSERT_NE(JournalOf(files_.back()).end, 0u) << "the puts were not made in place";
  std::string file = row.nodesBackTo < 0
                         ? files_.back()
                         : SetBack(files_[std::size_t(row.nodesBackTo)], row.firstNodeKept);
  if (row.lastEntryTorn)
    file[LastEntryAt(file) + 512 + 2] ^= 0x01;  // the count of its first node
  if (row.namedOffGrid)
    file[508] = static_cast<char>(file[508] + 1);
  WriteFile("Application.idx", file);

  const DiskState disk = ReadDisk(Path("Application.dbf"), Path("Application.idx"));
  ASSERT_EQ(disk.fault.find("index does not open"), std::string::npos) << disk.fault;
  EXPECT_EQ(disk.indexOrder, IndexOrder(states_[row.shows]));

  OpenApplication();  // as the program opens it: with a rebuild
  XDBCLOSE(db_);
  db_ = 0;
  const std::string after = ReadFile("Application.idx");
  EXPECT_EQ(IndexTreeFault(after), "");
  EXPECT_EQ(TreeOrder(after), IndexOrder(states_[2]));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JournalTest,
    ::testing::Values(
        JournalCase{"both puts whole", -1, false, false, false, 2},
        JournalCase{"the last put's nodes not yet in place", 1, false, false, false, 2},
        JournalCase{"the last put's first node in place, the rest not", 1, true, false, false, 2},
        JournalCase{"both puts' nodes not yet in place: their entries in order", 0, false, false,
                    false, 2},
        JournalCase{"the last put's entry torn before its nodes went in place", 1, false, true,
                    false, 1},
        JournalCase{"the last put's entry torn, neither put's nodes in place", 0, false, true,
                    false, 1},
        JournalCase{"a journal named off its place", 1, false, false, true, 1}),
    [](const auto& info) { return CaseName(info.param.name); });

}  // namespace
