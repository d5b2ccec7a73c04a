// The index's entries in memory, held in blocks: inserts and removals at either end of a block,
// splitting a full block and merging small neighbours, each checked for the entries and for the
// blocks they leave; equal keys ordered by record number across blocks; and thousands of random
// changes checked against a plain sorted vector, for the blocks alone and through the index.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "xbase_internal.h"

namespace {

using xdb::IndexEntries;
using Entry = std::pair<std::uint32_t, std::string>;  // record, key

constexpr int kKeyLength = 3;

std::string KeyFor(std::uint32_t record) {
  std::string key = std::to_string(record % 1000);
  key.insert(0, std::size_t(kKeyLength) - key.size(), '0');
  return key;
}

// Every entry of the blocks against the model, and the rules the blocks keep: none empty, none
// over its size, no two neighbours that together fit in half a block.
void ExpectHolds(const IndexEntries& entries, const std::vector<Entry>& model,
                 std::size_t blockEntries) {
  ASSERT_EQ(entries.size(), model.size());
  for (std::size_t i = 0; i < model.size(); ++i) {
    ASSERT_EQ(entries.record(i), model[i].first) << "at " << i;
    ASSERT_EQ(entries.key(i), model[i].second) << "at " << i;
  }
  for (std::size_t i = model.size(); i-- > 0;)  // backwards, as a walk to the first entry reads
    ASSERT_EQ(entries.record(i), model[i].first) << "at " << i << ", read backwards";
  const std::vector<std::size_t> sizes = entries.BlockSizes();
  for (std::size_t b = 0; b < sizes.size(); ++b) {
    ASSERT_GE(sizes[b], 1u) << "block " << b;
    ASSERT_LE(sizes[b], blockEntries) << "block " << b;
    if (b > 0) {
      ASSERT_GT(sizes[b - 1] + sizes[b], blockEntries / 2) << "blocks " << b - 1 << " and " << b;
    }
  }
}

struct Step {
  bool insert;
  std::size_t position;
};

// Removals in runs: each run erases the entry at its position so many times.
std::vector<Step> Erases(std::initializer_list<std::pair<std::size_t, int>> runs) {
  std::vector<Step> steps;
  for (const auto& [position, times] : runs)
    steps.insert(steps.end(), std::size_t(times), Step{false, position});
  return steps;
}

struct BlockCase {
  const char* name;
  std::size_t blockEntries;
  std::uint32_t initial;  // entries added in order, filling each block
  std::vector<Step> steps;
  std::vector<std::size_t> blocksAfter;
};

void PrintTo(const BlockCase& row, std::ostream* out) {
  *out << row.name;
}

class BlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockTest, ChangesKeepTheEntriesAndTheBlocks) {
  const BlockCase& row = GetParam();
  IndexEntries entries(kKeyLength, row.blockEntries);
  std::vector<Entry> model;
  for (std::uint32_t record = 1; record <= row.initial; ++record) {
    entries.PushBack(record, KeyFor(record).data());
    model.push_back({record, KeyFor(record)});
  }
  std::uint32_t next = 500;
  for (const Step& step : row.steps) {
    if (step.insert) {
      entries.Insert(step.position, next, KeyFor(next));
      model.insert(model.begin() + std::ptrdiff_t(step.position), {next, KeyFor(next)});
      ++next;
    } else {
      entries.Erase(step.position);
      model.erase(model.begin() + std::ptrdiff_t(step.position));
    }
  }
  ExpectHolds(entries, model, row.blockEntries);
  EXPECT_EQ(entries.BlockSizes(), row.blocksAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockTest,
    ::testing::Values(
        BlockCase{"filled in order", 4, 9, {}, {4, 4, 1}},
        BlockCase{"insert into an empty list", 4, 0, {{true, 0}}, {1}},
        BlockCase{"insert first into a full block splits it", 4, 8, {{true, 0}}, {3, 2, 4}},
        BlockCase{"insert at a block's first position", 4, 8, {{true, 4}}, {4, 3, 2}},
        BlockCase{"insert before a block's last entry", 4, 8, {{true, 3}}, {2, 3, 4}},
        BlockCase{
            "insert after the last entry splits the last block", 4, 8, {{true, 8}}, {4, 2, 3}},
        BlockCase{"insert into a block with room", 4, 9, {{true, 9}, {true, 8}}, {4, 4, 3}},
        BlockCase{"erase a block's first entry", 4, 8, {{false, 4}}, {4, 3}},
        BlockCase{"erase the last entry", 4, 8, {{false, 7}}, {4, 3}},
        BlockCase{"erase the only entry of a block", 4, 9, {{false, 8}}, {4, 4}},
        BlockCase{"erase the first block's only entry", 4, 9, Erases({{0, 4}}), {4, 1}},
        BlockCase{"small neighbours merge, the next into the one erased from",
                  8,
                  16,
                  Erases({{8, 6}, {0, 6}}),
                  {4}},
        BlockCase{"small neighbours merge, the one erased from into the one before",
                  8,
                  16,
                  Erases({{0, 6}, {2, 6}}),
                  {4}},
        BlockCase{
            "neighbours over half a block stay apart", 8, 16, Erases({{8, 5}, {0, 5}}), {3, 3}},
        BlockCase{"erase everything", 2, 3, Erases({{1, 1}, {0, 2}}), {}},
        BlockCase{"an emptied list takes entries again",
                  2,
                  1,
                  {{false, 0}, {true, 0}, {true, 1}, {true, 0}},
                  {2, 1}}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
          c = '_';
      return name;
    });

// Random inserts and erases at random positions, with lookups in between that jump about and
// walk, against a plain vector, for block sizes from the smallest to the engine's own.
TEST(BlockModelTest, RandomChangesMatchAPlainVector) {
  for (const std::size_t blockEntries : {std::size_t(2), std::size_t(3), std::size_t(8),
                                         std::size_t(64), IndexEntries::kBlockEntries}) {
    SCOPED_TRACE(::testing::Message() << "blocks of " << blockEntries);
    std::mt19937 random{std::uint32_t(blockEntries)};
    IndexEntries entries(kKeyLength, blockEntries);
    std::vector<Entry> model;
    for (int step = 0; step < 6000; ++step) {
      // Grow for a while, then shrink to nothing, then grow again: splits and merges both.
      const bool grow = (step / 1500) % 2 == 0 ? random() % 4 != 0 : random() % 4 == 0;
      if (grow || model.empty()) {
        const std::size_t at = random() % (model.size() + 1);
        const auto record = std::uint32_t(step + 1);
        entries.Insert(at, record, KeyFor(record));
        model.insert(model.begin() + std::ptrdiff_t(at), {record, KeyFor(record)});
      } else {
        const std::size_t at = random() % model.size();
        entries.Erase(at);
        model.erase(model.begin() + std::ptrdiff_t(at));
      }
      if (!model.empty()) {
        const std::size_t at = random() % model.size();
        ASSERT_EQ(entries.record(at), model[at].first) << "step " << step << " at " << at;
      }
      if (step % 97 == 0) {
        ASSERT_NO_FATAL_FAILURE(ExpectHolds(entries, model, blockEntries)) << "step " << step;
      }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectHolds(entries, model, blockEntries));
  }
}

TEST(BlockModelTest, EqualityIgnoresWhereTheBlocksPart) {
  IndexEntries small(kKeyLength, 2);
  IndexEntries large(kKeyLength, 64);
  for (std::uint32_t record = 1; record <= 20; ++record) {
    small.PushBack(record, KeyFor(record).data());
    large.PushBack(record, KeyFor(record).data());
  }
  EXPECT_TRUE(small == large);
  small.Erase(7);
  EXPECT_FALSE(small == large);
  small.Insert(7, 99, KeyFor(8));  // the same key, another record
  EXPECT_FALSE(small == large);
  small.Erase(7);
  small.Insert(7, 8, KeyFor(8));
  EXPECT_TRUE(small == large);
}

// Through the index: entries go where the order puts them, equal keys by record number, also
// when equal keys fill several blocks; removals and moves find their entry among equal keys.
TEST(IndexOrderTest, RandomChangesKeepTheIndexOrder) {
  xdb::KeyRule rule;
  rule.expression = "NAME";
  rule.field = 0;
  rule.keyLength = kKeyLength;
  xdb::Index index("unused.idx", rule);
  std::vector<std::pair<std::string, std::uint32_t>> model;  // key, record: the index order
  std::vector<std::string> keyOf(1, "");                     // by record number
  std::mt19937 random{7};
  // Few keys, so that runs of equal keys span blocks (the engine's blocks hold 512 entries).
  auto randomKey = [&] { return std::string(1, char('a' + random() % 3)) + "  "; };
  for (int step = 0; step < 8000; ++step) {
    const std::uint32_t records = std::uint32_t(keyOf.size() - 1);
    const int choice = int(random() % 10);
    if (choice < 6 || records == 0) {  // a new record, in random record order among equal keys
      keyOf.push_back(randomKey());
      const auto record = std::uint32_t(keyOf.size() - 1);
      index.Insert(record, keyOf[record]);
      model.push_back({keyOf[record], record});
    } else {
      const std::uint32_t record = 1 + std::uint32_t(random() % records);
      if (keyOf[record].empty())
        continue;
      const auto at = std::find(model.begin(), model.end(), std::pair{keyOf[record], record});
      model.erase(at);
      if (choice < 9) {  // a put: the entry moves to its new key
        const std::string key = randomKey();
        index.Replace(record, keyOf[record], key);
        keyOf[record] = key;
        model.push_back({key, record});
      } else {
        index.Remove(record, keyOf[record]);
        keyOf[record].clear();
      }
    }
    if (step % 500 == 0 || step == 7999) {
      std::sort(model.begin(), model.end());
      ASSERT_EQ(index.size(), model.size()) << "step " << step;
      for (std::size_t i = 0; i < model.size(); ++i) {
        ASSERT_EQ(index.keyAt(i), model[i].first) << "step " << step << " at " << i;
        ASSERT_EQ(index.recordAt(i), model[i].second) << "step " << step << " at " << i;
      }
      for (const char* prefix : {"a", "b", "c", "d"}) {
        const auto first =
            std::lower_bound(model.begin(), model.end(), std::pair{std::string(prefix), 0u});
        EXPECT_EQ(index.LowerBound(prefix), std::size_t(first - model.begin())) << prefix;
      }
      const std::uint32_t probe = 1 + std::uint32_t(random() % (keyOf.size() - 1));
      if (!keyOf[probe].empty()) {
        EXPECT_EQ(index.recordAt(index.Find(probe, keyOf[probe])), probe);
      }
    }
  }
  EXPECT_GT(model.size(), 2 * IndexEntries::kBlockEntries);
}

}  // namespace
