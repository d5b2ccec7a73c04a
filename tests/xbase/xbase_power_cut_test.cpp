// Groups: crash states of one change of the engine, replayed from its recorded file calls
// (crash_states.h: every kill and every power cut of the change), each laid out in a fresh folder
// and started as the program starts: the pending index journal completed, then read by the engine
// and by Perl's XBase. Each state must open, hold the old or the new table (the new one once the
// change reported done), an index no newer than the table and no older than the change before, a
// peer's walk the same as the engine's, and, after the program's open, an index that agrees with
// the table.

#include <algorithm>
#include <functional>

#include "crash_states.h"
#include "file_faults.h"
#include "helpers.h"
#include "peer_tables.h"
#include "table_model.h"
#include "xbase_fixture.h"

namespace {

// What one state of the files must be: the table's rows and the index's order.
struct Expected {
  std::vector<std::string> rows;
  std::vector<int> indexOrder;
};

struct Scenario {
  std::string name;
  int records;  // the table starts with these, its index written whole
  // Brings the open table to where the recorded change starts (its index may lag).
  std::function<void(const std::string& folder, DatabaseHandle&, Model&)> prepare;
  // The steps recorded, each a call of the program's, and the model as each leaves it.
  std::vector<std::function<void(const std::string& folder, DatabaseHandle, Model&)>> steps;
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

Change Named(Change::Kind kind, int record, const std::string& name) {
  return {kind, record, name};
}

void Step(DatabaseHandle table, Model& model, const Change& change) {
  ASSERT_EQ(ApplyToEngine(change, table), kXdbOk);
  ApplyToModel(change, model);
}

class PowerCutTest : public XbaseTest, public ::testing::WithParamInterface<Scenario> {
 protected:
  // Lays out the state's files in a folder of their own; answers it.
  std::string LayOut(const FileTree& state, int number) {
    const std::string folder = Path("state-" + std::to_string(number));
    std::filesystem::create_directory(folder);
    LayOutFiles(state, folder);
    return folder;
  }

