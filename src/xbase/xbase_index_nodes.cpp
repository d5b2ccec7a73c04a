// Changing an index file in place: only the nodes an insert or a removal touches are written.
//
// Write order. A kill at any moment leaves a valid index that holds the entries before the
// change or after it:
//  1. Every node the change touches (the leaf, the nodes above it up to the root, the halves of
//     a split) is written anew into a node no live node uses: one from the header's free list
//     (freed by an earlier change) or one past the end of the file. No live node is overwritten.
//  2. The file's data is synced (fdatasync: the nodes, and the file's size when it grew, which
//     is all a reader of the new tree needs), so that the new nodes are on disk before anything
//     points at them.
//  3. The header is written in one 512-byte write: the new root, the new end of the file, and the
//     free list, which now also holds the nodes the change replaced. This write is the commit;
//     when it fails the old header is written back.
//  4. Only then are the untouched neighbours of the new nodes written again with their links to
//     them: they hold the same entries as before, so a tear or a kill there leaves every entry
//     intact. A file whose links do not match its tree is read as sound but is rewritten whole at
//     its next change (ReadIndexLayout refuses its layout).
//     The header and the links are then handed to the disk in the background (sync_file_range,
//     a start of writeback without a wait), so that the next change's sync mostly waits on its
//     own nodes.
// The free list lives in the header's unused tail (bytes 456 to 511: a count, then up to 13 node
// offsets), where other readers do not look; the FoxPro free-list field stays empty, so that a
// writer that does not know ours adds its nodes at the end of the file.

#include <fcntl.h>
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

using Place = std::pair<std::size_t, std::size_t>;  // level, index within it

void Touch(IndexLayout& layout, std::size_t level, std::size_t index) {
  const Place place{level, index};
  if (std::find(layout.touched.begin(), layout.touched.end(), place) == layout.touched.end())
    layout.touched.push_back(place);
}

// Index, within its level, of the parent of node `index` of `level`: the last node above whose
// first child does not lie after it.
std::size_t ParentOf(const IndexLayout& layout, std::size_t level, std::size_t index) {
  const auto& parents = layout.levels[level + 1];
  const auto after = std::upper_bound(
      parents.begin(), parents.end(), index,
      [](std::size_t at, const NodePlace& parent) { return at < parent.firstChild; });
  return after == parents.begin() ? parents.size() - 1 : std::size_t(after - parents.begin()) - 1;
}

// The index-order position of the first entry below node `index` of `level`.
std::size_t FirstEntryOf(const IndexLayout& layout, std::size_t level, std::size_t index) {
  std::size_t first = 0;
  for (; level + 1 < layout.levels.size(); ++level) {
    const std::size_t parent = ParentOf(layout, level, index);
    for (std::size_t c = layout.levels[level + 1][parent].firstChild; c < index; ++c)
      first += layout.levels[level][c].entries;
    index = parent;
  }
  return first;
}

// A node placed into, or taken out of, a level: the places the change remembers and the first
// children of the level above follow it. `parent` is the node above that gains or loses it.
void InsertNode(IndexLayout& layout, std::size_t level, std::size_t at, std::size_t parent,
                const NodePlace& node) {
  layout.levels[level].insert(layout.levels[level].begin() + std::ptrdiff_t(at), node);
  for (Place& place : layout.touched)
    place.second += place.first == level && place.second >= at;
  Touch(layout, level, at);
  if (level + 1 == layout.levels.size())
    return;
  auto& parents = layout.levels[level + 1];
  ++parents[parent].count;
  for (std::size_t p = parent + 1; p < parents.size(); ++p)
    ++parents[p].firstChild;
}

void RemoveNode(IndexLayout& layout, std::size_t level, std::size_t at, std::size_t parent) {
  layout.levels[level].erase(layout.levels[level].begin() + std::ptrdiff_t(at));
  std::erase(layout.touched, Place{level, at});
  for (Place& place : layout.touched)
    place.second -= place.first == level && place.second > at;
  auto& parents = layout.levels[level + 1];
  --parents[parent].count;
  for (std::size_t p = parent + 1; p < parents.size(); ++p)
    --parents[p].firstChild;
}

