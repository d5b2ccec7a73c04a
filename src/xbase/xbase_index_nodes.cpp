// Changing an index file in place: only the nodes an insert or a removal touches are written.
//
// Write order. A kill at any moment leaves a valid index that holds the entries before the
// change or after it:
//  1. Every node the change touches (the leaf, the nodes above it up to the root, the halves of
//     a split) is written anew into a node no live node uses: one from the header's free list
//     (freed by an earlier change) or one past the end of the file. No live node is overwritten.
//  2. The file is synced, so that the new nodes are on disk before anything points at them.
//  3. The header is written in one 512-byte write: the new root, the new end of the file, and the
//     free list, which now also holds the nodes the change replaced. This write is the commit;
//     when it fails the old header is written back.
//  4. Only then are the untouched neighbours of the new nodes written again with their links to
//     them: they hold the same entries as before, so a tear or a kill there leaves every entry
//     intact. A file whose links do not match its tree is read as sound but is rewritten whole at
//     its next change (ReadIndexLayout refuses its layout).
// The free list lives in the header's unused tail (bytes 456 to 511: a count, then up to 13 node
// offsets), where other readers do not look; the FoxPro free-list field stays empty, so that a
// writer that does not know ours adds its nodes at the end of the file.

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "xbase_internal.h"

