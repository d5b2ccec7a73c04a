/*
 * Plays one list of changes against both an in-memory model and the engine's table, so that the
 * two can be compared. RandomChanges builds the list on a private copy of the model, which keeps
 * the record numbers valid; ApplyToModel and ApplyToEngine then carry out each change. Rows and
 * IndexOrder derive from the model what the files should hold, and ReadDisk reads them back
 * through the engine. IndexTreeFault, JournalOf and TreeOrder read the index file's bytes
 * themselves, without the engine.
 */
#include "table_model.h"

#include <algorithm>
#include <numeric>
#include <random>

// Put and delete need a record from 1 to the model's size. A delete only flags the row, so the
// numbers stay until a pack, which drops flagged rows and moves the later ones down: with record 2
// flagged, record 3 becomes 2.
void ApplyToModel(const Change& change, Model& model) {
  switch (change.kind) {
    case Change::kAppend:
      model.push_back({change.name, false});
      break;
    case Change::kPut:
      model[std::size_t(change.record - 1)].name = change.name;
      break;
    case Change::kDelete:
      model[std::size_t(change.record - 1)].deleted = true;
      break;
    case Change::kPack:
      std::erase_if(model, [](const ModelRow& row) { return row.deleted; });
      break;
  }
}

int ApplyToEngine(const Change& change, DatabaseHandle table) {
  XDBRESETERROR();
  int record = change.record;
  switch (change.kind) {
    case Change::kAppend:
    case Change::kPut:
      XDBCLEARBUFFER(table);
      XDBASSIGNFIELD(table, "", 1, change.name);
      // Rows builds the same text from the name alone, so the two must change together.
      XDBASSIGNFIELD(table, "", 2, "code of " + change.name);
      XDBASSIGNFIELD(table, "", 4, "Yes");
      if (change.kind == Change::kAppend)
        XDBADDRECORD(table);
      else
        XDBPUTRECORD(table, record);
      break;
    case Change::kDelete:
      XDBDELETERECORD(table, record);
      break;
    case Change::kPack:
      XDBPACK(table);
      break;
  }
  return XDBERROR();
}

std::vector<Change> RandomChanges(unsigned seed, int count, Model model) {
  std::mt19937 random(seed);
  const char* stems[] = {"alpha", "Beta", "gamma", "\xC9toile", "delta", "Zulu"};
  std::vector<Change> changes;
  for (int i = 0; i < count; ++i) {
    Change change{Change::kAppend, 0,
                  std::string(stems[random() % 6]) + " " + std::to_string(random() % 1000)};
    // Of the ten values, 0 to 3 append, 4 to 6 put, 7 and 8 delete and 9 packs; an empty model
    // appends whatever the draw, as there is no record to choose.
    const unsigned pick = random() % 10;
    if (!model.empty() && pick >= 4) {
      change.record = int(random() % model.size()) + 1;
      change.kind = pick < 7 ? Change::kPut : pick < 9 ? Change::kDelete : Change::kPack;
    }
    ApplyToModel(change, model);
    changes.push_back(change);
  }
  return changes;
}

// A deleted row gets no mark here, whereas ReadDisk ends such a row with an asterisk.
std::vector<std::string> Rows(const Model& model) {
  std::vector<std::string> rows;
  for (const ModelRow& row : model)
    rows.push_back(row.name + "|code of " + row.name);
  return rows;
}

// Keys are cut or padded to the key width and compared as unsigned bytes, so an accented capital
// comes after Z. The stable sort starts from ascending record numbers, so equal keys stay in that
// order: beta, Alpha, alpha gives 2, 3, 1.
std::vector<int> IndexOrder(const Model& model) {
  std::vector<int> order(model.size());
  std::iota(order.begin(), order.end(), 1);
  auto key = [&](int record) {
    std::string name = AnsiUpper(model[std::size_t(record - 1)].name.substr(0, kNameKeyWidth));
    name.resize(kNameKeyWidth, ' ');
    return name;
  };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
  return order;
}

DiskState ReadDisk(const std::string& tableFile, const std::string& indexFile) {
  DiskState state;
  XDBRESETERROR();
  const DatabaseHandle table = XDBOPEN(tableFile, kXdbReadOnlyMode);
  if (table == 0) {
    state.fault = std::string("table does not open: ") + XdbErrorText(XDBERROR());
    return state;
  }
  for (int n = 1; n <= XDBRECORDCOUNT(table); ++n) {
    XDBGETRECORD(table, n);
    state.rows.push_back(XDBFIELDVALUE(table, "", 1) + "|" + XDBFIELDVALUE(table, "", 2) +
                         (XDBDELETED(table) ? "*" : ""));
  }
  const IndexHandle index = XDBOPENINDEX(indexFile, table);
  if (index == 0) {
    state.fault = std::string("index does not open: ") + XdbErrorText(XDBERROR());
  } else {
    for (XDBMOVEFIRST(table, index); !XDBEOF(table); XDBMOVENEXT(table, index))
      state.indexOrder.push_back(XDBRECORDNUMBER(table));
    state.ok = XdbCheck(table, 0, state.fault) == kXdbOk;
  }
  XDBCLOSE(table);
  XDBRESETERROR();
  return state;
}