// Marks the node and those above it dirty, each holding `delta` entries more.
void MarkPath(IndexLayout& layout, std::size_t level, std::size_t index, int delta) {
  for (;; ++level) {
    NodePlace& node = layout.levels[level][index];
    node.dirty = true;
    node.entries = std::uint32_t(std::int64_t(node.entries) + delta);
    Touch(layout, level, index);
    if (level + 1 == layout.levels.size())
      return;
    index = ParentOf(layout, level, index);
  }
}

void Split(IndexLayout& layout, std::size_t level, std::size_t index, std::size_t perNode) {
  NodePlace& node = layout.levels[level][index];
  if (node.count <= perNode)
    return;
  const bool root = level + 1 == layout.levels.size();
  const std::size_t parent = root ? 0 : ParentOf(layout, level, index);
  NodePlace right{0, 0, 0, 0, true, false};
  const std::uint32_t left = (node.count + 1) / 2;
  right.count = node.count - left;
  if (level == 0) {
    right.entries = right.count;
  } else {
    right.firstChild = node.firstChild + left;
    for (std::size_t c = right.firstChild; c < right.firstChild + right.count; ++c)
      right.entries += layout.levels[level - 1][c].entries;
  }
  node.count = left;
  node.entries -= right.entries;
  const std::uint32_t total = node.entries + right.entries;
  if (root)  // a new root over the two halves
    layout.levels.push_back({NodePlace{0, 1, total, 0, true, false}});
  InsertNode(layout, level, index + 1, parent, right);
  if (root)
    Touch(layout, level + 1, 0);
  else
    Split(layout, level + 1, parent, perNode);
}

void Erase(IndexLayout& layout, std::size_t level, std::size_t index,
           std::vector<std::uint32_t>& freed) {
  const std::size_t parent = ParentOf(layout, level, index);
  if (layout.levels[level][index].offset != 0)
    freed.push_back(layout.levels[level][index].offset);
  RemoveNode(layout, level, index, parent);
  auto& nodes = layout.levels[level];
  for (const std::size_t beside : {index - 1, index}) {
    if (beside < nodes.size()) {  // index - 1 wraps around for the first node
      nodes[beside].relink = true;
      Touch(layout, level, beside);
    }
  }
  if (layout.levels[level + 1][parent].count == 0 && layout.levels[level + 1].size() > 1)
    Erase(layout, level + 1, parent, freed);
}

// The leaf an insert at (or a removal of) position goes to: the first whose last entry lies at
// or after it (after it, for a removal), else the last leaf; found from the root down.
std::size_t LeafFor(const IndexLayout& layout, const EntryChange& change) {
  std::size_t index = 0;
  std::size_t start = 0;
  for (std::size_t level = layout.levels.size() - 1; level > 0; --level) {
    const NodePlace& node = layout.levels[level][index];
    const auto& below = layout.levels[level - 1];
    std::size_t child = node.firstChild;
    for (; child + 1 < node.firstChild + node.count; ++child) {
      const std::size_t end = start + below[child].entries;
      if (change.insert ? change.position <= end : change.position < end)
        break;
      start = end;
    }
    index = child;
  }
  return index;
}

void Apply(IndexLayout& layout, const EntryChange& change, std::size_t perNode,
           std::vector<std::uint32_t>& freed) {
  auto& leaves = layout.levels[0];
  const std::size_t leaf = LeafFor(layout, change);
  MarkPath(layout, 0, leaf, change.insert ? 1 : -1);
  if (change.insert) {
    ++leaves[leaf].count;
    Split(layout, 0, leaf, perNode);
  } else if (--leaves[leaf].count == 0 && leaves.size() > 1) {
    Erase(layout, 0, leaf, freed);
  }
}

// The 512 bytes of node `index` of `level` as the layout and the entries make it.
std::string NodeBytes(const IndexLayout& layout, const IndexContents& contents, std::size_t level,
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
  std::size_t first = FirstEntryOf(layout, level, index);
  for (std::size_t i = 0; i < node.count; ++i) {
    char* entry = bytes.data() + kNodeHeaderSize + i * (keyLength + 4);
    if (level == 0) {
      std::memcpy(entry, contents.entries.key(first + i).data(), keyLength);
      PutBe32(entry + keyLength, contents.entries.record(first + i));
    } else {
      const NodePlace& below = layout.levels[level - 1][node.firstChild + i];
      first += below.entries;
      std::memcpy(entry, contents.entries.key(first - 1).data(), keyLength);
      PutBe32(entry + keyLength, below.offset);
    }
  }
  return bytes;
}

}  // namespace

