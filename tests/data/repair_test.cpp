// Groups: damaged sources refused by Backup and by Restore; Re-index repairs every index fault;
// file names in any case; the before-restore copy; symbolic links kept; the start-up tidy (an
// interrupted restore completed, abandoned temporaries removed); the working folder removed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "data.h"
#include "maintenance_fixture.h"
#include "maintenance_internal.h"
#include "services.h"

namespace fs = std::filesystem;

namespace {

// Puts the working folder into damaged, renamed, linked, write-protected, locked and half-finished
// states, then checks what the commands and the start-up tidy make of them. Many tests are tables
// of rows that rebuild the folder with TearDown and SetUp, back up, change the live files, spoil
// something and run one command. The rule behind most expectations is that a table and its index
// move together: one pair keeps its old bytes while the other takes the new ones. Interruptions
// are staged in child processes that end without cleaning up, after which this process runs
// TidyWorkingFolder. Temporaries() then shows whether anything was left behind.
const std::string kRestoreIncomplete =
    "Restore of databases and indexes is not complete.\r\n"
    "These files were not restored and are unchanged:";
// Begins with a line break because Listing ends without one. It belongs after the list only when
// some file was replaced; a restore that replaced nothing ends with the list.
const std::string kRestorePartly =
    std::string("\r\nThe other files have been restored - close and restart TOVRI\r\n") +
    kBeforeRestoreNote;
const std::string kBackupIncomplete =
    "Backup of databases and indexes is not complete.\r\n"
    "These files were not copied into BNG:";

// `intro` already holds the heading and its line break, so lines {"a", "b"} add two indented lines
// to it, and an empty list returns it unchanged.
std::string Listing(const std::string& intro, const std::vector<std::string>& lines) {
  std::string text = intro;
  for (const std::string& line : lines)
    text += "\r\n   " + line;
  return text;
}

// Files of the working folder, the current directory of every test here.
std::string Slurp(const std::string& name) {
  // A file that cannot be opened gives an empty string, not a failure, so a wrong name here looks
  // like a 0-byte file.
  std::ifstream in(name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}
void Put(const std::string& name, const std::string& bytes) {
  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file before the next command reads it.
  std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

// Changes the bytes at `offset` of a file's content.
std::string Patched(std::string bytes, std::size_t offset, const std::string& with) {
  // Overwrites in place: two bytes at offset 8 replace bytes 8 and 9 and the length stays the
  // same. An offset beyond the content throws std::out_of_range.
  bytes.replace(offset, with.size(), with);
  return bytes;
}

class Repair : public MaintenanceFolderTest {
 protected:
  // Every temporary of the program's naming below the working folder.
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> found;
    // The walk goes down into BNG and its subfolders but does not follow links to directories; a
    // link's target is covered when it lies below the folder itself.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      // Three kinds count as leftovers: names that CopyTemporaryTarget recognises, names with
      // ".new" anywhere in them, and the two journals.
      if (!platform::CopyTemporaryTarget(name).empty() || name.find(".new") != std::string::npos ||
          name == kRestoreJournalName || name == kBackupJournalName)
        found.push_back(entry.path().string());
    }
    return found;
  }

  std::string OnlyMessage() {
    // On a wrong count the last message is printed, while the first one is returned so that the
    // caller's comparison can still run.
    EXPECT_EQ(messages.size(), 1u) << (messages.empty() ? "" : messages.back().text);
    return messages.empty() ? "" : messages[0].text;
  }
};

// ---- Damaged sources ----------------------------------------------------------------------------

struct Damage {
  // Also a key: Spoil compares it with two literal names, so renaming either of those rows means
  // changing Spoil too.
  const char* name;
  const char* file;                                   // the one file damaged
  std::function<std::string(const std::string&)> of;  // its new bytes from its sound ones
  std::vector<std::string> lines;                     // the message lines naming the pair
};

std::vector<Damage> Damages() {
  // The damaged file carries the reason and its partner "goes with" it. Lines are listed table
  // first, then index, whichever of the two is damaged.
  const std::string indexGoes = "Application.idx (goes with Application.dbf)";
  const std::string tableGoes = "Application.dbf (goes with Application.idx)";
  // In a dBase header the two bytes at offset 8 are the header length, low byte first, so ff 7f
  // claims 32767 bytes. In the last row 512 + 12 is the first key of the index page at 512:
  // changing its first letters leaves a well-formed index whose key no longer matches the record.
  return {
      {"0-byte table",
       "Application.dbf",
       [](const std::string&) { return std::string(); },
       {"Application.dbf (not a dBase table)", indexGoes}},
      // Opened with the whole records it still holds, which its index no longer fits.
      {"truncated table",
       "Application.dbf",
       [](const std::string& bytes) { return bytes.substr(0, bytes.size() - 200); },
       {tableGoes, "Application.idx (index does not fit the table)"}},
      {"text file as the table",
       "Application.dbf",
       [](const std::string&) { return std::string(64, 'x') + "\r\nsome notes\r\n"; },
       {"Application.dbf (not a dBase table)", indexGoes}},
      {"header length that lies",
       "Application.dbf",
       [](const std::string& bytes) { return Patched(bytes, 8, "\xff\x7f"); },
       {"Application.dbf (damaged table header)", indexGoes}},
      {"the user table in the application table's place",
       "Application.dbf",
       [](const std::string&) { return std::string(); },  // replaced below by User.dbf
       {"Application.dbf (not the table TOVRI keeps here)", indexGoes}},
      {"index of garbage",
       "Application.idx",
       [](const std::string&) { return std::string(1024, 'A'); },
       {tableGoes, "Application.idx (damaged index)"}},
      {"index that does not fit the table",
       "Application.idx",
       [](const std::string&) { return std::string(); },  // replaced below by an empty index
       {tableGoes, "Application.idx (index does not fit the table)"}},
      {"0-byte user table",
       "User.dbf",
       [](const std::string&) { return std::string(); },
       {"User.dbf (not a dBase table)", "user.idx (goes with User.dbf)"}},
      {"user index that does not fit",
       "user.idx",
       [](const std::string& bytes) { return Patched(bytes, 512 + 12, "ZZZ"); },
       {"User.dbf (goes with user.idx)", "user.idx (index does not fit the table)"}},
  };
}

// Writes the damaged file into `prefix` ("" live, "BNG/").
void Spoil(const Damage& row, const std::string& prefix, const std::string& emptyIndex) {
  const std::string path = prefix + row.file;
  // The row's function sees only the file's own bytes. The two rows below need another file's
  // content, so their empty result is replaced here, with the user table taken from the same
  // `prefix`.
  std::string bytes = row.of(Slurp(path));
  if (std::string(row.name) == "the user table in the application table's place")
    bytes = Slurp(prefix + "User.dbf");
  if (std::string(row.name) == "index that does not fit the table")
    bytes = emptyIndex;
  Put(path, bytes);
}

using DamagedSource = Repair;

// A live index that opens but is behind its table is brought level by Backup as by every open,
// and the pair copied (a table whose count ran past its records opens with them, so its index is
// then only behind too); an index fault that only Re-index mends says so.
bool BackupLevels(const Damage& row) {
  // Decided by the message wording: the truncated table, the application index that does not fit
  // and the altered user index are levelled, and the other six rows are refused.
  return std::any_of(row.lines.begin(), row.lines.end(), [](const std::string& line) {
    return line.ends_with("(index does not fit the table)");
  });
}
std::vector<std::string> BackupLines(const Damage& row) {
  std::vector<std::string> lines = row.lines;
  for (std::string& line : lines) {
    if (line.ends_with("(damaged index)"))
      line.insert(line.size() - 1, ", run Re-index first");
  }
  return lines;
}

TEST_F(DamagedSource, BackupKeepsTheLastGoodCopyOfTheDamagedPairAndCopiesTheOther) {
  // The shipped index, which belongs to a table without records, comes from the dataset folder
  // because the fixture's own index already lists two applications.
  const std::string emptyIndex = ReadFile(DatasetFolder() + "/Application.idx");
  for (const Damage& row : Damages()) {
    if (BackupLevels(row))
      continue;  // BackupBringsAnIndexThatIsOnlyBehindLevelAndCopiesThePair
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    // First state into BNG, second state live: with the two different, the bytes of a pair in BNG
    // tell whether it was kept or copied anew.
    BackUpDatabases();
    const auto goodBackup = Snapshot("BNG/");
    ChangeEveryLiveFile();
    Spoil(row, "", emptyIndex);
    const auto live = Snapshot("");
    messages.clear();

    BackUpDatabases();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, Listing(kBackupIncomplete, BackupLines(row)));
    EXPECT_EQ(messages[0].uType, 0x2030u);
    // The first letter is left out of the search, and what does not match belongs to the user
    // pair.
    const bool applicationPair = std::string(row.file).find("pplication") != std::string::npos;
    const auto backup = Snapshot("BNG/");
    for (const std::string& name : kLiveNames) {
      const bool inPair = (name.find("pplication") != std::string::npos) == applicationPair;
      // For "index of garbage" both Application files must still equal the earlier backup,
      // although the live table itself is sound, and both user files must equal the live ones.
      EXPECT_EQ(backup.at(name), inPair ? goodBackup.at(name) : live.at(name)) << name;
    }
    EXPECT_EQ(Snapshot(""), live) << "a backup never touches the live files";
    EXPECT_TRUE(Temporaries().empty());
  }
}

