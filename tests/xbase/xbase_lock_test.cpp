// Groups: two handles in one process and two processes on one table (saves and deletes made as
// the program makes them: nothing lost, no false error); a lock held elsewhere; links planted
// under the names of new files; tables and indexes that are not regular files; records that
// another tool flagged deleted, and the packs after them.

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "helpers.h"
#include "table_model.h"
#include "xbase_fixture.h"

namespace {

namespace fs = std::filesystem;

// ---- Two writers ----

// One save as the program makes it: open the table and its index, rebuild the index, add the
// record (or delete the named one and pack), rebuild again, close. Answers XDBERROR.
int SaveAsTheProgramDoes(const std::string& folder, const std::string& name, bool remove) {
  XDBRESETERROR();
  const DatabaseHandle table = XDBOPEN(folder + "/Application.dbf", 0);
  if (table == 0)
    return XDBERROR();
  const IndexHandle index = XDBOPENINDEX(folder + "/Application.idx", table);
  XDBREINDEX(table, index, 0);
  if (remove) {
    if (XDBSEEK(table, index, AnsiUpper(name)) != 1) {
      XDBCLOSE(table);
      return -1;  // the record this writer stored is gone
    }
    XDBDELETERECORD(table, XDBRECORDNUMBER(table));
    XDBPACK(table);
  } else {
    XDBCLEARBUFFER(table);
    XDBASSIGNFIELD(table, "", 1, name);
    XDBASSIGNFIELD(table, "", 2, "code of " + name);
    XDBADDRECORD(table);
  }
  XDBREINDEX(table, index, 0);
  const int error = XDBERROR();
  XDBCLOSE(table);
  return error;
}

// The writer's k-th save: adds "prefix k", except that every tenth removes the one before.
bool RemovesInstead(int k) {
  return k % 10 == 9;
}
std::string SavedName(const std::string& prefix, int k) {
  return prefix + " " + std::to_string(RemovesInstead(k) ? k - 1 : k);
}

// Names the writers leave in the table.
std::multiset<std::string> Expected(const std::vector<std::string>& prefixes, int saves) {
  std::multiset<std::string> names;
  for (const std::string& prefix : prefixes)
    for (int k = 0; k < saves; ++k)
      if (!RemovesInstead(k) && !RemovesInstead(k + 1))
        names.insert(SavedName(prefix, k));
  return names;
}

std::multiset<std::string> StoredNames(const std::string& folder) {
  const DiskState disk = ReadDisk(folder + "/Application.dbf", folder + "/Application.idx");
  EXPECT_TRUE(disk.ok) << disk.fault;
  std::multiset<std::string> names;
  for (const std::string& row : disk.rows)
    names.insert(row.substr(0, row.find('|')));
  return names;
}

void ExpectIndexHoldsTheTable(const std::string& folder) {
  const DatabaseHandle table = XDBOPEN(folder + "/Application.dbf", kXdbReadOnlyMode);
  const IndexHandle index = XDBOPENINDEX(folder + "/Application.idx", table);
  std::string fault;
  EXPECT_EQ(XdbCheck(table, index, fault), kXdbOk) << fault;
  XDBCLOSE(table);
}

// ---- Other processes: this program started again for the current case, in the role the
// environment names, working in the folder it names; the processes signal each other with files
// there ----

constexpr const char* kRoleVariable = "TOVRI_LOCK_TEST_ROLE";
constexpr const char* kFolderVariable = "TOVRI_LOCK_TEST_FOLDER";

// The role this program was started in, or "" in the test itself.
std::string Role() {
  const char* role = std::getenv(kRoleVariable);
  return role ? role : "";
}
std::string RoleFolder() {
  const char* folder = std::getenv(kFolderVariable);
  return folder ? folder : "";
}

StartedChild StartRole(const std::string& role, const std::string& folder) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  ChildOptions options;
  options.argv = {ThisProgram(), "--gtest_brief=1",
                  std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
  options.setEnv[kRoleVariable] = role;
  options.setEnv[kFolderVariable] = folder;
  return StartChild(options);
}

void Signal(const std::string& folder, const std::string& name, const std::string& text = "") {
  std::ofstream(folder + "/" + name + ".tmp", std::ios::binary) << text;
  fs::rename(folder + "/" + name + ".tmp", folder + "/" + name);
}

// Waits for the other process's signal NAME and answers what it says (a process that never
// signals is ended by the run's time limit).
std::string AwaitSignal(const std::string& folder, const std::string& name) {
  while (!fs::exists(folder + "/" + name))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::ifstream in(folder + "/" + name, std::ios::binary);
  std::string text;
  std::getline(in, text);
  return text;
}

using TwoWritersTest = XbaseTest;

TEST_F(TwoWritersTest, TwoProcessesSavingAtOnceLoseNothingAndReportNoFalseError) {
  constexpr int kSavesEach = 100;
  if (const std::string prefix = Role(); !prefix.empty()) {  // one of the writers
    Signal(RoleFolder(), "ready " + prefix);
    AwaitSignal(RoleFolder(), "go");
    for (int k = 0; k < kSavesEach; ++k)
      if (SaveAsTheProgramDoes(RoleFolder(), SavedName(prefix, k), RemovesInstead(k)) != 0)
        std::exit(1 + k % 99);  // a false error, or a record of this writer lost
    std::exit(0);
  }
  std::vector<StartedChild> writers;
  for (const char* prefix : {"first", "second"})
    writers.push_back(StartRole(prefix, folder_.string()));
  for (const char* prefix : {"first", "second"})
    AwaitSignal(folder_.string(), std::string("ready ") + prefix);
  Signal(folder_.string(), "go");
  for (const StartedChild& writer : writers) {
    const ChildResult result = WaitChild(writer);
    EXPECT_EQ(result.exitStatus, 0) << "writer: " << result.out << result.err;
  }
  EXPECT_EQ(StoredNames(folder_.string()), Expected({"first", "second"}, kSavesEach));
  ExpectIndexHoldsTheTable(folder_.string());
}

TEST_F(TwoWritersTest, ASecondHandleForWritingIsRefusedAtOnceAndReadersSeeTheFirst) {
  OpenApplication();
  AddNames({"kept"});
  XDBRESETERROR();
  XdbSetLockWait(-1);  // a wait for our own lock would never end: the refusal must not wait
  EXPECT_EQ(XDBOPEN(Path("Application.dbf"), kXdbReadWrite), 0);
  EXPECT_EQ(XDBERROR(), kXdbTableLocked);
  XDBRESETERROR();
  EXPECT_EQ(XdbLockTable(Path("Application.dbf")), 0);
  EXPECT_EQ(XDBERROR(), kXdbTableLocked);
  XdbSetLockWait(kXdbDefaultLockWait);
  const DatabaseHandle reader = XDBOPEN(Path("Application.dbf"), kXdbReadOnlyMode);
  ASSERT_NE(reader, 0);
  EXPECT_EQ(XDBRECORDCOUNT(reader), 1);
  XDBCLOSE(reader);
  XDBCLOSE(db_);
  db_ = 0;
  EXPECT_EQ(SaveAsTheProgramDoes(folder_.string(), "added", false), kXdbOk);
  EXPECT_EQ(StoredNames(folder_.string()), (std::multiset<std::string>{"kept", "added"}));
}

// A lock held by another program: with no wait the open gives up; a pack's rename moves the lock
// to the new file, which the next open then takes.
TEST_F(TwoWritersTest, ALockHeldElsewhereIsWaitedForOrReported) {
  if (Role() == "holder") {
    const std::string folder = RoleFolder();
    const DatabaseHandle table = XDBOPEN(folder + "/Application.dbf", 0);
    XDBCLEARBUFFER(table);
    XDBASSIGNFIELD(table, "", 1, "packed away");
    XDBADDRECORD(table);
    XDBDELETERECORD(table, 1);
    XDBPACK(table);  // the lock now lies on the new file under the table's name
    Signal(folder, "held", XDBERROR() == kXdbOk ? "+" : "-");
    AwaitSignal(folder, "released");
    XDBCLEARBUFFER(table);
    XDBASSIGNFIELD(table, "", 1, "added by the holder");
    XDBADDRECORD(table);
    std::exit(XDBERROR() == kXdbOk ? 0 : 1);  // the exit closes the table and lets the lock go
  }
  const StartedChild holder = StartRole("holder", folder_.string());
  EXPECT_EQ(AwaitSignal(folder_.string(), "held"), "+");
  XdbSetLockWait(0);
  for (const int mode : {kXdbReadWrite, kXdbReadOnlyMode}) {
    XDBRESETERROR();
    EXPECT_EQ(XDBOPEN(Path("Application.dbf"), mode), 0) << mode;
    EXPECT_EQ(XDBERROR(), kXdbTableLocked) << mode;
  }
  XDBRESETERROR();
  EXPECT_EQ(XdbLockTable(Path("Application.dbf")), 0);
  EXPECT_EQ(XDBERROR(), kXdbTableLocked);
  XdbSetLockWait(-1);
  Signal(folder_.string(), "released");
  const int lock = XdbLockTable(Path("Application.dbf"));  // waits for the holder's exit
  EXPECT_NE(lock, 0);
  XdbUnlockTable(lock);
  const ChildResult result = WaitChild(holder);
  EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
  EXPECT_EQ(StoredNames(folder_.string()), (std::multiset<std::string>{"added by the holder"}));
}

// ---- Links planted under the names of new files ----

struct PlantedLinkCase {
  const char* name;
  const char* link;  // in the table's folder, pointing at a file outside it
  bool pack;         // the change: a pack, or an append
};

class PlantedLinkTest : public XbaseTest, public ::testing::WithParamInterface<PlantedLinkCase> {};

TEST_P(PlantedLinkTest, IsNeverWrittenThroughNorMadeTheTarget) {
#ifdef _WIN32
  GTEST_SKIP() << "a symbolic link on Windows needs a privilege a user lacks, and wine makes none";
#endif
  const fs::path outside = fs::path(folder_.string() + "-outside");
  fs::create_directory(outside);
  const std::string victim = (outside / "victim").string();
  std::ofstream(victim) << "not to be touched";
  fs::create_symlink(victim, Path(GetParam().link));
  OpenApplication();
  AddNames({"m", "c"});
  XDBRESETERROR();
  if (GetParam().pack) {
    XDBDELETERECORD(db_, 1);
    XDBPACK(db_);
  } else {
    AddNames({"x"});
  }
  EXPECT_EQ(XDBERROR(), kXdbOk);
  XDBCLOSE(db_);
  db_ = 0;
  std::ifstream in(victim);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "not to be touched");
  for (const char* file : {"Application.dbf", "Application.idx"})
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Path(file)))) << file;
  const std::multiset<std::string> expected =
      GetParam().pack ? std::multiset<std::string>{"c"} : std::multiset<std::string>{"m", "c", "x"};
  EXPECT_EQ(StoredNames(folder_.string()), expected);
  ExpectIndexHoldsTheTable(folder_.string());
  fs::remove_all(outside);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedLinkTest,
    ::testing::Values(PlantedLinkCase{"IndexNewOnAppend", "Application.idx.new", false},
                      PlantedLinkCase{"IndexNewOnPack", "Application.idx.new", true},
                      PlantedLinkCase{"TableNewOnPack", "Application.dbf.new", true},
                      PlantedLinkCase{"HiddenIndexNewOnAppend", ".Application.idx.new", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Files that are not regular files (FIFOs: POSIX systems only) ----
#ifndef _WIN32

struct NotAFileCase {
  const char* name;
  bool fifoTable;  // the table is a FIFO (else the index is)
  int mode;
  bool lockOnly;  // XdbLockTable instead of XDBOPEN
};

class NotAFileTest : public XbaseTest, public ::testing::WithParamInterface<NotAFileCase> {};

TEST_P(NotAFileTest, IsRefusedWithoutWaitingOnIt) {
  const NotAFileCase& row = GetParam();
  const std::string fifo = Path(row.fifoTable ? "Application.dbf" : "Application.idx");
  fs::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // In a child, so that an open that blocks on the FIFO fails the case instead of hanging the
  // run; the alarm only ends such a child, it measures nothing.
  const pid_t child = fork();
  if (child == 0) {
    alarm(60);
    XDBRESETERROR();
    if (row.lockOnly) {
      XdbLockTable(fifo);
    } else {
      const DatabaseHandle table = XDBOPEN(Path("Application.dbf"), row.mode);
      if (table != 0 && XDBOPENINDEX(Path("Application.idx"), table) != 0)
        _exit(99);
    }
    _exit(XDBERROR());
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "blocked on the FIFO (status " << status << ")";
  EXPECT_EQ(WEXITSTATUS(status), kXdbNotAFile);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotAFileTest,
    ::testing::Values(NotAFileCase{"TableForWriting", true, kXdbReadWrite, false},
                      NotAFileCase{"TableForReading", true, kXdbReadOnlyMode, false},
                      NotAFileCase{"TableLock", true, kXdbReadWrite, true},
                      NotAFileCase{"Index", false, kXdbReadWrite, false}),
    [](const auto& info) { return std::string(info.param.name); });

#endif

// ---- Records another tool flagged deleted ----

struct FlaggedCase {
  const char* name;
  std::vector<int> flagged;  // by another tool, before the table is opened
  std::vector<int> deleted;  // through the engine, then one pack
  std::vector<std::string> after;
};

class FlaggedByAnotherToolTest : public XbaseTest,
                                 public ::testing::WithParamInterface<FlaggedCase> {};

TEST_P(FlaggedByAnotherToolTest, ArePackedOnlyWhenDeletedHere) {
  OpenApplication();
  AddNames({"Alpha", "Bravo", "Golf", "Hotel"});
  XDBCLOSE(db_);
  for (const int record : GetParam().flagged)
    FlagOnDisk("Application.dbf", record);
  OpenApplication();
  for (const int record : GetParam().flagged) {
    XDBGETRECORD(db_, record);
    EXPECT_EQ(XDBDELETED(db_), 1) << record;
  }
  EXPECT_EQ(WalkForward().size(), 4u);  // shown and walked like every record
  XDBRESETERROR();
  for (const int record : GetParam().deleted)
    XDBDELETERECORD(db_, record);
  XDBPACK(db_);
  EXPECT_EQ(XDBERROR(), kXdbOk);
  XDBCLOSE(db_);
  db_ = 0;
  const DiskState disk = ReadDisk(Path("Application.dbf"), Path("Application.idx"));
  EXPECT_EQ(disk.rows, GetParam().after);
  ExpectIndexHoldsTheTable(folder_.string());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlaggedByAnotherToolTest,
    ::testing::Values(FlaggedCase{"AnotherRecordDeleted",
                                  {1, 3},
                                  {2},
                                  {"Alpha|code-Alpha*", "Golf|code-Golf*", "Hotel|code-Hotel"}},
                      FlaggedCase{"TheFlaggedRecordDeleted",
                                  {1, 3},
                                  {3},
                                  {"Alpha|code-Alpha*", "Bravo|code-Bravo", "Hotel|code-Hotel"}},
                      FlaggedCase{"NothingDeleted",
                                  {4},
                                  {},
                                  {"Alpha|code-Alpha", "Bravo|code-Bravo", "Golf|code-Golf",
                                   "Hotel|code-Hotel*"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
