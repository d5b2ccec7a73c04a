// Changing an index file in place: only the nodes an insert or a removal changes are written.
//
// A change works out the tree after it (the leaf, the nodes above it, the halves of a split, the
// neighbours whose links change, the header), compares each of those nodes with the file, and
// writes the ones that differ through the journal (xbase_index_journal.h): the whole set into a
// journal slot, one fdatasync, then each node in its place. Nodes keep their places, so a change
// touches few of them: a put without a split writes its two leaves. A kill or a crash at any
// moment leaves the file, read with its journal, holding the tree before the change or after it.
// A reader that knows nothing of the journal sees every pointer lead to a written node at every
// moment (nodes are written from the leaves up, the header last), but during the writes in place
// some entries may be missing; after a crash there XDBOPENINDEX completes the change in memory,
// and the next save writes the file whole.
// What holds after a kill or a power cut (the file system as xbase.h assumes it):
//  1. A change's nodes reach their places only after its journal entry is synced; the entry
//     names every node the change alters, the header among them.
//  2. The two slots alternate, and each change syncs before it writes in place, so the entry of
//     the change before stays whole until this one's is on disk, and that change's own writes in
//     place are on disk with this change's sync: the two valid entries, applied older first,
//     give the tree after the last change whose entry reached the disk.
//  3. A node freed by one change is never taken by that change, and the next change writes over
//     it only after its own sync, which also puts the header that freed it on disk: no state
//     holds a tree that still points at a node another change has rewritten. (The power-cut
//     states of a put that frees a leaf and an append whose split takes it are replayed by
//     xbase_power_cut_test.)
//  4. A change too large for a slot, or a file whose tree cannot be followed, is replaced whole.
// A new node takes one from the header's free list, else goes past the end of the file. The free
// list lives in the header's unused tail (bytes 456 to 507: a count, then up to 12 node offsets),
// where other readers do not look; the FoxPro free-list field stays empty, so that a writer that
// does not know ours adds its nodes at the end of the file.

#include <algorithm>
#include <cstring>

#include "xbase_internal.h"