namespace {

std::uint32_t Le(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes.at(at + std::size_t(i)));
  return value;
}
std::uint32_t Be32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes.at(at + std::size_t(i)));
  return value;
}

}  // namespace

// Goes down the tree one level at a time and returns the first fault found, or an empty string. A
// node takes 512 bytes: attributes and entry count of two bytes each, two four-byte links, then
// from byte 12 the entries, each a key and a four-byte big-endian number.
std::string IndexTreeFault(const std::string& file) {
  const std::size_t keyLength = Le(file, 12, 2);
  std::vector<std::uint32_t> level{Le(file, 0, 4)};
  std::vector<std::string> lastKeys;  // of the nodes of the level above, left to right
  for (int depth = 0; depth < 32; ++depth) {
    std::vector<std::uint32_t> below;
    std::vector<std::string> lasts;
    bool leaves = false;
    for (std::size_t i = 0; i < level.size(); ++i) {
      const std::size_t node = level[i];
      if (node + 512 > file.size())
        return "node outside the file";
      const std::uint32_t attributes = Le(file, node, 2), count = Le(file, node + 2, 2);
      if (i == 0)
        leaves = attributes & 2;
      if (bool(attributes & 2) != leaves)
        return "leaves at different depths";
      if (bool(attributes & 1) != (depth == 0))
        return "the root flag on a node that is not the root, or missing";
      if (Le(file, node + 4, 4) != (i > 0 ? level[i - 1] : 0xFFFFFFFFu) ||
          Le(file, node + 8, 4) != (i + 1 < level.size() ? level[i + 1] : 0xFFFFFFFFu))
        return "a node's links to its neighbours are wrong at depth " + std::to_string(depth);
      if (count == 0 && depth > 0)
        return "an empty node below the root";
      const std::size_t entries = node + 12;
      const std::string last = file.substr(entries + (count - 1) * (keyLength + 4), keyLength);
      // lastKeys runs parallel to level: entry i is the key the parent holds for node i, and it
      // must equal that node's last key.
      if (!lastKeys.empty() && count > 0 && last != lastKeys[i])
        return "an inner key is not the last key below it, depth " + std::to_string(depth);
      for (std::uint32_t e = 0; !leaves && e < count; ++e) {
        below.push_back(Be32(file, entries + e * (keyLength + 4) + keyLength));
        lasts.push_back(file.substr(entries + e * (keyLength + 4), keyLength));
      }
    }
    if (leaves)
      return "";
    level = std::move(below);
    lastKeys = std::move(lasts);
  }
  return "deeper than 32 levels";
}

// The start is read from the last four bytes of the first 512, the length from byte 459: a 3 there
// gives 2 * (1 + 3) * 512 = 4096 bytes. A short file or one without the J gives the default span.
JournalSpan JournalOf(const std::string& file) {
  if (file.size() < 512 || file[458] != 'J')
    return {};
  const std::size_t at = Le(file, 508, 4);
  return {at, at + 2 * (1 + static_cast<unsigned char>(file[459])) * 512};
}

// Walks depth first with a stack of nodes still to visit, and collects record numbers from the
// leaves, left to right. A node outside the file gives an empty list, not a partial one.
std::vector<int> TreeOrder(const std::string& file) {
  const std::size_t keyLength = Le(file, 12, 2);
  std::vector<int> order;
  std::vector<std::uint32_t> path{Le(file, 0, 4)};
  while (!path.empty() && path.size() < 32 && order.size() <= file.size()) {
    const std::size_t node = path.back();
    path.pop_back();
    if (node + 512 > file.size())
      return {};
    const std::uint32_t count = Le(file, node + 2, 2);
    const bool leaf = Le(file, node, 2) & 2;
    for (std::uint32_t e = 0; leaf && e < count; ++e)
      order.push_back(int(Be32(file, node + 12 + e * (keyLength + 4) + keyLength)));
    for (std::uint32_t e = count; !leaf && e > 0; --e)  // the first child on top
      path.push_back(Be32(file, node + 12 + (e - 1) * (keyLength + 4) + keyLength));
  }
  return order;
}