namespace {

bool ReadLayout(std::string_view file, const IndexContents& contents, IndexLayout& layout) {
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
      places.push_back({node.offset, node.count, node.count, 0, false, false});
      used.push_back(node.offset);
    }
    layout.levels.push_back(std::move(places));
  }
  std::size_t total = 0;
  for (const NodePlace& leaf : layout.levels[0])
    total += leaf.count;
  if (total != contents.entries.size())
    return false;
  for (std::size_t level = 1; level < layout.levels.size(); ++level) {
    const auto& below = layout.levels[level - 1];
    std::size_t child = 0;
    std::size_t first = 0;  // the index-order position of the child's first entry
    for (NodePlace& node : layout.levels[level]) {
      node.firstChild = std::uint32_t(child);
      node.entries = 0;
      for (std::size_t i = 0; i < node.count; ++i, ++child) {
        if (child >= below.size())
          return false;
        node.entries += below[child].entries;
        first += below[child].entries;
        const char* key = file.data() + node.offset + kNodeHeaderSize + i * (keyLength + 4);
        if (std::memcmp(key, contents.entries.key(first - 1).data(), keyLength) != 0)
          return false;
      }
    }
    if (child != below.size())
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

}  // namespace

bool ReadIndexLayout(std::string_view file, const IndexContents& contents, IndexLayout& layout) {
  layout = IndexLayout{};
  if (ReadLayout(file, contents, layout))
    return true;
  layout = IndexLayout{};
  return false;
}

int WriteIndexChanges(int fd, const IndexContents& contents,
                      const std::vector<EntryChange>& changes, IndexLayout& layout) {
  IndexLayout& next = layout;  // the caller drops a layout whose change failed
  std::vector<std::uint32_t> freed;
  const std::size_t perNode = EntriesPerNode(contents.keyLength);
  for (const EntryChange& change : changes)
    Apply(next, change, perNode, freed);
  // New places for the touched nodes, never one a live node or this change's old nodes hold;
  // handed out level by level, left to right.
  std::sort(next.touched.begin(), next.touched.end());
  std::vector<Place> written;
  for (const auto& [level, i] : next.touched) {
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
  for (const auto& [level, i] : written) {
    const std::string bytes = NodeBytes(next, contents, level, i);
    if (!WriteAt(fd, bytes, next.levels[level][i].offset))
      return kXdbWriteFailed;
  }
  if (SyncData(fd) != 0)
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
  std::vector<Place> neighbours;
  for (const auto& [level, i] : next.touched) {
    const auto& nodes = next.levels[level];
    if (nodes[i].dirty) {
      if (i > 0 && !nodes[i - 1].dirty)
        neighbours.push_back({level, i - 1});
      if (i + 1 < nodes.size() && !nodes[i + 1].dirty)
        neighbours.push_back({level, i + 1});
    } else if (nodes[i].relink) {
      neighbours.push_back({level, i});
    }
  }
  std::sort(neighbours.begin(), neighbours.end());
  neighbours.erase(std::unique(neighbours.begin(), neighbours.end()), neighbours.end());
  bool linked = true;
  for (const auto& [level, i] : neighbours)
    linked =
        WriteAt(fd, NodeBytes(next, contents, level, i), next.levels[level][i].offset) && linked;
  for (const auto& [level, i] : next.touched)
    next.levels[level][i].dirty = next.levels[level][i].relink = false;
  next.touched.clear();
  // The header and the links go to the disk now, in the background, rather than all at once
  // with the next change's sync, which then waits on its own nodes alone.
#ifdef __linux__
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint: elsewhere the next sync takes them
#endif
  if (!linked)
    layout = IndexLayout{};  // rewritten whole next time
  return kXdbOk;
}

}  // namespace xdb