// Another tool appended a record, or the index is gone: the live index is only behind its sound
// table. Backup brings it level first, then copies the pair, and the backup pair fits.
TEST_F(DamagedSource, BackupBringsAnIndexThatIsOnlyBehindLevelAndCopiesThePair) {
  const std::string emptyIndex = ReadFile(DatasetFolder() + "/Application.idx");
  std::vector<std::pair<std::string, std::function<void()>>> rows;
  for (const Damage& row : Damages()) {
    // The lambda runs in the later loop, when the list from Damages() is gone, so it captures the
    // row and the index bytes by value.
    if (BackupLevels(row))
      rows.emplace_back(row.name, [row, emptyIndex] { Spoil(row, "", emptyIndex); });
  }
  rows.emplace_back("Application.idx missing", [] { fs::remove("Application.idx"); });
  rows.emplace_back("a record appended by another tool", [] {
    const DatabaseHandle table = XDBOPEN("Application.dbf", 0);  // no index open: it falls behind
    XDBCLEARBUFFER(table);
    XDBASSIGNFIELD(table, "APPNAME", 0, "Appended elsewhere");
    XDBADDRECORD(table);
    XDBCLOSE(table);
    // Clears any error these calls left, so that the backup under test starts without one.
    XDBRESETERROR();
  });
  for (const auto& [name, spoil] : rows) {
    SCOPED_TRACE(name);
    TearDown();
    SetUp();
    ChangeEveryLiveFile();
    spoil();
    messages.clear();
    BackUpDatabases();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "Backup of databases and indexes is complete");
    // Both sides are read after the backup, because levelling rewrites the live index first; a
    // snapshot from before would not match.
    EXPECT_EQ(Snapshot("BNG/"), Snapshot(""));
    // Equal bytes would also hold for two equally stale indexes. Checking each pair inside BNG
    // shows that the copied index really fits the copied table.
    for (const maintenance::TablePair& pair : maintenance::TablePairs()) {
      const std::string table = std::string("BNG/") + kDatabaseFileNames[pair.table];
      const std::string index = std::string("BNG/") + kDatabaseFileNames[pair.index];
      EXPECT_TRUE(maintenance::CheckPair(pair, table, index).sound) << table;
    }
    EXPECT_TRUE(Temporaries().empty());
  }
}

