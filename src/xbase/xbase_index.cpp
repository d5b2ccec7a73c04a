// The name index: a FoxPro non-compact .idx file, held in memory as its entries in index order
// (in blocks, xbase_index_entries.cpp).
// A change of one entry rewrites only the nodes it touches, through the file's journal
// (xbase_index_nodes.cpp, xbase_index_journal.h); a rebuild that changes the order, or a file
// whose nodes cannot be followed, is replaced whole (new file beside, renamed into place). Either
// way the file on disk, read with its journal, is always a complete, valid index. After a pack
// the entries follow the table without a sort (the removed records dropped, the later ones
// renumbered), and the new file is written while the table's is, renamed only after it.

#include <algorithm>
#include <cstring>
#include <numeric>
#include <system_error>
#include <thread>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "xbase_internal.h"

namespace xdb {
namespace {

constexpr std::size_t kExpressionOffset = 16;
constexpr std::size_t kExpressionSize = 220;
constexpr int kMaxKeyLength = 240;

int CompareKeys(std::string_view a, std::string_view b) {
  return std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
}

std::string UpperExpression(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

}  // namespace

int ResolveKeyRule(const Table& table, std::string_view expression, int keyLength, KeyRule& rule) {
  std::string text = UpperExpression(expression);
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  rule = KeyRule{};
  rule.expression = std::string(expression);
  std::string field = text;
  if (text.size() > 7 && text.starts_with("UPPER(") && text.back() == ')') {
    rule.upper = true;
    field = text.substr(6, text.size() - 7);
  }
  rule.field = table.FieldIndex(field);
  if (rule.field < 0)
    return kXdbIndexMismatch;
  const Field& target = table.fields()[std::size_t(rule.field)];
  if (target.type != 'C' || keyLength < 1 || keyLength > target.width || keyLength > kMaxKeyLength)
    return kXdbIndexMismatch;
  rule.keyLength = keyLength;
  rule.offset = target.offset;
  return kXdbOk;
}

int ParseIndexFile(std::string_view file, IndexContents& contents) {
  if (file.size() < 2 * kNodeSize)
    return kXdbDamagedIndex;
  contents = IndexContents{};
  contents.keyLength = ReadLe16(file.data() + 12);
  if (contents.keyLength < 1 || contents.keyLength > kMaxKeyLength)
    return kXdbDamagedIndex;
  const char* expression = file.data() + kExpressionOffset;
  contents.expression.assign(expression, strnlen(expression, kExpressionSize));
  const std::size_t keyLength = std::size_t(contents.keyLength);
  const std::size_t entrySize = keyLength + 4;
  const std::size_t perNode = EntriesPerNode(contents.keyLength);
  contents.entries = IndexEntries(contents.keyLength);
  std::vector<bool> visited(file.size() / kNodeSize, false);
  auto usable = [&](std::uint32_t offset) {
    if (offset % kNodeSize != 0 || offset < kNodeSize || offset + kNodeSize > file.size())
      return false;
    if (visited[offset / kNodeSize])
      return false;  // a loop, or a node with two parents
    visited[offset / kNodeSize] = true;
    return true;
  };
  struct Frame {
    std::uint32_t node;
    std::size_t next;
  };
  std::vector<Frame> path;
  const std::uint32_t root = ReadLe32(file.data());
  if (!usable(root))
    return kXdbDamagedIndex;
  path.push_back({root, 0});
  while (!path.empty()) {
    Frame& frame = path.back();
    const char* node = file.data() + frame.node;
    const std::uint16_t attributes = ReadLe16(node);
    const std::size_t count = ReadLe16(node + 2);
    if (count > perNode)
      return kXdbDamagedIndex;
    const char* entries = node + kNodeHeaderSize;
    if (attributes & kLeafNode) {
      for (std::size_t i = 0; i < count; ++i)
        contents.entries.PushBack(ReadBe32(entries + i * entrySize + keyLength),
                                  entries + i * entrySize);
      path.pop_back();
    } else if (frame.next < count) {
      const std::uint32_t child = ReadBe32(entries + frame.next * entrySize + keyLength);
      ++frame.next;
      if (path.size() >= kMaxDepth || !usable(child))
        return kXdbDamagedIndex;
      path.push_back({child, 0});
    } else {
      path.pop_back();
    }
  }
  return kXdbOk;
}

std::string IndexFileBytes(const IndexContents& contents) {
  const std::size_t keyLength = std::size_t(contents.keyLength);
  const std::size_t entrySize = keyLength + 4;
  const std::size_t perNode = EntriesPerNode(contents.keyLength);
  // The tree is built bottom up, a level's nodes filled left to right and written one after the
  // other after the header: each level's size follows from the one below, so the whole file is
  // made at its final size at once, and an inner node takes its keys from the nodes written below.
  std::vector<std::size_t> nodesOfLevel{
      std::max<std::size_t>(1, (contents.entries.size() + perNode - 1) / perNode)};
  while (nodesOfLevel.back() > 1)
    nodesOfLevel.push_back((nodesOfLevel.back() + perNode - 1) / perNode);
  std::size_t nodes = 0;
  for (const std::size_t count : nodesOfLevel)
    nodes += count;
  std::string out((nodes + 1) * kNodeSize, '\0');
  const auto nodeAt = [&](std::size_t offset) { return out.data() + offset; };
  const auto writeHeader = [&](std::size_t offset, std::size_t n, std::size_t ofLevel,
                               std::size_t count, bool leaf) {
    char* node = nodeAt(offset);
    PutLe16(node,
            static_cast<std::uint16_t>((leaf ? kLeafNode : 0) | (ofLevel == 1 ? kRootNode : 0)));
    PutLe16(node + 2, static_cast<std::uint16_t>(count));
    PutLe32(node + 4, n > 0 ? std::uint32_t(offset - kNodeSize) : kNoNode);
    PutLe32(node + 8, n + 1 < ofLevel ? std::uint32_t(offset + kNodeSize) : kNoNode);
  };
  std::size_t levelStart = kNodeSize;
  std::size_t placed = 0;
  contents.entries.ForEach([&](std::uint32_t record, std::string_view key) {
    char* entry = nodeAt(levelStart + placed / perNode * kNodeSize) + kNodeHeaderSize +
                  placed % perNode * entrySize;
    std::memcpy(entry, key.data(), keyLength);
    PutBe32(entry + keyLength, record);
    ++placed;
  });
  std::size_t below = placed;  // the entries of the level being headed
  for (std::size_t level = 0; level < nodesOfLevel.size(); ++level) {
    const std::size_t count = nodesOfLevel[level];
    for (std::size_t n = 0; n < count; ++n)
      writeHeader(levelStart + n * kNodeSize, n, count,
                  std::min(perNode, below - std::min(below, n * perNode)), level == 0);
    if (level + 1 == nodesOfLevel.size())
      break;
    // The level above: one entry for each node here, its last key and its place.
    const std::size_t aboveStart = levelStart + count * kNodeSize;
    for (std::size_t n = 0; n < count; ++n) {
      const char* child = nodeAt(levelStart + n * kNodeSize);
      const std::size_t childCount = ReadLe16(child + 2);
      char* entry =
          nodeAt(aboveStart + n / perNode * kNodeSize) + kNodeHeaderSize + n % perNode * entrySize;
      std::memcpy(entry, child + kNodeHeaderSize + (childCount - 1) * entrySize, keyLength);
      PutBe32(entry + keyLength, static_cast<std::uint32_t>(levelStart + n * kNodeSize));
    }
    below = count;
    levelStart = aboveStart;
  }
  PutLe32(out.data(), static_cast<std::uint32_t>(levelStart));
  PutLe32(out.data() + 4, kNoNode);
  PutLe32(out.data() + 8, static_cast<std::uint32_t>(out.size()));
  PutLe16(out.data() + 12, static_cast<std::uint16_t>(contents.keyLength));
  contents.expression.copy(out.data() + kExpressionOffset,
                           std::min(contents.expression.size(), kExpressionSize - 1));
  return out;
}

std::string Index::KeyOf(const char* record) const {
  std::string key(record + rule_.offset, std::size_t(rule_.keyLength));
  if (rule_.upper)
    for (char& c : key)
      c = AnsiUpperByte(c);
  return key;
}

void Index::Load(IndexContents contents, const FileSignature& file, IndexLayout layout) {
  contents_ = std::move(contents);
  onDisk_ = layout.valid();  // a file that cannot be changed in place is rewritten once
  level_ = false;
  fileSignature_ = file;
  layout_ = std::move(layout);
  pending_.clear();
}

namespace {

// Keys of up to 28 bytes sort as four big-endian words, the record number in the last four
// bytes: one comparison of integers instead of a memcmp and a tie-break.
constexpr std::size_t kPackedKeyBytes = 28;
struct PackedKey {
  std::uint64_t words[4];
  bool operator<(const PackedKey& other) const {
    for (int i = 0; i < 4; ++i)
      if (words[i] != other.words[i])
        return words[i] < other.words[i];
    return false;
  }
};

PackedKey Pack(const char* key, std::size_t length, std::uint32_t record) {
  unsigned char bytes[32] = {};
  std::memcpy(bytes, key, length);
  bytes[28] = static_cast<unsigned char>(record >> 24);
  bytes[29] = static_cast<unsigned char>(record >> 16);
  bytes[30] = static_cast<unsigned char>(record >> 8);
  bytes[31] = static_cast<unsigned char>(record);
  PackedKey packed{};
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 8; ++b)
      packed.words[w] = packed.words[w] << 8 | bytes[w * 8 + b];
  return packed;
}

void Unpack(const PackedKey& packed, std::size_t length, char* key, std::uint32_t& record) {
  unsigned char bytes[32];
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 8; ++b)
      bytes[w * 8 + b] = static_cast<unsigned char>(packed.words[w] >> (56 - 8 * b));
  std::memcpy(key, bytes, length);
  record = std::uint32_t(bytes[28]) << 24 | std::uint32_t(bytes[29]) << 16 |
           std::uint32_t(bytes[30]) << 8 | bytes[31];
}

}  // namespace

