// Groups: crash states of an import (tovri-tables import-csv), replayed from its recorded file
// calls (crash_states.h: every kill and every power cut of it). Each state is laid out in a fresh
// folder and started as the next tovri-tables command starts, which completes or discards a cut
// import and the index's journal (`check`, which must then find the table sound). After it the
// folder must hold the files from before the import or those after it: table, index and
// activity log all old or all new, every row and every entry logged once, whole, and nothing of
// the import left beside them; the new ones once the import reported done. Perl's
// XBase, which knows nothing of journals, must walk the table and index as the engine does.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "activity_log.h"
#include "crash_states.h"
#include "file_faults.h"
#include "helpers.h"
#include "peer_tables.h"
#include "table_io.h"
#include "xbase_fixture.h"

namespace {

struct ImportCase {
  std::string name;
  int records;     // the table holds these before the import, its index whole
  int logEntries;  // the log holds these before; -1: there is no log yet
  int rows;        // the CSV's
};

void PrintTo(const ImportCase& row, std::ostream* out) {
  *out << row.name;
}

// Names with é and € (in the table as Windows-1252), quotes and commas.
std::string Csv(int rows) {
  std::string csv = "APPNAME,REGCODE,VEMAIL,REQUEST\r\n";
  for (int i = 0; i < rows; ++i) {
    const std::string n = std::to_string(i);
    const std::string name = i % 3 == 0   ? "Caf\xC3\xA9 Guide " + n
                             : i % 3 == 1 ? "\"Notes, \"\"Pro\"\" " + n + "\""
                                          : "Euro \xE2\x82\xAC " + n;
    csv += name + ",CODE-" + n + ",vendor" + n + "@x.example," + (i % 2 ? "Yes" : "No") + "\r\n";
  }
  return csv;
}

// Runs tovri-tables with ARGUMENTS; answers its exit status and what it wrote.
int RunTovriTables(const std::vector<std::string>& arguments, std::string& said) {
  ChildOptions options;
  options.argv = {TOVRI_TABLES};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  const ChildResult tool = RunChild(options);
  said += tool.out + tool.err;
  return tool.exitStatus;
}

// The table and index are judged by what the engine reads of them (bytes past the counted
// records are no records), every other file by its bytes. An empty log where the side has none
// is the same log (no entries): the program itself makes it empty before its first entry.
FileTree OtherFiles(FileTree files, const FileTree& side) {
  files.erase("Application.dbf");
  files.erase("Application.idx");
  const auto log = files.find(ActivityLog);
  if (log != files.end() && log->second.empty() && side.count(ActivityLog) == 0)
    files.erase(log);
  return files;
}

bool IsSide(const FileTree& found, const std::string& walk, const FileTree& side,
            const std::string& sideWalk) {
  return walk == sideWalk && OtherFiles(found, side) == OtherFiles(side, side);
}

// What differs between the folder and one side, one line per file.
std::string Differences(const FileTree& found, const std::string& walk, const FileTree& side,
                        const std::string& sideWalk) {
  std::string lines;
  if (walk != sideWalk)
    lines += "  the table and index read otherwise (" +
             std::to_string(std::count(walk.begin(), walk.end(), '\n') - 1) + " records, " +
             std::to_string(std::count(sideWalk.begin(), sideWalk.end(), '\n') - 1) +
             " expected)\n";
  const FileTree others = OtherFiles(found, side), expected = OtherFiles(side, side);
  for (const auto& [name, bytes] : others) {
    const auto there = expected.find(name);
    if (there == expected.end())
      lines += "  " + name + " is left over\n";
    else if (there->second != bytes)
      lines += "  " + name + " differs (" + std::to_string(bytes.size()) + " bytes, " +
               std::to_string(there->second.size()) + " expected)\n";
  }
  for (const auto& [name, bytes] : expected)
    if (others.count(name) == 0)
      lines += "  " + name + " is missing\n";
  return lines;
}

class ImportPowerCutTest : public XbaseTest, public ::testing::WithParamInterface<ImportCase> {
 protected:
  // Empty when the state is sound after the next start, else what is wrong with it.
  std::string Judge(const FileTree& state, bool reportedDone) {
    const std::string folder = Path("state-" + std::to_string(states_++));
    std::filesystem::create_directory(folder);
    LayOutFiles(state, folder);
    const std::string table = folder + "/Application.dbf", index = folder + "/Application.idx";
    std::string said;
    const int status = RunTovriTables({"check", table, index}, said);
    if (status != 0)
      return "the next command's check exits " + std::to_string(status) + ": " + said;
    const FileTree found = ReadFiles(folder);
    const std::string walk = EngineWalk(table, index);
    const bool old = IsSide(found, walk, before_, beforeWalk_);
    const bool fresh = IsSide(found, walk, after_, afterWalk_);
    if (!old && !fresh)
      return "after the next start the folder is neither as before the import:\n" +
             Differences(found, walk, before_, beforeWalk_) + "nor as after it:\n" +
             Differences(found, walk, after_, afterWalk_);
    if (reportedDone && !fresh)
      return "the import reported done, but after the next start the folder is as before it";
    if (!kPeersRun)
      return "";
    std::string& peer = peerWalks_[std::hash<std::string>()(found.at("Application.dbf") + '\0' +
                                                            found.at("Application.idx"))];
    if (peer.empty())
      peer = PeerWalk(table, index);
    if (peer != walk)
      return "Perl's XBase sees\n" + peer + "where the engine sees\n" + walk;
    return "";
  }