TEST_F(DamagedSource, RestoreRefusesTheDamagedPairAndTheLiveFilesStay) {
  const std::string emptyIndex = ReadFile(DatasetFolder() + "/Application.idx");
  for (const Damage& row : Damages()) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    BackUpDatabases();
    const auto backedUp = Snapshot("BNG/");
    // The copy in BNG is spoiled while the live files are still whole, so a restore that skipped
    // its check would overwrite good data with this.
    Spoil(row, "BNG/", emptyIndex);
    ChangeEveryLiveFile();
    const auto live = Snapshot("");
    messages.clear();

    RestoreDatabases();
    EXPECT_EQ(OnlyMessage(), Listing(kRestoreIncomplete, row.lines) + kRestorePartly);
    const bool applicationPair = std::string(row.file).find("pplication") != std::string::npos;
    for (const std::string& name : kLiveNames) {
      const bool inPair = (name.find("pplication") != std::string::npos) == applicationPair;
      // The mirror image of the backup case: the damaged pair keeps the live bytes and the other
      // pair takes those of the backup.
      EXPECT_EQ(ReadFile(name), inPair ? live.at(name) : backedUp.at(name)) << name;
    }
    // The kept set holds the four live files as they were, including the pair that was refused and
    // not replaced.
    EXPECT_EQ(Snapshot("BNG/Before restore/"), live);
    EXPECT_TRUE(Temporaries().empty());
  }
}

TEST_F(DamagedSource, RestoreWithEveryPairDamagedReplacesNothingAndKeepsNoNewGeneration) {
  BackUpDatabases();
  WriteFile("BNG/Application.dbf", "");
  WriteFile("BNG/User.dbf", "text");
  const auto live = Snapshot("");
  messages.clear();
  RestoreDatabases();
  // Both tables come before both indexes, so the list follows the order of kLiveNames and not that
  // of the pairs. No closing text about restored files follows.
  EXPECT_EQ(OnlyMessage(), Listing(kRestoreIncomplete, {"Application.dbf (not a dBase table)",
                                                        "User.dbf (not a dBase table)",
                                                        "Application.idx (goes with "
                                                        "Application.dbf)",
                                                        "user.idx (goes with User.dbf)"}));
  EXPECT_EQ(Snapshot(""), live);
  // A folder made here would hold a set that no restore had replaced, and could push out an
  // earlier useful one.
  EXPECT_FALSE(fs::exists(PathOf("BNG/Before restore")));
}

// ---- Re-index repairs ---------------------------------------------------------------------------

struct IndexFault {
  const char* name;
  std::function<void()> spoil;
  int openError;  // what the table open reports, unchanged
};

std::vector<IndexFault> IndexFaults() {
  // Returns a function that patches the file later, when the row runs and SetUp has written the
  // index; capturing by value keeps the offset and bytes alive until then. The byte strings carry
  // explicit lengths because a zero byte would otherwise end them.
  const auto patch = [](std::size_t offset, std::string with) {
    return
        [offset, with] { Put("Application.idx", Patched(Slurp("Application.idx"), offset, with)); };
  };
  // The cycle's entry is 4 + 8 bytes of node header, a 25-byte key and a 4-byte pointer, written
  // at offset 512. The pointer is read high byte first: 00 00 02 00 is 512, the page it stands on,
  // so a descent without a check would never reach a leaf.
  return {
      {"missing index", [] { fs::remove("Application.idx"); }, kXdbFileMissing},
      {"root out of range", patch(0, std::string("\0\0\0\x7f", 4)), kXdbDamagedIndex},
      {"key length 0", patch(12, std::string("\0\0", 2)), kXdbDamagedIndex},
      // The root becomes an inner node whose one entry points back at itself.
      {"a cycle",
       patch(512, std::string("\x01\x00\x01\x00", 4) + std::string(8, '\xff') +
                      std::string(25, 'A') + std::string("\0\0\x02\0", 4)),
       kXdbDamagedIndex},
      {"an index of another table", [] { Put("Application.idx", Slurp("user.idx")); },
       kXdbIndexMismatch},
  };
}

using ReindexRepair = Repair;

TEST_F(ReindexRepair, BuildsANewIndexForEveryFaultAndTheOpensWorkAgain) {
  for (const IndexFault& row : IndexFaults()) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    row.spoil();

    // Opening first shows that the fault is real and is reported with its own code, before
    // Re-index gets to mend it.
    OpenApplicationDatabase();
    EXPECT_EQ(OnlyMessage(), "Error:  " + std::to_string(row.openError) + " opening index.");
    EXPECT_EQ(messages[0].title, "Application Name Index");
    EXPECT_EQ(XDBRECORDCOUNT(ApplicationDatabase), 0) << "a table without its index reads empty";
    // Close, reset the error and drop the message, so that what follows belongs to Re-index alone.
    XDBCLOSE(ApplicationDatabase);
    XDBRESETERROR();
    messages.clear();

    ReindexDatabases();
    EXPECT_EQ(OnlyMessage(), "Databases have been reindexed");
    // Name order ignores case: in plain byte order "Maps" would come before "atlas".
    EXPECT_EQ(NamesInStoredIndexOrder(), (std::vector<std::string>{"atlas", "Maps"}));
    std::string fault;
    // Opened read-only so that the check cannot itself bring the index level and hide a poor
    // rebuild.
    const DatabaseHandle table = XDBOPEN("Application.dbf", kXdbReadOnlyMode);
    EXPECT_EQ(XdbCheck(table, XDBOPENINDEX("Application.idx", table), fault), kXdbOk) << fault;
    XDBCLOSE(table);
    messages.clear();
    OpenApplicationDatabase();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(XDBRECORDCOUNT(ApplicationDatabase), 2);
    XDBCLOSE(ApplicationDatabase);
  }
}

