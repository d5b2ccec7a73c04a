#pragma once
// A model of Application.dbf as a list of rows, the changes that tests apply to both the model
// and the engine, and what the files on disk hold, read back through fresh handles.

#include <string>
#include <vector>

#include "xbase.h"

struct ModelRow {
  std::string name;
  bool deleted = false;  // marked by a delete of the writing handle; gone after its next pack
};
using Model = std::vector<ModelRow>;

struct Change {
  enum Kind { kAppend, kPut, kDelete, kPack } kind;
  int record = 0;  // for put and delete
  std::string name;
};

void ApplyToModel(const Change& change, Model& model);
// Applies the change through the XDB calls; returns XDBERROR after it (reset before).
int ApplyToEngine(const Change& change, DatabaseHandle table);
// A random sequence of changes that stays valid when applied in order from `start`.
std::vector<Change> RandomChanges(unsigned seed, int count, Model start);

// Rows of the model as ReadDisk gives them: "name|code". A mark of the writing handle is not on
// disk (ReadDisk appends "*" only for a record flagged in the file).
std::vector<std::string> Rows(const Model& model);
// Record numbers of the model in index order (upper-cased first 25 characters, then number).
std::vector<int> IndexOrder(const Model& model);

// What the files hold now, read with fresh read-only handles. ok is false (and fault says why)
// when the table or index does not open or the table fails XdbCheck.
struct DiskState {
  bool ok = false;
  std::string fault;
  std::vector<std::string> rows;
  std::vector<int> indexOrder;
};
DiskState ReadDisk(const std::string& table, const std::string& index);

// Empty when an index file's tree is whole by its own reading: all leaves at one depth, the root
// flag on the root alone, every node linked to its neighbours on its level, every inner key the
// last key of its child; otherwise the first fault.
std::string IndexTreeFault(const std::string& indexFile);
// Where an index file's journal stands, as its header names it ('J' at byte 458, the nodes a slot
// holds at 459, the first of its two slots at 508); empty before its first change in place.
struct JournalSpan {
  std::size_t begin = 0, end = 0;
  std::size_t slotBytes() const { return (end - begin) / 2; }
};
JournalSpan JournalOf(const std::string& indexFile);
// The record numbers of an index file's leaves, left to right, read from its tree alone (as a
// reader that knows nothing of the journal reads it).
std::vector<int> TreeOrder(const std::string& indexFile);