  int states_ = 0;
  FileTree before_, after_;
  std::string beforeWalk_, afterWalk_;
  std::map<std::size_t, std::string> peerWalks_;  // by the bytes of the table and its index
};

TEST_P(ImportPowerCutTest, EveryKillAndPowerCutStateIsAsBeforeOrWithEveryRowAndEntry) {
  const ImportCase& row = GetParam();
  db_ = XDBOPEN(Path("Application.dbf"), kXdbReadWrite);
  for (int i = 0; i < row.records; ++i)
    Add({"name " + std::to_string(i * 37 % 101), "code " + std::to_string(i), "v@x.example",
         "Yes"});
  XDBCLOSE(db_);
  db_ = 0;
  OpenApplication();  // the index written whole, as every open of the program leaves it
  XDBCLOSE(db_);
  db_ = 0;
  for (int i = 0; i < row.logEntries; ++i)
    ASSERT_TRUE(AppendLogEntryIn(folder_.string(), LogKind::ApplicationAdded,
                                 {"name " + std::to_string(i), "code", "v@x.example", "Yes"}));
  if (row.logEntries == 0)
    WriteFile(ActivityLog, "");
  const std::string csv = Csv(row.rows);

  std::vector<FileCall> calls;
  RecordedFiles start;
  {
    ScopedFileCallRecorder recorder(folder_.string());
    start = recorder.start();
    std::string message;
    int imported = 0;
    ASSERT_EQ(ImportCsv(Path("Application.dbf"), Path("Application.idx"), csv, message, imported),
              ImportOutcome::Imported)
        << message;
    ASSERT_EQ(imported, row.rows);
    calls = recorder.calls();
  }
  for (const auto& [name, file] : start)
    before_[name] = file.bytes;
  after_ = ReadFiles(folder_.string());
  afterWalk_ = EngineWalk(Path("Application.dbf"), Path("Application.idx"));
  const std::string beforeFolder = Path("before");
  std::filesystem::create_directory(beforeFolder);
  LayOutFiles(before_, beforeFolder);
  beforeWalk_ = EngineWalk(beforeFolder + "/Application.dbf", beforeFolder + "/Application.idx");
  ASSERT_NE(beforeWalk_, afterWalk_);

  ExpectEveryCrashStateSound(row.name, start, calls,
                             [&](const FileTree& state, bool done) { return Judge(state, done); });
  if (kPeersRun) {
    EXPECT_GE(peerWalks_.size(), 2u) << "both the old files and the new ones were walked";
  }
}

INSTANTIATE_TEST_SUITE_P(Imports, ImportPowerCutTest,
                         ::testing::Values(ImportCase{"into a table with records and a log", 40, 3,
                                                      300},
                                           ImportCase{"with no log yet", 40, -1, 200}),
                         [](const auto& info) { return CaseName(info.param.name); });

}  // namespace
