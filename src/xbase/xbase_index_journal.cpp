/*
 * Handles the journal held inside an index file: two slots, each a leading node with sequence,
 * count, CRC and target offsets, followed by the images of those nodes. The file's header names
 * the journal's place, which JournalOf checks before anything else relies on it. Consecutive
 * sequence numbers alternate between the slots, so writing one entry leaves the one before it
 * intact. Readers go through ValidEntries, which drops a slot that fails a check, and replay lays
 * the remaining images over a copy of the file, older entry first.
 */
#include "xbase_index_journal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "xbase_internal.h"

namespace xdb {
namespace {

constexpr std::size_t kMarkAt = 458;
constexpr char kMark = 'J';
constexpr std::size_t kNodesAt = 459;
constexpr std::size_t kJournalAtAt = 508;
constexpr char kMagic[8] = {'T', 'O', 'V', 'R', 'I', 'J', 'N', 'L'};
constexpr std::size_t kSequenceAt = 8;
constexpr std::size_t kCountAt = 16;
constexpr std::size_t kCrcAt = 20;
constexpr std::size_t kOffsetsAt = 24;
// As many four-byte offsets as fit in the leading node after its fixed fields; for a 512-byte
// node, (512 - 24) / 4 = 122.
constexpr std::size_t kMostNodes = (kNodeSize - kOffsetsAt) / 4;

// The table of the common reflected CRC-32, made at compile time.
constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit)
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

std::uint32_t Crc(std::uint32_t crc, const char* data, std::size_t size) {
  // Inverting on entry and on return lets calls be chained: the CRC of one piece, passed in with
  // the next, gives the CRC of both joined.
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i)
    crc = kCrcTable[(crc ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// The CRC of a slot's entry: its first node without the CRC field, up to its last offset, and
// the nodes' bytes.
std::uint32_t EntryCrc(const char* slot, std::size_t count) {
  std::uint32_t crc = Crc(0, slot, kCrcAt);
  crc = Crc(crc, slot + kOffsetsAt, 4 * count);
  return Crc(crc, slot + kNodeSize, count * kNodeSize);
}

std::uint64_t ReadLe64(const char* p) {
  return std::uint64_t(ReadLe32(p)) | std::uint64_t(ReadLe32(p + 4)) << 32;
}

struct Entry {
  std::uint64_t sequence;
  const char* slot;
  std::size_t count;
};

// The slots' valid entries, older first.
std::vector<Entry> ValidEntries(std::string_view file) {
  std::vector<Entry> entries;
  if (file.size() < kNodeSize)
    return entries;
  const JournalPlace journal = JournalOf(file);
  if (journal.at == 0)
    return entries;
  const std::uint32_t slotBytes = journal.bytes() / 2;
  for (std::uint32_t at : {journal.at, journal.at + slotBytes}) {
    if (std::uint64_t(at) + kNodeSize > file.size())
      continue;
    const char* slot = file.data() + at;
    const std::size_t count = ReadLe32(slot + kCountAt);
    // The order matters: count is bounded by the journal and by the file before EntryCrc reads
    // that many nodes.
    if (std::memcmp(slot, kMagic, sizeof kMagic) != 0 || count == 0 || count > journal.nodes ||
        std::uint64_t(at) + (1 + count) * kNodeSize > file.size() ||
        ReadLe32(slot + kCrcAt) != EntryCrc(slot, count))
      continue;
    // A change adds at most its own nodes past the end of the file and its journal.
    const std::uint64_t limit =
        std::max<std::uint64_t>(file.size(), std::uint64_t(journal.at) + journal.bytes()) +
        journal.nodes * kNodeSize;
    // One bad offset rejects the whole entry. If the journal has 10 nodes per entry and ends
    // within a file of 40 nodes, the last node accepted is number 49, counted from 0.
    bool placed = true;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t offset = ReadLe32(slot + kOffsetsAt + 4 * i);
      placed = placed && offset % kNodeSize == 0 && !journal.holds(offset) &&
               offset + kNodeSize <= limit;
    }
    if (placed)
      entries.push_back({ReadLe64(slot + kSequenceAt), slot, count});
  }
  // Slot order is not age: sequence 8 lies in the first slot and 7 in the second.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.sequence < b.sequence; });
  return entries;
}

}  // namespace

std::size_t JournalNodesFor(std::size_t levels) {
  // Three levels give 22 nodes; deep trees are capped at what one leading node can list.
  return std::min(kMostNodes, 6 * levels + 4);
}

JournalPlace JournalOf(std::string_view header) {
  if (header.size() < kNodeSize || header[kMarkAt] != kMark)
    return {};
  const JournalPlace journal{ReadLe32(header.data() + kJournalAtAt),
                             static_cast<unsigned char>(header[kNodesAt])};
  // The last test keeps slot addresses from wrapping in 32 bits. A place of 0 is the answer for no
  // journal.
  const bool possible = journal.at % kNodeSize == 0 && journal.at >= kNodeSize &&
                        journal.nodes >= 1 && journal.nodes <= kMostNodes &&
                        journal.at <= 0xFFFFFFFFu - journal.bytes();
  return possible ? journal : JournalPlace{};
}

void NameJournal(char* header, const JournalPlace& journal) {
  header[kMarkAt] = kMark;
  header[kNodesAt] = static_cast<char>(journal.nodes);
  PutLe32(header + kJournalAtAt, journal.at);
}

std::size_t FreeListCapacity(bool journal) {
  return journal ? 12 : 13;
}

// Takes at most kMostNodes nodes, each image at least kNodeSize bytes long; more offsets would run
// into the first image.
std::string JournalEntry(std::uint64_t sequence, const std::vector<NodeImage>& nodes) {
  std::string bytes((1 + nodes.size()) * kNodeSize, '\0');
  char* slot = bytes.data();
  std::memcpy(slot, kMagic, sizeof kMagic);
  PutLe32(slot + kSequenceAt, std::uint32_t(sequence));
  PutLe32(slot + kSequenceAt + 4, std::uint32_t(sequence >> 32));
  PutLe32(slot + kCountAt, std::uint32_t(nodes.size()));
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    PutLe32(slot + kOffsetsAt + 4 * i, nodes[i].offset);
    std::memcpy(slot + (1 + i) * kNodeSize, nodes[i].bytes.data(), kNodeSize);
  }
  // Comes last, since it covers the fields, offsets and images written above.
  PutLe32(slot + kCrcAt, EntryCrc(slot, nodes.size()));
  return bytes;
}