namespace {

constexpr std::uint32_t kMostCheckThreads = 4;

// Whether a record's field makes the key: the same bytes, upper-cased first when `upper`.
bool KeyOfField(const char* key, const char* field, std::size_t length, bool upper) {
  if (!upper)
    return std::memcmp(key, field, length) == 0;
#ifdef __SSE2__
  // Sixteen bytes at a time, the first and the last sixteen (they overlap for a shorter key),
  // where they are all ASCII: a to z less 0x20. Other bytes go through the table below.
  if (length >= 16) {
    const auto sameUpper = [](const char* key, const char* field) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field));
      if (_mm_movemask_epi8(bytes) != 0)
        return -1;  // a byte of 0x80 or more
      const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('a' - 1)),
                                          _mm_cmplt_epi8(bytes, _mm_set1_epi8('z' + 1)));
      const __m128i upper = _mm_sub_epi8(bytes, _mm_and_si128(lower, _mm_set1_epi8(0x20)));
      const __m128i wanted = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key));
      return _mm_movemask_epi8(_mm_cmpeq_epi8(upper, wanted)) == 0xFFFF ? 1 : 0;
    };
    const int head = sameUpper(key, field);
    const int tail = head == 0 ? 0 : sameUpper(key + length - 16, field + length - 16);
    if (head >= 0 && tail >= 0)
      return head == 1 && tail == 1;
  }