TEST_F(ReindexRepair, AlsoBringsUserIdxLevelWithUserDbf) {
  // StoreUsers replaces the table without rebuilding user.idx, so these bytes still describe Ann
  // Lee when the table holds Bo Berg.
  const std::string stale = ReadFile("user.idx");
  StoreUsers({{"Bo", "Berg", "", "", "", "", ""}});
  ReindexDatabases();
  EXPECT_EQ(OnlyMessage(), "Databases have been reindexed");
  EXPECT_NE(ReadFile("user.idx"), stale);
  std::string fault;
  const DatabaseHandle table = XDBOPEN("User.dbf", kXdbReadOnlyMode);
  // Changed bytes alone could still be wrong ones; the check compares the new index with its
  // table.
  EXPECT_EQ(XdbCheck(table, XDBOPENINDEX("user.idx", table), fault), kXdbOk) << fault;
  XDBCLOSE(table);
}

// ---- File names in any case ---------------------------------------------------------------------

struct Spelling {
  const char* name;
  std::map<std::string, std::string> renames;  // shipped name -> name on disk
};

using AnyCase = Repair;

TEST_F(AnyCase, EveryCommandFindsTablesIndexesAndBngHoweverTheyAreSpelled) {
  const std::vector<Spelling> rows = {
      {"upper case",
       {{"Application.dbf", "APPLICATION.DBF"},
        {"Application.idx", "APPLICATION.IDX"},
        {"User.dbf", "USER.DBF"},
        {"user.idx", "USER.IDX"},
        {"BNG", "bng"}}},
      {"mixed case",
       {{"Application.dbf", "application.DBF"},
        {"Application.idx", "aPPLICATION.idx"},
        {"User.dbf", "user.DBF"}}},
  };
  for (const Spelling& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    for (const auto& [from, to] : row.renames)
      fs::rename(PathOf(from), PathOf(to));
    // Gives the name a file has in this row. A name the row does not rename is returned as it is,
    // such as "BNG" in the mixed-case row.
    const auto onDisk = [&row](const std::string& name) {
      const auto found = row.renames.find(name);
      return found == row.renames.end() ? name : found->second;
    };

    ReindexDatabases();
    EXPECT_EQ(OnlyMessage(), "Databases have been reindexed");
    messages.clear();
    OpenApplicationDatabase();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(XDBRECORDCOUNT(ApplicationDatabase), 2);
    XDBCLOSE(ApplicationDatabase);
    OpenUserDatabase();
    EXPECT_EQ(XDBRECORDCOUNT(UserDatabase), 1);
    XDBCLOSE(UserDatabase);

    messages.clear();
    BackUpDatabases();
    EXPECT_EQ(messages[0].text, "Backup of databases and indexes is complete");
    // The folder keeps the spelling found on disk, while the copies inside it are read under the
    // shipped names whatever the live files are called.
    const std::string backupFolder = onDisk("BNG") + "/";
    for (const std::string& name : kLiveNames)
      EXPECT_EQ(ReadFile(backupFolder + name), ReadFile(onDisk(name))) << name;

    messages.clear();
    RestoreDatabases();
    EXPECT_EQ(OnlyMessage(), kRestoreComplete);
    // Restore must write to the file that is there. On a case-sensitive system a write to the
    // shipped name would add a second table beside the renamed one, and the program would then
    // prefer that one.
    for (const auto& [from, to] : row.renames)
      EXPECT_FALSE(fs::exists(PathOf(from)) && from != to) << "no second spelling made: " << from;
  }
}

TEST_F(AnyCase, TheLogIsAppendedToWhateverItsCase) {
  WriteFile("tovri.DAT", "old\r\n");
  AppendLogEntry(LogKind::TestEmailGenerated, {"v@example"});
  EXPECT_FALSE(fs::exists(PathOf("TOVRI.dat")));
  // rfind with position 0 tests the start of the file: the old line has to survive in front with
  // the new entry right after it.
  EXPECT_EQ(ReadFile("tovri.DAT").rfind("old\r\n\"\r\nTest Email generated ", 0), 0u);
}