  // Empty when the state is sound, else what is wrong with it. `done`: the steps reported done.
  std::string Judge(const std::string& folder, std::size_t done,
                    const std::vector<Expected>& states) {
    const std::string table = folder + "/Application.dbf";
    const std::string index = folder + "/Application.idx";
    if (const int error = XdbCompleteIndexJournal(table, index, nullptr, true); error != kXdbOk)
      return std::string("the start cannot complete the journal: ") + XdbErrorText(error);
    XDBRESETERROR();
    const DiskState disk = ReadDisk(table, index);
    if (!disk.ok)
      return "does not open: " + disk.fault;
    const std::size_t last = std::min(done + 1, states.size() - 1);
    std::size_t tableState = states.size(), indexState = states.size();
    for (std::size_t s = done; s <= last; ++s) {
      if (disk.rows == states[s].rows)
        tableState = s;
      if (disk.indexOrder == states[s].indexOrder && indexState == states.size())
        indexState = s;
    }
    if (tableState == states.size())
      return "the table is neither the old nor the new one (" + std::to_string(disk.rows.size()) +
             " records, " + std::to_string(done) + " steps done)";
    if (indexState == states.size() || indexState > tableState)
      return "the index is not the table's, nor the one before";
    if (kPeersRun) {
      const std::string peer = PeerWalk(table, index);
      if (const std::string walk = EngineWalk(table, index); peer != walk)
        return "Perl's XBase sees\n" + peer + "where the engine sees\n" + walk;
    }
    const DatabaseHandle opened = XDBOPEN(table, kXdbReadWrite);
    const IndexHandle idx = XDBOPENINDEX(index, opened);
    XDBREINDEX(opened, idx, 0);
    std::string fault;
    const int checked = XdbCheck(opened, idx, fault);
    XDBCLOSE(opened);
    XDBRESETERROR();
    if (checked != kXdbOk)
      return "after the program's open the index disagrees: " + fault;
    return "";
  }
};

TEST_P(PowerCutTest, EveryKillAndPowerCutStateIsTheOldOrTheNew) {
  const Scenario& scenario = GetParam();
  Model model;
  db_ = XDBOPEN(Path("Application.dbf"), kXdbReadWrite);
  for (int i = 0; i < scenario.records; ++i)
    Step(db_, model, Named(Change::kAppend, 0, "name " + std::to_string(i * 37 % 101)));
  XDBCLOSE(db_);
  OpenApplication();  // the index written whole, as every open of the program leaves it
  if (scenario.prepare)
    scenario.prepare(folder_.string(), db_, model);
  ASSERT_FALSE(HasFatalFailure());
  std::vector<Expected> states{{Rows(model), {}}};
  {
    const DiskState before = ReadDisk(Path("Application.dbf"), Path("Application.idx"));
    states[0].indexOrder = before.indexOrder;
  }
  std::vector<std::size_t> stepEnds;
  std::vector<FileCall> calls;
  RecordedFiles start;
  {
    ScopedFileCallRecorder recorder(folder_.string());
    start = recorder.start();
    for (const auto& step : scenario.steps) {
      step(folder_.string(), db_, model);
      ASSERT_FALSE(HasFatalFailure());
      stepEnds.push_back(recorder.calls().size());
      states.push_back({Rows(model), IndexOrder(model)});
    }
    calls = recorder.calls();
  }
  XDBCLOSE(db_);
  db_ = 0;

  int number = 0;
  const CrashReplay replay = ReplayCrashStates(
      start, calls,
      [&](std::size_t prefix) {
        return int(std::count_if(stepEnds.begin(), stepEnds.end(),
                                 [&](std::size_t end) { return end <= prefix; }));
      },
      [&](const FileTree& state, int done) {
        return Judge(LayOut(state, number++), std::size_t(done), states);
      });
  std::cout << scenario.name << ": " << calls.size() << " file calls, " << replay.judged
            << " distinct states, " << replay.bad << " bad\n";
  EXPECT_EQ(replay.bad, 0) << replay.firstFault;
  EXPECT_GE(replay.judged, 2);  // at least the old state and the new
}

std::vector<Scenario> Scenarios() {
  using Steps = std::vector<std::function<void(const std::string&, DatabaseHandle, Model&)>>;
  const auto one = [](Change change) {
    return Steps{[change](const std::string&, DatabaseHandle t, Model& m) { Step(t, m, change); }};
  };
  std::vector<Scenario> scenarios;
  scenarios.push_back({"append", 40, nullptr, one(Named(Change::kAppend, 0, "name 50a"))});
  scenarios.push_back(
      {"put with a changed key", 40, nullptr, one(Named(Change::kPut, 3, "aaa to the front"))});
  scenarios.push_back({"delete with its pack", 40, nullptr,
                       Steps{[](const std::string&, DatabaseHandle t, Model& m) {
                         Step(t, m, Named(Change::kDelete, 5, ""));
                         Step(t, m, Named(Change::kPack, 0, ""));
                       }}});
  // Three records appended while the index was not open: the reindex recorded brings it level.
  scenarios.push_back({"reindex", 40,
                       [](const std::string& folder, DatabaseHandle& t, Model& m) {
                         XDBCLOSE(t);
                         t = XDBOPEN(folder + "/Application.dbf", kXdbReadWrite);
                         for (const char* name : {"name 7a", "name 70a", "aaa"})
                           Step(t, m, Named(Change::kAppend, 0, name));
                       },
                       Steps{[](const std::string& folder, DatabaseHandle t, Model&) {
                         XDBRESETERROR();
                         XDBREINDEX(t, XDBOPENINDEX(folder + "/Application.idx", t), 0);
                         ASSERT_EQ(XDBERROR(), kXdbOk);
                       }}});
  // A put that empties the last leaf (35 records: leaves of 17, 17 and 1), then an append that
  // splits a leaf: the node the put freed is the one the append's new leaf takes.
  scenarios.push_back({"put that frees a node, then an append", 35, nullptr,
                       Steps{[](const std::string&, DatabaseHandle t, Model& m) {
                               Step(t, m, Named(Change::kPut, IndexOrder(m).back(), "aaa"));
                             },
                             [](const std::string&, DatabaseHandle t, Model& m) {
                               // Into the full middle leaf, now the last: it splits.
                               const std::vector<int> order = IndexOrder(m);
                               const std::string& near = m[order[order.size() - 2] - 1].name;
                               Step(t, m, Named(Change::kAppend, 0, near + " a"));
                             }}});
  return scenarios;
}

// A put killed among its nodes in place (a split on its way): Perl's XBase, which ignores the
// journal, walks a torn index until a tovri-tables command completes the change, and check says it
// did.
TEST_F(XbaseTest, TovriTablesCompletesACutShortChangeBeforeAPeerReads) {
  Model model;
  db_ = XDBOPEN(Path("Application.dbf"), kXdbReadWrite);
  for (int i = 0; i < 60; ++i)
    Step(db_, model, Named(Change::kAppend, 0, "name " + std::to_string(i * 37 % 101)));
  XDBCLOSE(db_);
  OpenApplication();
  std::vector<FileCall> calls;
  RecordedFiles start;
  {
    ScopedFileCallRecorder recorder(folder_.string());
    start = recorder.start();
    Step(db_, model, Named(Change::kPut, IndexOrder(model).back(), "aaa"));
    calls = recorder.calls();
  }
  XDBCLOSE(db_);
  db_ = 0;
  // Killed after the journal's sync and the first node in its place.
  const std::uint64_t index = start.at("Application.idx").id;
  const auto synced = std::find_if(calls.begin(), calls.end(), [&](const FileCall& call) {
    return call.kind == FileCall::kSync && call.id == index;
  });
  ASSERT_LT(synced + 2, calls.end());
  LayOutFiles(KilledAfter(start, calls, std::size_t(synced + 2 - calls.begin())), folder_.string());
  const std::string table = Path("Application.dbf"), indexFile = Path("Application.idx");
  const std::vector<int> order = IndexOrder(model);
  const auto walked = [&] {
    const std::string peer = PeerWalk(table, indexFile);
    return peer.substr(peer.find("walk:"));
  };
  std::string expected = "walk:";
  for (int record : order)
    expected += " " + std::to_string(record);
  expected += "\n";
  if (kPeersRun) {
    EXPECT_NE(walked(), expected) << "the state is not torn for a reader without the journal";
  }

  ChildOptions toolOptions;
  toolOptions.argv = {TOVRI_TABLES, "check", table, indexFile};
  const ChildResult tool = RunChild(toolOptions);
  const std::string said = tool.out + tool.err;
  EXPECT_EQ(tool.exitStatus, 0) << said;
  EXPECT_NE(said.find("completed a change of the index that a crash had cut short"),
            std::string::npos)
      << said;
  if (kPeersRun) {
    EXPECT_EQ(walked(), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, PowerCutTest, ::testing::ValuesIn(Scenarios()),
                         [](const auto& info) { return CaseName(info.param.name); });

}  // namespace
