#pragma once
// An index's entries in index order, held in memory in blocks, so that an insert or a removal
// moves the entries of one block instead of every entry after it: O(log n + block size).
//
// Blocks are never empty and hold at most blockEntries entries; a full block that gains an entry
// splits into two halves, and two neighbouring blocks that together hold no more than half a
// block are merged, so there are never more than 4 n / blockEntries + 1 blocks. Entries are
// addressed by their position in index order; reading positions one after the other (a walk, a
// write of consecutive nodes) finds each entry in constant time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xdb {

class IndexEntries {
 public:
  static constexpr std::size_t kBlockEntries = 512;

  IndexEntries() = default;
  explicit IndexEntries(int keyLength, std::size_t blockEntries = kBlockEntries);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // position < size().
  std::uint32_t record(std::size_t position) const;
  std::string_view key(std::size_t position) const;  // keyLength bytes, valid until a change

  // Calls visit(record, key) for every entry in order, faster than reading each position.
  template <class Visit>
  void ForEach(Visit visit) const {
    for (const Block& block : blocks_)
      for (std::size_t i = 0; i < block.records.size(); ++i)
        visit(block.records[i], std::string_view(block.keys).substr(i * keyLength_, keyLength_));
  }

  // Adds an entry after the last one (building in index order); key holds keyLength bytes.
  void PushBack(std::uint32_t record, const char* key);
  // Places an entry at position (0 to size()), ahead of the one that stood there.
  void Insert(std::size_t position, std::uint32_t record, std::string_view key);
  void Erase(std::size_t position);  // position < size()

  // The same entries in the same order, wherever the blocks part.
  bool operator==(const IndexEntries& other) const;
  // How many entries each block holds, first to last (for the tests of the blocks' rules).
  std::vector<std::size_t> BlockSizes() const;

 private:
  struct Block {
    std::vector<std::uint32_t> records;
    std::string keys;  // records.size() * keyLength bytes
  };
  struct Spot {
    std::size_t block, offset;
  };
  Spot Locate(std::size_t position) const;
  Block NewBlock() const;
  void SplitBlock(std::size_t block);
  void MergeIfSmall(std::size_t block);  // block and the next, when together at most half full
  void Recount(std::size_t fromBlock);   // the starts of the blocks from fromBlock on

  std::size_t keyLength_ = 0;
  std::size_t blockEntries_ = kBlockEntries;
  std::size_t size_ = 0;
  std::vector<Block> blocks_;
  std::vector<std::size_t> starts_;    // by block: the position of its first entry
  mutable std::size_t lastBlock_ = 0;  // the block the last lookup found: the next one looks there
};

}  // namespace xdb