#endif
  for (std::size_t i = 0; i < length; ++i)
    if (key[i] != AnsiUpperByte(field[i]))
      return false;
  return true;
}

}  // namespace

bool Index::HoldsExactly(const Table& table) const {
  const std::size_t length = std::size_t(rule_.keyLength);
  const std::uint32_t count = table.count();
  if (contents_.expression != rule_.expression || contents_.keyLength != rule_.keyLength ||
      size() != count)
    return false;
  // Each record's key in the index (nullptr: not there yet), and the order of neighbours.
  std::vector<const char*> keyOf(count, nullptr);
  std::string_view previous;
  std::uint32_t previousRecord = 0;
  bool ordered = true;
  contents_.entries.ForEach([&](std::uint32_t record, std::string_view key) {
    if (!ordered)
      return;
    if (record < 1 || record > count || keyOf[record - 1] != nullptr) {
      ordered = false;
      return;
    }
    keyOf[record - 1] = key.data();
    if (previousRecord != 0) {
      const int order = CompareKeys(previous, key);
      ordered = order < 0 || (order == 0 && previousRecord < record);
    }
    previous = key;
    previousRecord = record;
  });
  if (!ordered)
    return false;
  // Each record's key, read in file order (the table is read front to back), against its entry.
  const auto matches = [&](std::uint32_t first, std::uint32_t last) {
    constexpr std::uint32_t kAhead = 16;  // records fetched ahead: the walk waits on memory
    for (std::uint32_t n = first; n <= last; ++n) {
      if (n + kAhead <= last)
        __builtin_prefetch(table.record(n + kAhead) + rule_.offset);
      if (!KeyOfField(keyOf[n - 1], table.record(n) + rule_.offset, length, rule_.upper))
        return false;
    }
    return true;
  };
  // The walk is the first read of every page of the table, which for a large one costs more than
  // anything else here: it is shared among up to four threads, a stretch of the records each.
  constexpr std::uint32_t kRecordsPerThread = 16384;
  const std::uint32_t parts =
      std::clamp<std::uint32_t>(count / kRecordsPerThread, 1, kMostCheckThreads);
  std::vector<char> good(parts, 1);
  {
    std::vector<std::jthread> helpers;
    for (std::uint32_t part = 1; part < parts; ++part) {
      const std::uint32_t first = std::uint32_t(std::uint64_t(count) * part / parts) + 1;
      const std::uint32_t last = std::uint32_t(std::uint64_t(count) * (part + 1) / parts);
      try {
        helpers.emplace_back([&, part, first, last] { good[part] = matches(first, last); });
      } catch (const std::system_error&) {  // no thread to be had: this one walks the stretch
        good[part] = matches(first, last);
      }
    }
    good[0] = matches(1, count / parts);
  }  // the helpers are joined here
  return std::all_of(good.begin(), good.end(), [](char ok) { return ok != 0; });
}

