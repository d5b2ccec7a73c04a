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