namespace xdb {
namespace {

constexpr std::size_t kFreeCountAt = 456;
constexpr std::size_t kFreeListAt = 460;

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

// Marks the node and those above it touched, each holding `delta` entries more.
void MarkPath(IndexLayout& layout, std::size_t level, std::size_t index, int delta) {
  for (;; ++level) {
    NodePlace& node = layout.levels[level][index];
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
  NodePlace right{};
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
    layout.levels.push_back({NodePlace{0, 1, total, 0}});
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
  for (const std::size_t beside : {index - 1, index})
    if (beside < nodes.size())       // index - 1 wraps around for the first node
      Touch(layout, level, beside);  // its link to the node removed changes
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
      places.push_back({node.offset, node.count, node.count, 0});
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
  const JournalPlace journal = JournalOf(file);
  const auto inJournal = [&](std::uint32_t offset) { return journal.holds(offset); };
  if (journal.at != 0) {
    if (std::any_of(used.begin(), used.end(), inJournal))
      return false;  // a journal over live nodes is none of ours
    layout.journal = journal;
    layout.end = std::max(layout.end, journal.at + journal.bytes());
    layout.sequence = LastJournalSequence(file);
  }
  const std::size_t listed = std::min<std::size_t>(ReadLe16(file.data() + kFreeCountAt),
                                                   FreeListCapacity(journal.at != 0));
  for (std::size_t i = 0; i < listed; ++i) {
    const std::uint32_t offset = ReadLe32(file.data() + kFreeListAt + 4 * i);
    const bool usable =
        offset % kNodeSize == 0 && offset >= kNodeSize && offset + kNodeSize <= file.size() &&
        !inJournal(offset) && !std::binary_search(used.begin(), used.end(), offset) &&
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

namespace {

// The file's node at `offset` as it stands; empty where the file holds no whole node.
std::string NodeOnDisk(int fd, std::uint32_t offset) {
  std::string bytes(kNodeSize, '\0');
  return OsReadAt(fd, bytes.data(), kNodeSize, offset) == (long long)kNodeSize ? bytes
                                                                               : std::string();
}

void PutHeaderFields(std::string& header, const IndexLayout& layout) {
  PutLe32(header.data(), layout.levels.back()[0].offset);
  PutLe32(header.data() + 4, kNoNode);
  PutLe32(header.data() + 8, layout.end);
  std::fill(header.begin() + kFreeCountAt, header.end(), '\0');
  PutLe16(header.data() + kFreeCountAt, std::uint16_t(layout.free.size()));
  for (std::size_t i = 0; i < layout.free.size(); ++i)
    PutLe32(header.data() + kFreeListAt + 4 * i, layout.free[i]);
  NameJournal(header.data(), layout.journal);
}

void KeepNewest(std::vector<std::uint32_t>& free, std::size_t capacity) {
  if (free.size() > capacity)  // the rest stays unused until the next whole rewrite
    free.erase(free.begin(), free.end() - std::ptrdiff_t(capacity));
}

}  // namespace

int WriteIndexChanges(int fd, const IndexContents& contents,
                      const std::vector<EntryChange>& changes, IndexLayout& layout) {
  IndexLayout& next = layout;  // the caller drops a layout whose change failed
  std::vector<std::uint32_t> freed;
  const std::size_t perNode = EntriesPerNode(contents.keyLength);
  for (const EntryChange& change : changes)
    Apply(next, change, perNode, freed);

  const std::string oldHeader = NodeOnDisk(fd, 0);
  if (oldHeader.empty())
    return kXdbWriteFailed;
  // A file without a journal gets one past its end, named by a header that changes nothing else.
  std::string current = oldHeader;
  const bool named = next.journal.at != 0;
  if (!named) {
    next.journal = {next.end, JournalNodesFor(next.levels.size())};
    next.end += next.journal.bytes();
    if (FileOps().ftruncate(fd, next.end) != 0)  // the slots as a hole, so new nodes come after
      return kXdbWriteFailed;
    KeepNewest(next.free, FreeListCapacity(true));
    IndexLayout unchanged;
    unchanged.levels = {{NodePlace{ReadLe32(oldHeader.data())}}};
    unchanged.free = next.free;
    unchanged.end = next.end;
    unchanged.journal = next.journal;
    PutHeaderFields(current, unchanged);
  }

  // New nodes take free ones, else go past the end, never into a node this change freed; the
  // neighbours of a new node change their links.
  std::sort(next.touched.begin(), next.touched.end());
  std::vector<Place> candidates;
  for (const auto& [level, i] : next.touched) {
    NodePlace& node = next.levels[level][i];
    candidates.push_back({level, i});
    if (node.offset != 0)
      continue;
    if (!next.free.empty()) {
      node.offset = next.free.back();
      next.free.pop_back();
    } else {
      node.offset = next.end;
      next.end += kNodeSize;
    }
    if (i > 0)
      candidates.push_back({level, i - 1});
    if (i + 1 < next.levels[level].size())
      candidates.push_back({level, i + 1});
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  next.free.insert(next.free.end(), freed.begin(), freed.end());
  KeepNewest(next.free, FreeListCapacity(true));

  // Only the nodes whose bytes differ from the file's are written, from the leaves up and the
  // header last, so that no node points at one not yet written.
  std::vector<NodeImage> images;
  std::vector<std::string> was;
  for (const auto& [level, i] : candidates) {
    const std::uint32_t offset = next.levels[level][i].offset;
    std::string bytes = NodeBytes(next, contents, level, i);
    std::string onDisk = NodeOnDisk(fd, offset);
    if (bytes == onDisk)
      continue;
    images.push_back({offset, std::move(bytes)});
    was.push_back(std::move(onDisk));
  }
  std::string header = current;
  PutHeaderFields(header, next);
  if (header != current) {
    images.push_back({0, header});
    was.push_back(current);
  }
  next.touched.clear();
  if (images.size() > next.journal.nodes)
    return kIndexChangeTooLarge;
  if (images.empty())  // nothing changes but, on a first change, the header naming the journal
    return named || WriteAt(fd, current, 0) ? kXdbOk : kXdbWriteFailed;

  const std::uint64_t sequence = next.sequence + 1;
  const std::uint32_t slot = JournalSlot(next.journal, sequence);
  // Undoes what was written when a step fails, as far as the disk lets us: the nodes' old bytes,
  // the entry made invalid, and the header without the journal it did not have.
  const auto undo = [&](std::size_t written) {
    for (std::size_t k = 0; k < written; ++k)
      if (!was[k].empty())
        WriteAt(fd, was[k], images[k].offset);
    WriteAt(fd, std::string(kNodeSize, '\0'), slot);
    if (!named)
      WriteAt(fd, oldHeader, 0);
    return kXdbWriteFailed;
  };
  if (!named && !WriteAt(fd, current, 0))
    return undo(0);
  if (!WriteAt(fd, JournalEntry(sequence, images), slot) || SyncData(fd) != 0)
    return undo(0);
  for (std::size_t k = 0; k < images.size(); ++k)
    if (!WriteAt(fd, images[k].bytes, images[k].offset))
      return undo(k + 1);
  next.sequence = sequence;
  // The nodes go to the disk now, in the background, rather than all at once with the next
  // change's sync.
#ifdef __linux__
  OsStartWriteback(fd);  // a hint: elsewhere the next sync takes them
#endif
  return kXdbOk;
}

}  // namespace xdb