namespace xdb {
namespace {

constexpr std::size_t kFreeCountAt = 456;
constexpr std::size_t kFreeListAt = 460;
constexpr std::size_t kFreeListSize = (kNodeSize - kFreeListAt) / 4;

struct NodeRead {
  std::uint32_t offset;
  std::uint16_t attributes, count;
  std::uint32_t left, right;
};

NodeRead ReadNode(std::string_view file, std::uint32_t offset) {
  const char* node = file.data() + offset;
  return {offset, ReadLe16(node), ReadLe16(node + 2), ReadLe32(node + 4), ReadLe32(node + 8)};
}

// For each node of each level, the index-order position one past its last entry.
std::vector<std::vector<std::size_t>> EntryEnds(const IndexLayout& layout) {
  std::vector<std::vector<std::size_t>> ends(layout.levels.size());
  std::size_t total = 0;
  for (const NodePlace& leaf : layout.levels[0])
    ends[0].push_back(total += leaf.count);
  for (std::size_t level = 1; level < layout.levels.size(); ++level) {
    std::size_t child = 0;
    for (const NodePlace& node : layout.levels[level]) {
      child += node.count;
      ends[level].push_back(child == 0 ? 0 : ends[level - 1][child - 1]);
    }
  }
  return ends;
}

// Index, within its level, of the parent of node `index` of `level`.
std::size_t ParentOf(const IndexLayout& layout, std::size_t level, std::size_t index) {
  std::size_t children = 0;
  const auto& parents = layout.levels[level + 1];
  for (std::size_t p = 0; p < parents.size(); ++p) {
    children += parents[p].count;
    if (index < children)
      return p;
  }
  return parents.size() - 1;
}

void MarkPath(IndexLayout& layout, std::size_t level, std::size_t index) {
  for (;; ++level) {
    layout.levels[level][index].dirty = true;
    if (level + 1 == layout.levels.size())
      return;
    index = ParentOf(layout, level, index);
  }
}

void Split(IndexLayout& layout, std::size_t level, std::size_t index, std::size_t perNode) {
  auto& nodes = layout.levels[level];
  if (nodes[index].count <= perNode)
    return;
  const std::size_t parent = level + 1 < layout.levels.size() ? ParentOf(layout, level, index) : 0;
  const std::uint32_t left = (nodes[index].count + 1) / 2;
  const std::uint32_t right = nodes[index].count - left;
  nodes[index].count = left;
  nodes.insert(nodes.begin() + std::ptrdiff_t(index + 1), NodePlace{0, right, true});
  if (level + 1 == layout.levels.size()) {
    layout.levels.push_back({NodePlace{0, 2, true}});  // a new root over the two halves
    return;
  }
  ++layout.levels[level + 1][parent].count;
  Split(layout, level + 1, parent, perNode);
}

void Erase(IndexLayout& layout, std::size_t level, std::size_t index,
           std::vector<std::uint32_t>& freed) {
  const std::size_t parent = ParentOf(layout, level, index);
  auto& nodes = layout.levels[level];
  if (nodes[index].offset != 0)
    freed.push_back(nodes[index].offset);
  nodes.erase(nodes.begin() + std::ptrdiff_t(index));
  if (index > 0)
    nodes[index - 1].relink = true;
  if (index < nodes.size())
    nodes[index].relink = true;
  NodePlace& above = layout.levels[level + 1][parent];
  if (--above.count == 0 && layout.levels[level + 1].size() > 1)
    Erase(layout, level + 1, parent, freed);
}

void Apply(IndexLayout& layout, const EntryChange& change, std::size_t perNode,
           std::vector<std::uint32_t>& freed) {
  auto& leaves = layout.levels[0];
  std::size_t start = 0;
  std::size_t leaf = 0;
  for (; leaf + 1 < leaves.size(); start += leaves[leaf++].count) {
    const std::size_t end = start + leaves[leaf].count;
    if (change.insert ? change.position <= end : change.position < end)
      break;
  }
  MarkPath(layout, 0, leaf);
  if (change.insert) {
    ++leaves[leaf].count;
    Split(layout, 0, leaf, perNode);
  } else if (--leaves[leaf].count == 0 && leaves.size() > 1) {
    Erase(layout, 0, leaf, freed);
  }
}

// The 512 bytes of node `index` of `level` as the layout and the entries make it.
std::string NodeBytes(const IndexLayout& layout, const IndexContents& contents,
                      const std::vector<std::vector<std::size_t>>& ends, std::size_t level,
                      std::size_t index) {
  const auto& nodes = layout.levels[level];
  const NodePlace& node = nodes[index];
  const std::size_t keyLength = std::size_t(contents.keyLength);
  std::string bytes(kNodeSize, '\0');
  const bool root = level + 1 == layout.levels.size();
  PutLe16(bytes.data(), std::uint16_t((level == 0 ? kLeafNode : 0) | (root ? kRootNode : 0)));
  PutLe16(bytes.data() + 2, std::uint16_t(node.count));
  PutLe32(bytes.data() + 4, index > 0 ? nodes[index - 1].offset : kNoNode);
  PutLe32(bytes.data() + 8, index + 1 < nodes.size() ? nodes[index + 1].offset : kNoNode);
  const std::size_t first = index > 0 ? (level == 0 ? ends[0][index - 1] : 0) : 0;
  std::size_t child = 0;  // for an inner node: its first child within the level below
  for (std::size_t i = 0; level > 0 && i < index; ++i)
    child += nodes[i].count;
  for (std::size_t i = 0; i < node.count; ++i) {
    char* entry = bytes.data() + kNodeHeaderSize + i * (keyLength + 4);
    if (level == 0) {
      std::memcpy(entry, contents.entries.key(first + i).data(), keyLength);
      PutBe32(entry + keyLength, contents.entries.record(first + i));
    } else {
      const std::size_t below = child + i;
      const std::size_t last = ends[level - 1][below] - 1;
      std::memcpy(entry, contents.entries.key(last).data(), keyLength);
      PutBe32(entry + keyLength, layout.levels[level - 1][below].offset);
    }
  }
  return bytes;
}

}  // namespace

bool ReadIndexLayout(std::string_view file, const IndexContents& contents, IndexLayout& layout) {
  layout = IndexLayout{};
  const std::size_t perNode = EntriesPerNode(contents.keyLength);
  const std::size_t keyLength = std::size_t(contents.keyLength);
  std::vector<std::vector<NodeRead>> topDown{{ReadNode(file, ReadLe32(file.data()))}};
  for (;;) {
    const auto& level = topDown.back();
    const bool leaves = level[0].attributes & kLeafNode;
    std::vector<NodeRead> below;
    for (const NodeRead& node : level) {
      const bool isRoot = topDown.size() == 1;
      if (bool(node.attributes & kLeafNode) != leaves ||
          bool(node.attributes & kRootNode) != isRoot || node.count > perNode ||
          (node.count == 0 && !isRoot))
        return false;
      for (std::size_t i = 0; !leaves && i < node.count; ++i)
        below.push_back(ReadNode(
            file, ReadBe32(file.data() + node.offset + kNodeHeaderSize + i * (keyLength + 4) +
                           keyLength)));  // ParseIndexFile has checked every pointer
    }
    if (leaves)
      break;
    // An inner root without entries points at no level below: no tree to change in place.
    if (below.empty() || topDown.size() >= std::size_t(kMaxDepth))
      return false;
    topDown.push_back(std::move(below));
  }
  std::vector<std::uint32_t> used;
  for (auto level = topDown.rbegin(); level != topDown.rend(); ++level) {
    std::vector<NodePlace> places;
    for (std::size_t i = 0; i < level->size(); ++i) {
      const NodeRead& node = (*level)[i];
      if (node.left != (i > 0 ? (*level)[i - 1].offset : kNoNode) ||
          node.right != (i + 1 < level->size() ? (*level)[i + 1].offset : kNoNode))
        return false;
      places.push_back({node.offset, node.count, false});
      used.push_back(node.offset);
    }
    layout.levels.push_back(std::move(places));
  }
  const auto ends = EntryEnds(layout);
  if (ends[0].back() != contents.entries.size())
    return false;
  for (std::size_t level = 1; level < layout.levels.size(); ++level) {
    std::size_t child = 0;
    for (const NodePlace& node : layout.levels[level]) {
      for (std::size_t i = 0; i < node.count; ++i, ++child) {
        const char* key = file.data() + node.offset + kNodeHeaderSize + i * (keyLength + 4);
        const std::size_t last = ends[level - 1][child] - 1;
        if (std::memcmp(key, contents.entries.key(last).data(), keyLength) != 0)
          return false;
      }
    }
    if (child != layout.levels[level - 1].size())
      return false;
  }
  layout.end = std::uint32_t((file.size() + kNodeSize - 1) / kNodeSize * kNodeSize);
  std::sort(used.begin(), used.end());
  const std::size_t listed =
      std::min<std::size_t>(ReadLe16(file.data() + kFreeCountAt), kFreeListSize);
  for (std::size_t i = 0; i < listed; ++i) {
    const std::uint32_t offset = ReadLe32(file.data() + kFreeListAt + 4 * i);
    const bool usable =
        offset % kNodeSize == 0 && offset >= kNodeSize && offset + kNodeSize <= file.size() &&
        !std::binary_search(used.begin(), used.end(), offset) &&
        std::find(layout.free.begin(), layout.free.end(), offset) == layout.free.end();
    if (usable)  // anything else (written by a tool that does not know the list) is left alone
      layout.free.push_back(offset);
  }
  return true;
}

int WriteIndexChanges(int fd, const IndexContents& contents,
                      const std::vector<EntryChange>& changes, IndexLayout& layout) {
  IndexLayout& next = layout;  // the caller drops a layout whose change failed
  std::vector<std::uint32_t> freed;
  const std::size_t perNode = EntriesPerNode(contents.keyLength);
  for (const EntryChange& change : changes)
    Apply(next, change, perNode, freed);
  // New places for the touched nodes, never one a live node or this change's old nodes hold.
  std::vector<std::pair<std::size_t, std::size_t>> written;  // level, index
  for (std::size_t level = 0; level < next.levels.size(); ++level) {
    for (std::size_t i = 0; i < next.levels[level].size(); ++i) {
      NodePlace& node = next.levels[level][i];
      if (!node.dirty)
        continue;
      if (node.offset != 0)
        freed.push_back(node.offset);
      if (!next.free.empty()) {
        node.offset = next.free.back();
        next.free.pop_back();
      } else {
        node.offset = next.end;
        next.end += kNodeSize;
      }
      written.push_back({level, i});
    }
  }
  const auto ends = EntryEnds(next);
  for (const auto& [level, i] : written) {
    const std::string bytes = NodeBytes(next, contents, ends, level, i);
    if (!WriteAt(fd, bytes, next.levels[level][i].offset))
      return kXdbWriteFailed;
  }
  if (FileOps().fsync(fd) != 0)
    return kXdbWriteFailed;

  std::string header(kNodeSize, '\0');
  if (::pread(fd, header.data(), kNodeSize, 0) != ssize_t(kNodeSize))
    return kXdbWriteFailed;
  const std::string oldHeader = header;
  next.free.insert(next.free.end(), freed.begin(), freed.end());
  if (next.free.size() > kFreeListSize)  // the rest stays unused until the next whole rewrite
    next.free.erase(next.free.begin(), next.free.end() - std::ptrdiff_t(kFreeListSize));
  PutLe32(header.data(), next.levels.back()[0].offset);
  PutLe32(header.data() + 4, kNoNode);
  PutLe32(header.data() + 8, next.end);
  std::fill(header.begin() + kFreeCountAt, header.end(), '\0');
  PutLe16(header.data() + kFreeCountAt, std::uint16_t(next.free.size()));
  for (std::size_t i = 0; i < next.free.size(); ++i)
    PutLe32(header.data() + kFreeListAt + 4 * i, next.free[i]);
  if (!WriteAt(fd, header, 0)) {
    WriteAt(fd, oldHeader, 0);  // the old tree back when the disk lets us
    return kXdbWriteFailed;
  }

  // Committed. The untouched neighbours learn where the new nodes are.
  bool linked = true;
  for (std::size_t level = 0; level < next.levels.size(); ++level) {
    const auto& nodes = next.levels[level];
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const bool besideNew =
          (i > 0 && nodes[i - 1].dirty) || (i + 1 < nodes.size() && nodes[i + 1].dirty);
      if (nodes[i].dirty || !(besideNew || nodes[i].relink))
        continue;
      linked = WriteAt(fd, NodeBytes(next, contents, ends, level, i), nodes[i].offset) && linked;
    }
  }
  for (auto& level : next.levels)
    for (NodePlace& node : level)
      node.dirty = node.relink = false;
  if (!linked)
    layout = IndexLayout{};  // rewritten whole next time
  return kXdbOk;
}

}  // namespace xdb