TEST_F(AnyCase, OfSeveralSpellingsTheProgramsOwnWinsElseTheLowestInByteOrder) {
  struct Row {
    const char* name;
    std::vector<std::string> present;
    std::string found;
  };
  const std::vector<Row> rows = {
      {"own spelling present",
       {"application.dbf", "Application.dbf", "APPLICATION.DBF"},
       "Application.dbf"},
      {"two others", {"application.dbf", "APPLICATION.DBF"}, "APPLICATION.DBF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The table is taken away so that the listed spellings are the only candidates, and is written
    // back at the end for the next row.
    const std::string live = ReadFile("Application.dbf");
    fs::remove(PathOf("Application.dbf"));
    for (const std::string& name : row.present)
      WriteFile(name, live);
    // Upper-case letters sort below lower-case ones in bytes, so "APPLICATION.DBF" beats
    // "application.dbf" when the program's own spelling is absent.
    EXPECT_EQ(WorkingFile("Application.dbf"), "./" + row.found);
    // The answer depends on what is in the folder, not on the spelling the caller asks with.
    EXPECT_EQ(WorkingFile("application.DBF"), WorkingFile("APPLICATION.dbf"));
    for (const std::string& name : row.present)
      fs::remove(PathOf(name));
    WriteFile("Application.dbf", live);
  }
}

// ---- The before-restore copy --------------------------------------------------------------------

using BeforeRestore = Repair;

TEST_F(BeforeRestore, AMistakenRestoreIsUndoneByCopyingTheKeptFilesBack) {
  BackUpDatabases();
  ChangeEveryLiveFile();
  const auto beforeRestore = Snapshot("");
  const auto applications = StoredApplications();
  messages.clear();

  RestoreDatabases();
  EXPECT_EQ(OnlyMessage(), kRestoreComplete);
  EXPECT_EQ(Snapshot("BNG/Before restore/"), beforeRestore);
  // The live set had one application and the backup two, so this proves there is a restore to
  // undo.
  ASSERT_NE(StoredApplications().size(), applications.size());

  // Plain file copies, as the restore message tells the user to do; no command of the program
  // takes part in the undo.
  for (const std::string& name : kLiveNames)
    fs::copy_file(PathOf("BNG/Before restore/" + name), PathOf(name),
                  fs::copy_options::overwrite_existing);
  EXPECT_EQ(StoredApplications().size(), applications.size());
  EXPECT_EQ(Snapshot(""), beforeRestore);
}

TEST_F(BeforeRestore, HoldsOneGenerationOnly) {
  BackUpDatabases();
  // With user.idx gone the first restore can keep only three files, and it brings user.idx back
  // from BNG. The second restore therefore finds four live files and keeps a copy of user.idx as
  // well.
  fs::remove(PathOf("user.idx"));
  RestoreDatabases();
  EXPECT_FALSE(fs::exists(PathOf("BNG/Before restore/user.idx")))
      << "a live file that was not there has no copy from an earlier restore";
  EXPECT_TRUE(fs::exists(PathOf("user.idx"))) << "restored from BNG";
  RestoreDatabases();
  EXPECT_EQ(ReadFile("BNG/Before restore/user.idx"), ReadFile("user.idx"));
}

// ---- Symbolic links -----------------------------------------------------------------------------

using Links = Repair;

TEST_F(Links, BackupAndRestoreWriteThroughLinksAndKeepThem) {
  const fs::path other = fs::path(folder) / "elsewhere";
  fs::create_directory(other);
  fs::create_directory(other / "disk");
  fs::remove_all(PathOf("BNG"));
  // Three kinds of link are set up: a directory link for BNG, an absolute link whose target has
  // another file name, and a relative one that resolves from the link's own folder.
  fs::create_directory_symlink(other / "disk", PathOf("BNG"));
  fs::rename(PathOf("Application.dbf"), other / "apps.dbf");
  fs::create_symlink(other / "apps.dbf", PathOf("Application.dbf"));
  fs::rename(PathOf("User.dbf"), other / "User.dbf");
  fs::create_symlink("elsewhere/User.dbf", PathOf("User.dbf"));  // a relative link

  BackUpDatabases();
  EXPECT_EQ(messages[0].text, "Backup of databases and indexes is complete");
  EXPECT_TRUE(fs::is_symlink(PathOf("BNG")));
  EXPECT_EQ(ReadFile("elsewhere/disk/Application.dbf"), ReadFile("elsewhere/apps.dbf"));
  const auto backedUp = Snapshot("");

  ChangeEveryLiveFile();
  // If saving had already replaced the link by a plain file, the link checks after the restore
  // would say nothing about Restore.
  ASSERT_TRUE(fs::is_symlink(PathOf("Application.dbf"))) << "a save writes through the link";
  messages.clear();
  RestoreDatabases();
  EXPECT_EQ(OnlyMessage(), kRestoreComplete);
  EXPECT_TRUE(fs::is_symlink(PathOf("Application.dbf")));
  EXPECT_TRUE(fs::is_symlink(PathOf("User.dbf")));
  // A rename onto the link itself would leave the old bytes here and turn the link into a regular
  // file, so the target's content is checked as well as the link.
  EXPECT_EQ(ReadFile("elsewhere/apps.dbf"), backedUp.at("Application.dbf"));
  EXPECT_EQ(ReadFile("elsewhere/User.dbf"), backedUp.at("User.dbf"));
  EXPECT_TRUE(Temporaries().empty());
}

// ---- Write-protected targets --------------------------------------------------------------------

class WriteProtected : public Repair {
 protected:
  // Runs `command` as the user nobody (root writes whatever the mode says) in the working folder,
  // which nobody is given, and returns the text of the first message it showed.
  std::string FirstMessageAsNobody(void (*command)());
};

std::string WriteProtected::FirstMessageAsNobody(void (*command)()) {
  constexpr uid_t kNobody = 65534;
  // lchown changes a link itself and not what it points to. Giving files away takes root, so these
  // expectations fail for an ordinary user.
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    EXPECT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
  EXPECT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
  int pipeEnds[2];
  EXPECT_EQ(::pipe(pipeEnds), 0);
  // A child is used because dropping root cannot be taken back; the test process has to keep its
  // rights for the rows that follow and the tear-down.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    // The group goes first: once the user is nobody, the process may no longer change its group.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
      ::_exit(2);
    // The child inherits the messages recorded before the fork; without this the first one could
    // be from an earlier command.
    messages.clear();
    command();
    const std::string text = messages.empty() ? "<no message>" : messages[0].text;
    ::_exit(::write(pipeEnds[1], text.data(), text.size()) == ssize_t(text.size()) ? 0 : 3);
  }
  ::close(pipeEnds[1]);
  std::string text;
  char buffer[512];
  // read returns 0 once the child has ended, as the parent has already closed its own write end.
  // Reading before waitpid also keeps a long text from blocking the child on a full pipe.
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, std::size_t(got));
  ::close(pipeEnds[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  // Exit code 2 means the user could not be changed, 3 that the text was not written whole.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  return text;
}

TEST_F(WriteProtected, BackupAndRestoreReplaceNoReadOnlyTargetAndNameIt) {
  struct Row {
    const char* name;
    void (*command)();
    std::string target;  // made read-only
    std::vector<std::string> lines;
    std::string closing;  // after the list
    bool liveUserIndexMissing = false;
  };
  // In the third row there is no live user.idx to copy, yet its old copy in BNG still counts as a
  // target: renewing User.dbf next to an index that cannot be touched would leave a pair that does
  // not fit.
  const std::vector<Row> rows = {
      {"Backup onto a read-only BNG/Application.dbf",
       BackUpDatabases,
       "BNG/Application.dbf",
       {"Application.dbf (write-protected)", "Application.idx (goes with Application.dbf)"},
       ""},
      {"Backup onto a read-only BNG/user.idx",
       BackUpDatabases,
       "BNG/user.idx",
       {"User.dbf (goes with user.idx)", "user.idx (write-protected)"},
       ""},
      {"Backup without a live user.idx, whose stale copy in BNG is read-only",
       BackUpDatabases,
       "BNG/user.idx",
       {"User.dbf (goes with user.idx)", "user.idx (write-protected)"},
       "",
       true},
      {"Restore onto a read-only live Application.idx",
       RestoreDatabases,
       "Application.idx",
       {"Application.dbf (goes with Application.idx)", "Application.idx (write-protected)"},
       kRestorePartly},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    BackUpDatabases();
    ChangeEveryLiveFile();
    if (row.liveUserIndexMissing)
      fs::remove(PathOf("user.idx"));
    // Both sides are recorded before the command runs, since either may be the one that should
    // change.
    const auto live = Snapshot(""), backup = Snapshot("BNG/");
    fs::permissions(PathOf(row.target),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string text = FirstMessageAsNobody(row.command);
    const bool backingUp = row.command == BackUpDatabases;
    EXPECT_EQ(text,
              Listing(backingUp ? kBackupIncomplete : kRestoreIncomplete, row.lines) + row.closing);
    const bool applicationPair = row.target.find("pplication") != std::string::npos;
    // `before` is the side being written, as it was, and `source` the side copied from. For the
    // restore row, both Application files must equal the earlier live ones and both user files
    // those in BNG.
    const auto& before = backingUp ? backup : live;
    const auto& source = backingUp ? live : backup;
    const auto after = Snapshot(backingUp ? "BNG/" : "");
    for (const std::string& name : kLiveNames) {
      const bool inPair = (name.find("pplication") != std::string::npos) == applicationPair;
      EXPECT_EQ(after.at(name), inPair ? before.at(name) : source.at(name)) << name;
    }
  }
}

// ---- The start-up tidy --------------------------------------------------------------------------

using StartUp = Repair;

// A restore killed at each point: the child stages the copies as Restore does, writes the journal
// (or not), renames `renamed` of them and ends without cleaning up, as a killed process would.
TEST_F(StartUp, AnInterruptedRestoreIsCompletedOrLeavesTheLiveSetWhole) {
  struct Row {
    const char* name;
    bool journal;
    int renamed;
  };
  // One rename leaves a new Application.dbf beside its old index, and three leave only user.idx
  // old. These are the mixed sets that the journal exists to finish.
  const std::vector<Row> rows = {{"killed while staging", false, 0},
                                 {"killed after the journal", true, 0},
                                 {"killed after one rename", true, 1},
                                 {"killed after three renames", true, 3},
                                 {"killed before the journal was removed", true, 4}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    BackUpDatabases();
    const auto restored = Snapshot("BNG/");
    ChangeEveryLiveFile();
    const auto live = Snapshot("");
    messages.clear();

    const pid_t child = ::fork();
    if (child == 0) {
      std::vector<platform::StagedCopy> copies;
      std::vector<std::pair<std::string, std::string>> journal;
      for (const std::string& name : kLiveNames) {
        // The copy is staged now and reaches its target at Commit. The journal line pairs the
        // temporary with that target, which is what a later start needs to carry on the renames.
        copies.emplace_back(WorkingFile("BNG/" + name), WorkingFile(name));
        journal.emplace_back(copies.back().temporary(), copies.back().target());
      }
      // Written once all four copies are staged, so a journal on disk implies that there is a
      // whole set to complete.
      if (row.journal && !maintenance::WriteRestoreJournal(journal))
        ::_exit(2);
      for (int i = 0; i < row.renamed; ++i)
        copies[static_cast<std::size_t>(i)].Commit();
      ::_exit(0);  // no destructor runs: the temporaries stay, as after a kill
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);

    TidyWorkingFolder();
    // The journal decides: with it the set from BNG must be in place however many renames were
    // done, without it the live files stay and the staged copies are thrown away.
    EXPECT_EQ(Snapshot(""), row.journal ? restored : live);
    EXPECT_TRUE(Temporaries().empty());
    // After four renames nothing is left to complete but the journal's removal, so the user is
    // told nothing, just as when no journal was written.
    if (row.journal && row.renamed < 4) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].text,
                "A restore of databases and indexes was interrupted.\r\n"
                "It has now been completed from the copies in BNG.");
    } else {
      EXPECT_TRUE(messages.empty());
    }
  }
}