std::uint32_t JournalSlot(const JournalPlace& journal, std::uint64_t sequence) {
  return journal.at + std::uint32_t(sequence % 2) * (journal.bytes() / 2);
}

std::uint64_t LastJournalSequence(std::string_view file) {
  const std::vector<Entry> entries = ValidEntries(file);
  // 0 stands for no valid entry.
  return entries.empty() ? 0 : entries.back().sequence;
}

// Returns false, with replayed untouched, when the file already holds every image. Otherwise
// replayed must not be the string that file views, as the images are read from there while it
// grows.
bool ReplayIndexJournal(std::string_view file, std::string& replayed) {
  std::map<std::uint32_t, const char*> last;  // each node's bytes as the latest entry has them
  for (const Entry& entry : ValidEntries(file))
    for (std::size_t i = 0; i < entry.count; ++i)
      last[ReadLe32(entry.slot + kOffsetsAt + 4 * i)] = entry.slot + (1 + i) * kNodeSize;
  const auto stands = [&](const auto& node) {
    return std::uint64_t(node.first) + kNodeSize <= file.size() &&
           std::memcmp(file.data() + node.first, node.second, kNodeSize) == 0;
  };
  if (std::all_of(last.begin(), last.end(), stands))
    return false;
  replayed.assign(file);
  for (const auto& [offset, bytes] : last) {
    // Offsets come in ascending order, so growth zero-fills only gaps that no image covers.
    if (offset + kNodeSize > replayed.size())
      replayed.resize(offset + kNodeSize, '\0');
    std::memcpy(replayed.data() + offset, bytes, kNodeSize);
  }
  return true;
}

}  // namespace xdb
