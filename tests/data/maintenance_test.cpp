// Groups: Backup (round trip, overwrite, missing folder or files, a failed write); Restore (round
// trip, missing backup copies keep the live files); Re-index (empty table, after a failed table
// open, the rebuild itself). Damaged files, repairs and crashes: repair_test.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "data.h"
#include "maintenance_fixture.h"

namespace fs = std::filesystem;

namespace {

// Runs the backup, restore and re-index commands on real files in a working folder and judges them
// by bytes and by messages. A typical case takes a Snapshot, changes or removes files, runs one
// command, then compares the live files or BNG with what was saved. ChangeEveryLiveFile supplies a
// second state, so that a command that copied nothing cannot pass. The shared `messages` list
// keeps growing, so it is cleared before a call whose messages are counted. Re-index cases use the
// plain WorkingFolderTest and start from the empty shipped table.
constexpr const char* kBackupComplete = "Backup of databases and indexes is complete";
// BackUpDatabases ends by closing the Databases dialog; with none open it reports this, which is
// why a Backup case counts two messages and a Restore case one.
constexpr const char* kNoDialog = "wHandle Error 1005 in Back Up Databases Function";

class Maintenance : public MaintenanceFolderTest {
 protected:
  // EXPECT_EQ lets the test run on, so an empty list must yield a blank message here instead of an
  // index past its end.
  ShownMessage Only(const std::vector<ShownMessage>& shown) const {
    EXPECT_EQ(shown.size(), 1u);
    return shown.empty() ? ShownMessage{"", "", 0} : shown[0];
  }
};

// Names {"User.dbf"} give the heading, the intro and an indented "User.dbf", each on its own line.
// There is no closing line break, so text appended by a caller starts with its own.
std::string Warning(const std::string& heading, const std::string& intro,
                    const std::vector<std::string>& names) {
  std::string text = heading + "\r\n" + intro;
  for (const std::string& name : names)
    text += "\r\n   " + name;
  return text;
}

using Backup = Maintenance;

TEST_F(Backup, CopiesTheFourFilesByteForByteAndOverwritesTheLastBackup) {
  BackUpDatabases();
  EXPECT_EQ(Snapshot("BNG/"), Snapshot(""));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, kBackupComplete);
  EXPECT_EQ(messages[0].title, "TOVRI System Message");
  EXPECT_EQ(messages[0].uType, 0x2040u);
  EXPECT_EQ(messages[1].text, kNoDialog) << "no Databases dialog is open to close";
  EXPECT_EQ(messages[1].uType, 0x2030u);

  // Kept to show that the second backup replaced these bytes; matching the live files would prove
  // little if the two states were the same.
  const auto first = Snapshot("BNG/");
  ChangeEveryLiveFile();
  BackUpDatabases();
  EXPECT_EQ(Snapshot("BNG/"), Snapshot(""));
  EXPECT_NE(Snapshot("BNG/"), first);
}