// The real Backup, killed by SIGKILL before each of its renames in turn (strace's fault
// injection), then the next start: BNG holds either the last backup or the new one, whole, never
// one pair half new, and the start says which it did. The test's own binary is the program
// killed: started with kBackupChildFolder set, this test only runs a Backup in that folder.
constexpr const char* kBackupChildFolder = "TOVRI_BACKUP_CHILD_FOLDER";

class InterruptedBackup : public Repair {
 protected:
  void SetUp() override {
    // The child must work in its parent's folder and not make one of its own, so it only installs
    // a responder that answers OK to each message box; no user is there to do it.
    if (childFolder == nullptr)
      Repair::SetUp();
    else
      SetMessageResponder(
          [](const std::string&, const std::string&, std::uint32_t) { return IDOK; });
  }
  void TearDown() override {
    if (childFolder == nullptr)
      Repair::TearDown();
    else
      SetMessageResponder(nullptr);
  }
  // Set when the fixture object is built, before SetUp runs, so SetUp and TearDown take the same
  // branch.
  const char* const childFolder = std::getenv(kBackupChildFolder);
};

TEST_F(InterruptedBackup, IsCompletedOrRolledBackAtTheNextStartWhichSaysWhich) {
  if (childFolder != nullptr) {
    fs::current_path(childFolder);
    BackUpDatabases();
    return;
  }
  // The trace lives outside the working folder, which `prepare` tears down for each round and
  // whose files are being compared. mkdtemp writes over the X's, hence the second, writable
  // string.
  const std::string scratch = (fs::temp_directory_path() / "tovri-kill-XXXXXX").string();
  std::string scratchFolder = scratch;
  ASSERT_NE(::mkdtemp(scratchFolder.data()), nullptr);
  const std::string traceFile = scratchFolder + "/trace";
  // Runs the Backup under strace; `killAt` 0 lets it finish. Returns the trace's rename lines.
  const auto backUpUnderStrace = [&](int killAt) {
    std::string command = std::string(kBackupChildFolder) + "='" + folder + "' strace -f -qq -o '" +
                          traceFile + "' -e trace=rename,renameat,renameat2 ";
    if (killAt > 0)
      command +=
          "-e inject=rename,renameat,renameat2:signal=SIGKILL:when=" + std::to_string(killAt) + " ";
    // The path names this process by its id because "/proc/self" would mean whichever process
    // resolves it, here strace. The filter repeats this test's full name and has to change with
    // it.
    command +=
        "/proc/" + std::to_string(::getpid()) +
        "/exe --gtest_filter=InterruptedBackup.IsCompletedOrRolledBackAtTheNextStartWhichSaysWhich "
        ">/dev/null 2>&1";
    // A return of -1 means that no process could be started. The status of a killed Backup is not
    // an error here; the trace tells how it ended.
    EXPECT_NE(std::system(command.c_str()), -1);
    std::vector<std::string> renames;
    bool killed = false;
    std::istringstream trace(Slurp(traceFile));
    for (std::string line; std::getline(trace, line);) {
      if (line.find("rename") != std::string::npos)
        renames.push_back(line);
      killed = killed || line.find("killed by SIGKILL") != std::string::npos;
    }
    // Catches both a kill that never came, as when the count is past the last rename, and one that
    // was not asked for.
    EXPECT_EQ(killed, killAt > 0);
    return renames;
  };
  const auto prepare = [&] {
    TearDown();
    SetUp();
    BackUpDatabases();
    ChangeEveryLiveFile();
    messages.clear();
  };
  prepare();
  const auto lastBackup = Snapshot("BNG/"), live = Snapshot("");
  // An undisturbed run counts the renames, so the loop below follows the number that Backup really
  // makes instead of a fixed one.
  const std::vector<std::string> renames = backUpUnderStrace(0);
  ASSERT_EQ(Snapshot("BNG/"), live) << "the Backup under strace did not run";
  ASSERT_GE(renames.size(), 5u) << "the journal, then the four copies";
  for (int killAt = 1; killAt <= int(renames.size()); ++killAt) {
    SCOPED_TRACE("killed before rename " + std::to_string(killAt) + ": " +
                 renames[std::size_t(killAt - 1)]);
    prepare();
    // The expected bytes were saved once, before the loop; they hold for this round only if the
    // rebuilt folder has the same content.
    ASSERT_EQ(Snapshot("BNG/"), lastBackup);
    backUpUnderStrace(killAt);
    // Looked up before the tidy, which removes the journal. Its presence marks the point from
    // which the new backup must be completed and the old one may no longer come back.
    const bool journalWritten = fs::exists(PathOf(kBackupJournalName));
    TidyWorkingFolder();
    // A kill before the journal's own rename leaves the last backup. Later kills must end in the
    // new set, even when some copies had already been renamed.
    EXPECT_EQ(Snapshot("BNG/"), journalWritten ? live : lastBackup);
    EXPECT_EQ(Snapshot(""), live);
    EXPECT_TRUE(Temporaries().empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              journalWritten
                  ? "A backup of databases and indexes was interrupted.\r\n"
                    "It has now been completed: BNG holds the copies it was making."
                  : "A backup of databases and indexes was interrupted before it replaced any "
                    "file in BNG.\r\nBNG holds the last complete backup, as it was; back up again "
                    "to bring it up to date.");
    messages.clear();
    TidyWorkingFolder();
    EXPECT_TRUE(messages.empty()) << "said once only";
  }
  fs::remove_all(scratchFolder);
}

