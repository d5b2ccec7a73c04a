#pragma once
// The index file's journal: where a change of the tree in place is first written whole.
//
// A change writes the new bytes of every node it alters (the header at offset 0 among them) as
// one entry into one of two journal slots, syncs the file, and only then writes those nodes in
// their places. The slots alternate, so that the entry of the change before stays whole until
// this one is on disk, and a sync comes between a change's nodes in place and the next reuse of
// its slot. After a crash, applying the valid entries of both slots, older first, gives the tree
// of the last change whose entry reached the disk, whatever part of its nodes did.
//
// The slots are nodes no tree pointer reaches, so that other readers never see them. The header
// names them in its unused tail: byte 458 holds 'J', byte 459 how many nodes a slot holds, bytes
// 508 to 511 the offset of the first slot; the free list before them then holds at most 12 nodes.
// A slot holds enough nodes for the largest change of the tree's height when it is named: a split
// on every level of both paths of a put.
//
// A slot is one node of its own (the magic, a sequence number, the count, a CRC-32 of the entry
// and the offsets of the nodes) followed by the nodes' bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xdb {

struct NodeImage {
  std::uint32_t offset;
  std::string bytes;  // 512
};

struct JournalPlace {
  std::uint32_t at = 0;   // the first slot; 0: none
  std::size_t nodes = 0;  // a slot's room for nodes
  std::uint32_t bytes() const { return std::uint32_t(2 * (1 + nodes) * 512); }
  bool holds(std::uint64_t offset) const {  // whether a node at offset lies in either slot
    return at != 0 && offset + 512 > at && offset < at + std::uint64_t(bytes());
  }
};

// Room for the largest change of a tree of `levels` levels.
std::size_t JournalNodesFor(std::size_t levels);
// The journal as the header names it, or none: not named, or named at a place or of a size no
// journal can have.
JournalPlace JournalOf(std::string_view header);
// The header (512 bytes) naming the journal.
void NameJournal(char* header, const JournalPlace& journal);
// How many free nodes the header's list can hold, with or without a journal named.
std::size_t FreeListCapacity(bool journal);

// The bytes of one journal entry: its slot's first node, then the nodes' bytes.
std::string JournalEntry(std::uint64_t sequence, const std::vector<NodeImage>& nodes);
// Where the entry numbered `sequence` goes: slots alternate.
std::uint32_t JournalSlot(const JournalPlace& journal, std::uint64_t sequence);

// The highest sequence number among the file's valid entries (0: none).
std::uint64_t LastJournalSequence(std::string_view file);
// Whether the file, with its valid journal entries applied, differs from itself: then `replayed`
// holds it so (longer, when an entry adds nodes past its end).
bool ReplayIndexJournal(std::string_view file, std::string& replayed);

}  // namespace xdb