TEST_F(Backup, NamesTheFilesItCouldNotCopyAndCopiesTheRest) {
  struct Row {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> notCopied;  // empty: the plain completion notice
    bool noFolder;
  };
  // A directory named BNG/User.dbf blocks the place where the copy has to land. That row lists the
  // table alone, so user.idx is still expected in BNG, while a missing table takes its index with
  // it.
  const std::vector<Row> rows = {
      {"no user.idx is not worth a warning", [this] { fs::remove(PathOf("user.idx")); }, {}, false},
      {"missing table, and its index goes with it",
       [this] { fs::remove(PathOf("Application.dbf")); },
       {"Application.dbf", "Application.idx (goes with Application.dbf)"},
       false},
      {"a backup copy that cannot be written",
       [this] { fs::create_directory(PathOf("BNG/User.dbf")); },
       {"User.dbf"},
       false},
      {"no BNG folder",
       [this] { fs::remove_all(PathOf("BNG")); },
       {"Application.dbf", "User.dbf", "Application.idx", "user.idx"},
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The framework calls SetUp once per test, not per row; a fresh folder keeps what one row
    // removed from reaching the next.
    TearDown();
    SetUp();
    messages.clear();
    row.arrange();
    // Taken after `arrange`, so a file the row removed is expected to stay "<missing>".
    const auto live = Snapshot("");
    BackUpDatabases();

    ASSERT_EQ(messages.size(), 2u);
    if (row.notCopied.empty()) {
      EXPECT_EQ(messages[0].text, kBackupComplete);
      EXPECT_EQ(messages[0].uType, 0x2040u);
    } else {
      std::string heading = "Backup of databases and indexes is not complete.";
      if (row.noFolder)
        heading += "\r\nThe BNG folder does not exist in the working folder.";
      EXPECT_EQ(messages[0].text,
                Warning(heading, "These files were not copied into BNG:", row.notCopied));
      EXPECT_EQ(messages[0].uType, 0x2030u);
    }
    EXPECT_EQ(messages[0].title, "TOVRI System Message");
    EXPECT_EQ(messages[1].text, kNoDialog);
    EXPECT_EQ(Snapshot(""), live) << "a backup never touches the live files";
    for (const std::string& name : kLiveNames) {
      const bool listed =
          std::any_of(row.notCopied.begin(), row.notCopied.end(), [&name](const std::string& line) {
            // Accepts the bare name or the name with a reason: "Application.idx (goes with
            // Application.dbf)" starts with "Application.idx (".
            return line == name || line.rfind(name + " (", 0) == 0;
          });
      // A removed user.idx is not listed, yet there are no live bytes to compare its copy with.
      if (!listed && live.at(name) != "<missing>") {
        EXPECT_EQ(ReadFile("BNG/" + name), live.at(name)) << name;
      }
    }
  }
}

using Restore = Maintenance;

TEST_F(Restore, BringsBackTheBackedUpTablesByteForByte) {
  BackUpDatabases();
  const auto backedUp = Snapshot("");
  ChangeEveryLiveFile();
  // If both states were equal, a restore that did nothing would pass.
  ASSERT_NE(Snapshot(""), backedUp);
  messages.clear();

  RestoreDatabases();
  EXPECT_EQ(Snapshot(""), backedUp);
  const ShownMessage shown = Only(messages);
  EXPECT_EQ(shown.text, kRestoreComplete);
  EXPECT_EQ(shown.title, "TOVRI System Message");
  EXPECT_EQ(shown.uType, 0x2040u);

  OpenApplicationDatabase();
  // Two records are the fixture's Maps and atlas; the changed state had one, Zebra.
  EXPECT_EQ(XDBRECORDCOUNT(ApplicationDatabase), 2);
  XDBCLOSE(ApplicationDatabase);
}

TEST_F(Restore, AMissingBackupCopyKeepsItsLiveFileAndIsNamed) {
  BackUpDatabases();
  const auto backedUp = Snapshot("");
  ChangeEveryLiveFile();
  const auto changed = Snapshot("");
  fs::remove(PathOf("BNG/User.dbf"));
  messages.clear();

  RestoreDatabases();
  // The user index goes with its table: neither is restored.
  auto expected = backedUp;
  // Start from the backed-up state and put the changed bytes back for the user pair, so the
  // application pair must still be restored.
  expected["User.dbf"] = changed.at("User.dbf");
  expected["user.idx"] = changed.at("user.idx");
  EXPECT_EQ(Snapshot(""), expected);
  const ShownMessage shown = Only(messages);
  EXPECT_EQ(shown.text, Warning("Restore of databases and indexes is not complete.",
                                "These files were not restored and are unchanged:",
                                {"User.dbf", "user.idx (goes with User.dbf)"}) +
                            "\r\nThe other files have been restored - close and restart TOVRI\r\n" +
                            kBeforeRestoreNote);
  EXPECT_EQ(shown.uType, 0x2030u);
}

TEST_F(Restore, WithNothingBackedUpEveryLiveFileStaysAsItWas) {
  const auto live = Snapshot("");
  RestoreDatabases();
  EXPECT_EQ(Snapshot(""), live);
  // user.idx is not in BNG either but goes unlisted, as a missing user.idx does in a backup. With
  // nothing replaced, the note about the before-restore copy is absent.
  EXPECT_EQ(Only(messages).text, Warning("Restore of databases and indexes is not complete.",
                                         "These files were not restored and are unchanged:",
                                         {"Application.dbf", "User.dbf", "Application.idx"}));

  messages.clear();
  fs::remove_all(PathOf("BNG"));
  RestoreDatabases();
  EXPECT_EQ(Snapshot(""), live);
  EXPECT_EQ(Only(messages).text, Warning("Restore of databases and indexes is not complete.\r\n"
                                         "The BNG folder does not exist in the working folder.",
                                         "These files were not restored and are unchanged:",
                                         {"Application.dbf", "User.dbf", "Application.idx"}));
}

TEST_F(Restore, FindsTheBackupCopiesWithoutRegardToCase) {
  BackUpDatabases();
  const auto backedUp = Snapshot("");
  // Neither new spelling matches the program's own, so an exact lookup would miss them. The live
  // files must still come back under their usual names, which Snapshot reads.
  fs::rename(PathOf("BNG/Application.idx"), PathOf("BNG/application.IDX"));
  fs::rename(PathOf("BNG/User.dbf"), PathOf("BNG/USER.DBF"));
  ChangeEveryLiveFile();
  messages.clear();

  RestoreDatabases();
  EXPECT_EQ(Snapshot(""), backedUp);
  EXPECT_EQ(Only(messages).text, kRestoreComplete);
}

using Reindex = WorkingFolderTest;

TEST_F(Reindex, OnTheEmptyShippedTableSaysItIsDone) {
  ReindexDatabases();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Databases have been reindexed");
  EXPECT_EQ(messages[0].title, "TOVRI System Message");
  EXPECT_EQ(messages[0].uType, 0x2040u);
}

TEST_F(Reindex, RewritesAStaleIndexInNameOrder) {
  // Saved before the records are stored and written back afterwards, which leaves an index that
  // knows none of them.
  const std::string emptyIndex = ReadFile("Application.idx");
  StoreApplications({{"zeta", "1", "", "No"}, {"Alpha", "2", "", "No"}});
  WriteFile("Application.idx", emptyIndex);
  ReindexDatabases();
  // zeta was stored first, so record order cannot pass for name order.
  EXPECT_EQ(NamesInStoredIndexOrder(), (std::vector<std::string>{"Alpha", "zeta"}));
}

TEST_F(Reindex, AnIndexThatCannotBeWrittenIsReportedInsteadOfDone) {
  const std::string emptyIndex = ReadFile("Application.idx");
  StoreApplications({{"zeta", "1", "", "No"}, {"Alpha", "2", "", "No"}});
  WriteFile("Application.idx", emptyIndex);
  // Real file operations except for a rename that fails, so the rebuild breaks at the step that
  // would put the new index in place.
  XdbFileOps failingRename = XdbRealFileOps();
  failingRename.rename = [](const char*, const char*) { return -1; };
  XdbSetFileOps(&failingRename);
  ReindexDatabases();
  // Reset before the ASSERT below, whose early return would otherwise leave the failing rename
  // installed for later tests.
  XdbSetFileOps(nullptr);

  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Error:  " + std::to_string(kXdbWriteFailed) +
                                  " rebuilding index.\r\nThe index was not changed.");
  EXPECT_EQ(messages[0].uType, 0x2030u);
  EXPECT_EQ(ReadFile("Application.idx"), emptyIndex);
  // The failure must not linger in the library's error state, where a later call could take it for
  // its own.
  EXPECT_EQ(XDBERROR(), 0);
}

TEST_F(Reindex, AfterAFailedTableOpenOnlyTheOpensMessageIsShown) {
  fs::remove(PathOf("Application.dbf"));
  ReindexDatabases();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Error:  " + std::to_string(kXdbFileMissing) + " opening database.");
  EXPECT_EQ(messages[0].title, "TOVRI Application Database");
  EXPECT_FALSE(fs::exists(PathOf("Application.dbf"))) << "the program never creates its tables";
}

}  // namespace
