#include "table_model.h"

#include <algorithm>
#include <numeric>
#include <random>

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

std::vector<std::string> Rows(const Model& model) {
  std::vector<std::string> rows;
  for (const ModelRow& row : model)
    rows.push_back(row.name + "|code of " + row.name);
  return rows;
}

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