TEST_F(StartUp, RemovesOnlyAbandonedTemporariesOfItsOwnNaming) {
  fs::create_directories(PathOf("BNG/Before restore"));
  // The suffix after "copy-" or "new-" has six characters, and a bare "Application.idx.new" counts
  // too. The journal's temporary starts with two dots because the journal's own name begins with
  // one.
  const std::vector<std::string> abandoned = {".Application.dbf.copy-AbC123",
                                              "BNG/.User.dbf.copy-xyz789",
                                              "Application.idx.new",
                                              "BNG/Before restore/.user.idx.copy-QWE123",
                                              "..TOVRI restore journal.copy-Zz09aa",
                                              ".Application.idx.new-Xy12ab",
                                              ".User.dbf.new-000000"};
  // Each name misses the pattern in some way or is locked: a two-character suffix, no leading dot,
  // or a file that is not one of the program's, such as Template.txt.
  const std::vector<std::string> kept = {".notes.copy-12",          "notes.copy-ABCDEF",
                                         "Template.txt.new",        ".Application.dbf.copy-held00",
                                         ".Application.idx.new-12", ".Application.dbf.new-held01",
                                         ".Template.txt.new-AbCdEf"};
  for (const std::string& name : abandoned)
    WriteFile(name, "left behind");
  for (const std::string& name : kept)
    WriteFile(name, "not ours, or still written");
  // A writer still at work holds its temporary locked (a lock of another open file, as a second
  // process's would be).
  const int held = ::open(PathOf(".Application.dbf.copy-held00").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const int heldNew = ::open(PathOf(".Application.dbf.new-held01").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(heldNew, LOCK_EX), 0);
  // Both locks must still be held during this call; closing the descriptors below gives them up.
  TidyWorkingFolder();
  ::close(held);
  ::close(heldNew);
  for (const std::string& name : abandoned)
    EXPECT_FALSE(fs::exists(PathOf(name))) << name;
  for (const std::string& name : kept)
    EXPECT_TRUE(fs::exists(PathOf(name))) << name;
}

// ---- The working folder removed ----------------------------------------------------------------

using FolderGone = Repair;

TEST_F(FolderGone, EveryCommandSaysSoAndNothingIsWrittenAnywhereElse) {
  // Has to run while the folder exists, since its path is part of the message shown after it has
  // gone.
  platform::RememberStartFolder();
  const std::string gone =
      "The working folder of TOVRI no longer exists:\r\n   " + platform::StartFolder() +
      "\r\nNothing has been read or written. Close TOVRI and start it again in a folder that "
      "holds its tables.";
  struct Row {
    const char* name;
    std::function<void()> run;
    std::vector<std::string> shown;
  };
  // Backup still adds its notice about the dialog, and the log entry is dropped without a message.
  // The opens are followed by a close, as a caller would do even when the open failed.
  const std::vector<Row> rows = {
      {"application open",
       [] {
         OpenApplicationDatabase();
         XDBCLOSE(ApplicationDatabase);
       },
       {gone}},
      {"user open",
       [] {
         OpenUserDatabase();
         XDBCLOSE(UserDatabase);
       },
       {gone}},
      {"backup", BackUpDatabases, {gone, "wHandle Error 1005 in Back Up Databases Function"}},
      {"restore", RestoreDatabases, {gone}},
      {"re-index", ReindexDatabases, {gone}},
      {"log entry", [] { AppendLogEntry(LogKind::TestEmailGenerated, {"v@example"}); }, {}},
  };
  const std::string parent = fs::path(folder).parent_path().string();
  // Places where a lost folder could send a write: the root, if an empty folder path were joined
  // with "/BNG", and the parent folder.
  const std::vector<std::string> watched = {"/TOVRI.dat", "/BNG", "/Application.idx",
                                            parent + "/TOVRI.dat", parent + "/BNG"};
  // Such files may exist on the machine already, so the test compares before and after instead of
  // demanding that they be absent.
  std::map<std::string, bool> existedBefore;
  for (const std::string& path : watched)
    existedBefore[path] = fs::exists(path);
  fs::remove_all(folder);
  // The removed folder is also the current directory, so the process now stands in a folder
  // without a name; the rows depend on that being noticed.
  ASSERT_TRUE(platform::WorkingFolderIsGone());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    messages.clear();
    row.run();
    std::vector<std::string> texts;
    for (const ShownMessage& shown : messages)
      texts.push_back(shown.text);
    EXPECT_EQ(texts, row.shown);
  }
  for (const std::string& path : watched)
    EXPECT_EQ(fs::exists(path), existedBefore[path]) << path;
  fs::create_directory(folder);  // for the fixture's tear-down
}

}  // namespace