void Index::Rebuild(const Table& table) {
  // An index that already holds every record once, with its key, in order, is the one the sort
  // would make: checking that is linear, the sort is not.
  level_ = true;
  if (HoldsExactly(table))
    return;
  const std::size_t length = std::size_t(rule_.keyLength);
  const std::uint32_t count = table.count();
  std::string keys(std::size_t(count) * length, ' ');
  for (std::uint32_t n = 1; n <= count; ++n) {
    const char* field = table.record(n) + rule_.offset;
    char* key = keys.data() + std::size_t(n - 1) * length;
    for (std::size_t i = 0; i < length; ++i)
      key[i] = rule_.upper ? AnsiUpperByte(field[i]) : field[i];
  }
  IndexContents rebuilt;
  rebuilt.expression = rule_.expression;
  rebuilt.keyLength = rule_.keyLength;
  rebuilt.entries = IndexEntries(rule_.keyLength);
  if (length <= kPackedKeyBytes) {
    std::vector<PackedKey> packed(count);
    for (std::uint32_t n = 1; n <= count; ++n)
      packed[n - 1] = Pack(keys.data() + std::size_t(n - 1) * length, length, n);
    std::sort(packed.begin(), packed.end());
    char key[kPackedKeyBytes];
    for (const PackedKey& entry : packed) {
      std::uint32_t record = 0;
      Unpack(entry, length, key, record);
      rebuilt.entries.PushBack(record, key);
    }
  } else {
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 1u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      const int c = std::memcmp(keys.data() + std::size_t(a - 1) * length,
                                keys.data() + std::size_t(b - 1) * length, length);
      return c < 0 || (c == 0 && a < b);
    });
    for (const std::uint32_t record : order)
      rebuilt.entries.PushBack(record, keys.data() + std::size_t(record - 1) * length);
  }
  onDisk_ =
      onDisk_ && rebuilt.entries == contents_.entries && rebuilt.expression == contents_.expression;
  if (!onDisk_) {
    layout_ = IndexLayout{};  // a new order: the file is written whole
    pending_.clear();
  }
  contents_ = std::move(rebuilt);
}

