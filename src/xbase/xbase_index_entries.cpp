// The index's entries in blocks (see xbase_index_entries.h).

#include "xbase_index_entries.h"

#include <algorithm>

namespace xdb {

// Keeps index entries in position order across a list of blocks, each pairing an array of record
// numbers with one string of fixed-width keys. starts_ runs parallel to blocks_, and lookups by
// position search it for the block and the offset inside it. Changes edit one block, split or
// merge it if need be, then renew the later starts. Lookups are const yet write lastBlock_, so
// threads must not share one object for them without a lock. At least two entries per block are
// forced so that a split leaves neither half empty.
IndexEntries::IndexEntries(int keyLength, std::size_t blockEntries)
    : keyLength_(std::size_t(keyLength)), blockEntries_(std::max<std::size_t>(2, blockEntries)) {}

IndexEntries::Spot IndexEntries::Locate(std::size_t position) const {
  // A walk reads the positions in order, forwards or back: the block found last, or the one
  // beside it, holds the next position nearly always.
  const std::size_t last = lastBlock_;
  for (const std::size_t b : {last, last + 1, last - 1}) {  // last - 1 wraps past the first
    // The start is compared first, so the unsigned subtraction cannot wrap.
    if (b < blocks_.size() && position >= starts_[b] &&
        position - starts_[b] < blocks_[b].records.size()) {
      lastBlock_ = b;
      return {b, position - starts_[b]};
    }
  }
  // Finds the first block that starts after position and steps back one: with starts 0, 300, 700,
  // position 300 gives index 2, less one, so block 1 at offset 0. This needs strictly rising
  // starts, hence no empty blocks.
  const std::size_t b =
      std::size_t(std::upper_bound(starts_.begin(), starts_.end(), position) - starts_.begin()) - 1;
  lastBlock_ = b;
  return {b, position - starts_[b]};
}

std::uint32_t IndexEntries::record(std::size_t position) const {
  const Spot at = Locate(position);
  return blocks_[at.block].records[at.offset];
}

std::string_view IndexEntries::key(std::size_t position) const {
  const Spot at = Locate(position);
  return std::string_view(blocks_[at.block].keys).substr(at.offset * keyLength_, keyLength_);
}

IndexEntries::Block IndexEntries::NewBlock() const {
  Block block;
  block.records.reserve(blockEntries_);
  block.keys.reserve(blockEntries_ * keyLength_);
  return block;
}

void IndexEntries::PushBack(std::uint32_t record, const char* key) {
  if (blocks_.empty() || blocks_.back().records.size() >= blockEntries_) {
    // The old size is the new block's first position, so appending needs no Recount.
    starts_.push_back(size_);
    blocks_.push_back(NewBlock());
  }
  blocks_.back().records.push_back(record);
  blocks_.back().keys.append(key, keyLength_);
  ++size_;
}

// Builds each start on the one before it, so the start of fromBlock - 1 must already be right.
void IndexEntries::Recount(std::size_t fromBlock) {
  for (std::size_t b = fromBlock; b < blocks_.size(); ++b)
    starts_[b] = b == 0 ? 0 : starts_[b - 1] + blocks_[b - 1].records.size();
}

void IndexEntries::SplitBlock(std::size_t block) {
  Block tail = NewBlock();
  Block& head = blocks_[block];
  // An odd count leaves the extra entry in the head: 5 parts into 3 and 2.
  const std::size_t keep = head.records.size() - head.records.size() / 2;
  tail.records.assign(head.records.begin() + std::ptrdiff_t(keep), head.records.end());
  tail.keys.assign(head.keys, keep * keyLength_);
  head.records.resize(keep);
  head.keys.resize(keep * keyLength_);
  const std::size_t start = starts_[block] + keep;
  // This may reallocate blocks_, so head must not be used from here on.
  blocks_.insert(blocks_.begin() + std::ptrdiff_t(block + 1), std::move(tail));
  starts_.insert(starts_.begin() + std::ptrdiff_t(block + 1), start);
}

void IndexEntries::Insert(std::size_t position, std::uint32_t record, std::string_view key) {
  if (blocks_.empty()) {
    blocks_.push_back(NewBlock());
    starts_.push_back(0);
  }
  // A position equal to size_ lies in no block, so it becomes the end of the last one.
  Spot at =
      position < size_ ? Locate(position) : Spot{blocks_.size() - 1, blocks_.back().records.size()};
  if (blocks_[at.block].records.size() >= blockEntries_) {
    SplitBlock(at.block);
    // After a split of 512, offset 300 becomes offset 44 of the new block, while 256 stays as the
    // head's end.
    const std::size_t kept = blocks_[at.block].records.size();
    if (at.offset > kept)
      at = {at.block + 1, at.offset - kept};
  }
  Block& block = blocks_[at.block];
  block.records.insert(block.records.begin() + std::ptrdiff_t(at.offset), record);
  block.keys.insert(at.offset * keyLength_, key.data(), keyLength_);
  ++size_;
  Recount(at.block + 1);
  lastBlock_ = at.block;
}

void IndexEntries::MergeIfSmall(std::size_t block) {
  if (block + 1 >= blocks_.size() ||
      blocks_[block].records.size() + blocks_[block + 1].records.size() > blockEntries_ / 2)
    return;
  Block& into = blocks_[block];
  const Block& next = blocks_[block + 1];
  into.records.insert(into.records.end(), next.records.begin(), next.records.end());
  into.keys += next.keys;
  blocks_.erase(blocks_.begin() + std::ptrdiff_t(block + 1));
  // Later starts stay right, because a merge changes no entry's position.
  starts_.erase(starts_.begin() + std::ptrdiff_t(block + 1));
}

void IndexEntries::Erase(std::size_t position) {
  const Spot at = Locate(position);
  Block& block = blocks_[at.block];
  block.records.erase(block.records.begin() + std::ptrdiff_t(at.offset));
  block.keys.erase(at.offset * keyLength_, keyLength_);
  --size_;
  if (block.records.empty()) {
    blocks_.erase(blocks_.begin() + std::ptrdiff_t(at.block));
    starts_.erase(starts_.begin() + std::ptrdiff_t(at.block));
    // The index now names the block that followed the erased one.
    Recount(at.block);
  } else {
    Recount(at.block + 1);
    MergeIfSmall(at.block);
  }
  if (at.block > 0)
    MergeIfSmall(at.block - 1);
  lastBlock_ = 0;
}

bool IndexEntries::operator==(const IndexEntries& other) const {
  if (size_ != other.size_ || keyLength_ != other.keyLength_)
    return false;
  for (std::size_t i = 0; i < size_; ++i)
    if (record(i) != other.record(i) || key(i) != other.key(i))
      return false;
  return true;
}

std::vector<std::size_t> IndexEntries::BlockSizes() const {
  std::vector<std::size_t> sizes;
  for (const Block& block : blocks_)
    sizes.push_back(block.records.size());
  return sizes;
}

}  // namespace xdb