// ---- Restore and another instance ---------------------------------------------------------------

using RestoreAndAnotherInstance = Repair;

// Another instance with a table open holds its lock; a restore that renamed the file away under
// it would lose that instance's later saves, so it replaces nothing until the lock is free.
TEST_F(RestoreAndAnotherInstance, ReplacesNothingWhileALiveTableIsInUse) {
  struct Row {
    const char* held;  // the live table another instance holds, or nullptr
    bool restored;
  };
  // The last row repeats the steps with no lock held, which shows that the refusals come from the
  // lock and not from the set-up.
  const Row rows[] = {{"Application.dbf", false}, {"User.dbf", false}, {nullptr, true}};
  // Without waiting, a held lock is reported at once. The default is put back at the end because
  // the setting outlives this test.
  XdbSetLockWait(0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.held ? row.held : "no table held");
    BackUpDatabases();
    const auto backup = Snapshot("BNG/");
    ChangeEveryLiveFile();
    const auto live = Snapshot("");
    messages.clear();
    int holder = -1;
    if (row.held) {
      // flock ties a lock to the open file, not to the process, so this separate open conflicts
      // with the restore's own just as another program's would.
      holder = ::open(PathOf(row.held).c_str(), O_RDWR);
      ASSERT_GE(holder, 0);
      ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    }

    RestoreDatabases();

    if (holder >= 0)
      ::close(holder);
    if (row.restored) {
      EXPECT_EQ(OnlyMessage(), kRestoreComplete);
      EXPECT_EQ(Snapshot(""), backup);
    } else {
      // One table in use stops both pairs: the four files are listed without reasons, and the
      // table in use is named in the heading.
      EXPECT_EQ(OnlyMessage(), Listing("Restore of databases and indexes is not complete.\r\n" +
                                           std::string(row.held) +
                                           " is in use by another program, so none was replaced."
                                           "\r\nThese files were not restored and are unchanged:",
                                       kLiveNames));
      EXPECT_EQ(Snapshot(""), live);
    }
    EXPECT_TRUE(Temporaries().empty());
  }
  XdbSetLockWait(kXdbDefaultLockWait);
}