std::size_t Index::UpperBound(std::uint32_t record, std::string_view key) const {
  std::size_t low = 0;
  std::size_t high = size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int c = CompareKeys(keyAt(middle), key);
    if (c < 0 || (c == 0 && recordAt(middle) <= record))
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

void Index::Insert(std::uint32_t record, std::string_view key) {
  const std::size_t at = UpperBound(record, key);
  contents_.entries.Insert(at, record, key);
  onDisk_ = false;
  pending_.push_back({true, at});
}

void Index::Remove(std::uint32_t record, std::string_view key) {
  const std::size_t at = Find(record, key);
  if (at == size())
    return;
  contents_.entries.Erase(at);
  onDisk_ = false;
  pending_.push_back({false, at});
}

void Index::Replace(std::uint32_t record, std::string_view oldKey, std::string_view newKey) {
  const std::size_t from = Find(record, oldKey);
  if (from == size())
    return Insert(record, newKey);
  // Where the entry belongs; counted with the entry itself in place, so one less when it lies
  // before that place.
  std::size_t to = UpperBound(record, newKey);
  if (to > from)
    --to;
  contents_.entries.Erase(from);
  contents_.entries.Insert(to, record, newKey);
  onDisk_ = false;
  pending_.push_back({false, from});
  pending_.push_back({true, to});
}

std::size_t Index::Find(std::uint32_t record, std::string_view key) const {
  const std::size_t after = UpperBound(record, key);
  if (after > 0 && recordAt(after - 1) == record)
    return after - 1;
  // An index read from disk may not match the table; look through it all.
  std::size_t at = 0;
  while (at < size() && recordAt(at) != record)
    ++at;
  return at;
}

std::size_t Index::LowerBound(std::string_view prefix) const {
  std::size_t low = 0;
  std::size_t high = size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (CompareKeys(keyAt(middle), prefix) < 0)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

int Index::Save() {
  if (onDisk_)
    return kXdbOk;
  if (!layout_.valid() || pending_.empty())
    return SaveWhole();
  // In place, into the very file that was read or last written, else the whole file anew.
  int fd = -1;
  FileSignature now;
  if (OpenRegularFile(path_, true, fd) != kXdbOk)
    return SaveWhole();
  if (!SignatureOf(fd, now) || !(now == fileSignature_)) {
    OsClose(fd);
    return SaveWhole();
  }
  const int error = WriteIndexChanges(fd, contents_, pending_, layout_);
  if (error == kIndexChangeTooLarge) {
    OsClose(fd);
    return SaveWhole();
  }
  if (error == kXdbOk) {
    fileSignature_ = SignatureAfterWrite(fd, fileSignature_);
    onDisk_ = true;
  } else {
    layout_ = IndexLayout{};
  }
  OsClose(fd);
  pending_.clear();
  return error;
}

Index::AfterPack Index::EntriesAfterPack(const std::vector<std::uint32_t>& removed) const {
  AfterPack packed;
  packed.contents.expression = rule_.expression;
  packed.contents.keyLength = rule_.keyLength;
  packed.contents.entries = IndexEntries(rule_.keyLength);
  // Renumbering keeps the order: entries of equal keys stay in record order.
  contents_.entries.ForEach([&](std::uint32_t record, std::string_view key) {
    const auto after = std::upper_bound(removed.begin(), removed.end(), record);
    if (after != removed.begin() && *(after - 1) == record)
      return;
    packed.contents.entries.PushBack(record - std::uint32_t(after - removed.begin()), key.data());
  });
  packed.bytes = IndexFileBytes(packed.contents);
  ReadIndexLayout(packed.bytes, packed.contents, packed.layout);
  return packed;
}

int Index::StageAfterPack(AfterPack packed) {
  auto staged = std::make_unique<StagedFile>(path_);
  // Synced here, under its own name, so that only the rename is left once the table is on disk.
  if (staged->file.Sync(packed.bytes) != kXdbOk)
    return kXdbWriteFailed;
  staged->contents = std::move(packed.contents);
  staged->layout = std::move(packed.layout);
  staged_ = std::move(staged);
  return kXdbOk;
}

int Index::CommitStaged() {
  const std::unique_ptr<StagedFile> staged = std::move(staged_);
  contents_ = std::move(staged->contents);
  level_ = true;
  pending_.clear();
  if (staged->file.Replace() != kXdbOk) {
    onDisk_ = false;
    layout_ = IndexLayout{};  // the next save writes the file whole
    return kXdbWriteFailed;
  }
  onDisk_ = true;
  layout_ = std::move(staged->layout);
  if (!SignatureOf(path_, fileSignature_))
    fileSignature_ = FileSignature{};
  return kXdbOk;
}

int Index::SaveWhole() {
  const std::string bytes = IndexFileBytes(contents_);
  if (const int error = ReplaceFile(path_, bytes); error != kXdbOk)
    return error;
  onDisk_ = true;
  pending_.clear();
  ReadIndexLayout(bytes, contents_, layout_);
  if (!SignatureOf(path_, fileSignature_))
    fileSignature_ = FileSignature{};
  return kXdbOk;
}

}  // namespace xdb
