// Groups: crash states of a Backup over an earlier backup in BNG, replayed from its recorded file
// calls (crash_states.h: every kill and every power cut of it). Each state is laid out as a
// working folder of its own and started as the program starts (the start-up tidy completes or
// rolls back a cut backup and says which). After it BNG must hold the earlier backup whole or the
// new one whole (the new one once the backup reported done), nothing of the backup may be left
// beside the files, the live files must be as they were, Perl's XBase must walk the backed-up
// table and index as the engine does, and Restore must take the backup and bring back its files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "crash_states.h"
#include "data.h"
#include "file_faults.h"
#include "maintenance_fixture.h"
#include "peer_tables.h"

namespace fs = std::filesystem;

namespace {

struct BackupCase {
  std::string name, testName;
  // Changes the live files after the earlier backup, before the one recorded.
  std::function<void()> change;
};

void PrintTo(const BackupCase& row, std::ostream* out) {
  *out << row.name;
}

// The names whose files differ between the two trees.
std::string Differing(const FileTree& found, const FileTree& side) {
  std::string names;
  for (const auto& [name, bytes] : found)
    if (!side.contains(name) || side.at(name) != bytes)
      names += " " + name + (side.contains(name) ? "" : " (left over)");
  for (const auto& [name, bytes] : side)
    if (!found.contains(name))
      names += " " + name + " (missing)";
  return names;
}

// The files of a tree under PREFIX ("BNG/" or "" for the live ones) of the four.
FileTree Pair(const FileTree& tree, const std::string& prefix) {
  FileTree files;
  for (const std::string& name : kLiveNames)
    if (const auto file = tree.find(prefix + name); file != tree.end())
      files[name] = file->second;
  return files;
}

class BackupPowerCutTest : public MaintenanceFolderTest,
                           public ::testing::WithParamInterface<BackupCase> {
 protected:
  // Empty when the state is sound after the next start, else what is wrong with it.
  std::string Judge(const FileTree& state, bool reportedDone) {
    const std::string here = scratch_.LayOut(state);
    fs::current_path(here);
    messages.clear();
    TidyWorkingFolder();
    const std::vector<ShownMessage> said = messages;
    const FileTree found = ReadFiles(here);
    const bool old = found == before_, fresh = found == after_;
    std::string fault;
    if (Pair(found, "") != Pair(before_, ""))
      fault = "the live files changed";
    else if (!old && !fresh)
      fault = "after the next start the folder is neither as before the backup (differing:" +
              Differing(found, before_) +
              ") nor as after it (differing:" + Differing(found, after_) + ")";
    else if (reportedDone && !fresh)
      fault = "the backup reported done, but after the next start BNG holds the one before";
    else if (said.size() > 1)
      fault = "the start said " + std::to_string(said.size()) + " things";
    else if (Pair(found, "BNG/") != Pair(state, "BNG/") && said.size() != 1)
      fault = "the start changed BNG and said nothing";
    else if (!said.empty() &&
             (said[0].text.find("It has now been completed") != std::string::npos) != fresh)
      fault = "the start says \"" + said[0].text + "\", but BNG holds the " +
              (fresh ? "new" : "old") + " backup";
    if (fault.empty()) {
      const std::string table = "BNG/Application.dbf", index = "BNG/Application.idx";
      std::string& peer =
          peerWalks_[std::hash<std::string>()(found.at(table) + '\0' + found.at(index))];
      if (peer.empty())
        peer = PeerWalk(table, index);
      if (const std::string walk = EngineWalk(table, index); peer != walk)
        fault = "Perl's XBase sees\n" + peer + "where the engine sees\n" + walk;
    }
    if (fault.empty()) {
      messages.clear();
      RestoreDatabases();
      const FileTree restored = ReadFiles(here);
      if (messages.size() != 1 || messages[0].text != kRestoreComplete)
        fault = "Restore does not take the backup: " +
                (messages.empty() ? std::string("it says nothing") : messages[0].text);
      for (const auto& [name, bytes] : Pair(found, "BNG/"))
        if (fault.empty() && (!restored.contains(name) || restored.at(name) != bytes))
          fault = "Restore does not bring back the backup's " + name;
    }
    fs::current_path(folder);
    return fault;
  }

  ScratchFolder scratch_{"tovri-backup-states"};
  FileTree before_, after_;
  std::map<std::size_t, std::string> peerWalks_;  // by the bytes of the table and its index
};

TEST_P(BackupPowerCutTest, EveryKillAndPowerCutStateLeavesBngWhollyOldOrWhollyNew) {
  BackUpDatabases();
  ChangeEveryLiveFile();
  GetParam().change();
  messages.clear();
  std::vector<FileCall> calls;
  RecordedFiles start;
  {
    ScopedFileCallRecorder recorder(folder);
    start = recorder.start();
    BackUpDatabases();
    calls = recorder.calls();
  }
  ASSERT_FALSE(messages.empty());
  ASSERT_EQ(messages[0].text, "Backup of databases and indexes is complete");
  for (const auto& [name, file] : start)
    before_[name] = file.bytes;
  after_ = ReadFiles(folder);
  ASSERT_NE(Pair(before_, "BNG/"), Pair(after_, "BNG/"));
  ASSERT_EQ(Pair(before_, ""), Pair(after_, ""));
  ExpectEveryCrashStateSound(GetParam().name, start, calls,
                             [&](const FileTree& state, bool done) { return Judge(state, done); });
  EXPECT_GE(peerWalks_.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Backups, BackupPowerCutTest,
    ::testing::Values(BackupCase{"over an earlier backup", "OverAnEarlierBackup", [] {}},
                      // The user pair goes without its index; the stale copy in BNG is removed.
                      BackupCase{"without a live user index", "WithoutALiveUserIndex",
                                 [] { fs::remove("user.idx"); }}),
    [](const auto& info) { return info.param.testName; });

}  // namespace
