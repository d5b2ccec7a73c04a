// Groups: the bytes of every entry kind; appending to TOVRI.dat (creation, entries in a row, a
// failure that stays silent); two processes appending at once.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "data.h"
#include "helpers.h"
#include "services.h"
#include "working_folder.h"

namespace {

class FixedClock : public WorkingFolderTest {
 protected:
  void SetUp() override {
    WorkingFolderTest::SetUp();
    platform::SetClock([] { return platform::LocalTime{2026, 3, 4, 5, 6, 7}; });
    std::filesystem::remove(PathOf("TOVRI.dat"));
  }
  void TearDown() override {
    platform::SetClock(nullptr);
    WorkingFolderTest::TearDown();
  }
};

struct EntryRow {
  const char* name;
  LogKind kind;
  std::vector<std::string> values;
  std::string bytes;
};

TEST(FormatLogEntry, EveryKindHasItsExactBytes) {
  platform::SetClock([] { return platform::LocalTime{2026, 3, 4, 5, 6, 7}; });
  const std::string stamp = "03-04-2026   05:06:07";
  const EntryRow rows[] = {
      {"user, all filled",
       LogKind::UserModified,
       {"Ann", "Lee", "ann@home.example", "ABCD1234", "EFGH5678", "smtp.home.example"},
       "\"\r\nUser Record Modified:  " + stamp +
           "\r\nfname = Ann   lname = Lee   user email = ann@home.example"
           "\r\nPIN = ABCD1234   new PIN = EFGH5678   server name = smtp.home.example\r\n\"\r\n"},
      {"user, empty first name, empty new PIN and server",
       LogKind::UserModified,
       {"", "Lee", "ann@home.example", "ABCD1234", "", ""},
       "\"\r\nUser Record Modified:  " + stamp +
           "\r\nfname =    lname = Lee   user email = ann@home.example"
           "\r\nPIN = ABCD1234   new PIN = N/A   server name = N/A\r\n\"\r\n"},
      {"user, all-space new PIN and server; spaces elsewhere kept",
       LogKind::UserModified,
       {" ", "Lee", "", "ABCD1234", "        ", "   "},
       "\"\r\nUser Record Modified:  " + stamp +
           "\r\nfname =     lname = Lee   user email = "
           "\r\nPIN = ABCD1234   new PIN = N/A   server name = N/A\r\n\"\r\n"},
      {"application edited, a value with a double quote",
       LogKind::ApplicationEdited,
       {"The \"Best\" App", "K-1", "sales@vendor.example", "Yes"},
       "\"\r\nApplication Record Edited " + stamp +
           "\r\nApp name = The \"Best\" App   Code/Key = K-1   Vendor Email = sales@vendor.example"
           "   Rereg = Yes\""
           "\r\n"},
      {"application added",
       LogKind::ApplicationAdded,
       {"Maps", "", "maps@vendor.example", "No"},
       "\"\r\nApplication Record Added " + stamp +
           "\r\nApp name = Maps   Code/Key =    Vendor Email = maps@vendor.example   Rereg = No\""
           "\r\n"},
      {"application deleted",
       LogKind::ApplicationDeleted,
       {"MAPS", "K-2"},
       "\"\r\nApplication Deleted by User " + stamp +
           "\r\nApplication Deleted was MAPS   Code/Key was K-2\"\r\n"},
      {"email all",
       LogKind::EmailAllGenerated,
       {"maps@vendor.example", "Maps"},
       "\"\r\nEmail All Reregistration request generated " + stamp +
           "\r\nEmail to maps@vendor.example   Application Name = Maps\"\r\n"},
      {"email select",
       LogKind::EmailSelectGenerated,
       {"maps@vendor.example", "Maps"},
       "\"\r\nSelect Reregistration request generated " + stamp +
           "\r\nEmail to maps@vendor.example   Application Name = Maps\"\r\n"},
      {"test email",
       LogKind::TestEmailGenerated,
       {"maps@vendor.example"},
       "\"\r\nTest Email generated " + stamp + "\r\nTest Email to maps@vendor.example\"\r\n"},
  };
  for (const EntryRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FormatLogEntry(row.kind, row.values), row.bytes);
  }
  platform::SetClock([] { return platform::LocalTime{2031, 12, 25, 23, 59, 58}; });
  EXPECT_EQ(FormatLogEntry(LogKind::TestEmailGenerated, {"v@x"}),
            "\"\r\nTest Email generated 12-25-2031   23:59:58\r\nTest Email to v@x\"\r\n");
  platform::SetClock(nullptr);
}

using AppendToLog = FixedClock;

TEST_F(AppendToLog, FirstEntryCreatesTheFileAndLaterOnesFollowOnTheirOwnLines) {
  AppendLogEntry(LogKind::TestEmailGenerated, {"a@vendor.example"});
  const std::string first = ReadFile("TOVRI.dat");
  EXPECT_EQ(first, FormatLogEntry(LogKind::TestEmailGenerated, {"a@vendor.example"}));

  AppendLogEntry(LogKind::ApplicationDeleted, {"MAPS", "K-2"});
  EXPECT_EQ(ReadFile("TOVRI.dat"), first +
                                       "\"\r\nApplication Deleted by User 03-04-2026   05:06:07\r\n"
                                       "Application Deleted was MAPS   Code/Key was K-2\"\r\n");
}

TEST_F(AppendToLog, ExistingTextIsKeptAndOnlyAppendedTo) {
  WriteFile("TOVRI.dat", "earlier entries\r\n");
  AppendLogEntry(LogKind::TestEmailGenerated, {"a@vendor.example"});
  EXPECT_EQ(
      ReadFile("TOVRI.dat"),
      "earlier entries\r\n" + FormatLogEntry(LogKind::TestEmailGenerated, {"a@vendor.example"}));
}

// The append shows no box of its own: it answers, and says why, so that the caller tells the user
// in the one box of its change.
TEST_F(AppendToLog, AFailedAppendAnswersFalseAndSaysWhy) {
  std::filesystem::create_directory(PathOf("TOVRI.dat"));  // cannot be opened as a file
  EXPECT_FALSE(AppendLogEntry(LogKind::TestEmailGenerated, {"a@vendor.example"}));
  EXPECT_EQ(LastLogFailure(), "./TOVRI.dat: Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(PathOf("TOVRI.dat")));
  EXPECT_TRUE(messages.empty());
  std::filesystem::remove(PathOf("TOVRI.dat"));
  EXPECT_TRUE(AppendLogEntry(LogKind::TestEmailGenerated, {"a@vendor.example"}));
  EXPECT_EQ(LastLogFailure(), "");
}

// ---- An import killed, completed by the program's start ----------------------------------------
// tovri-tables is killed (a real SIGKILL, injected by strace) as it enters each of its renames,
// the last three of which are the journal's, the table's and the index's. The program's start then
// finds every row with its entry (the journal was on disk) or none of them, and nothing of the
// import left.
// LeakSanitizer cannot run in a process that strace traces (it needs ptrace itself) and ends a
// sanitizer build's run there with a failure: the leak check is left to the runs without strace.
void WithoutLeakCheckUnderStrace(ChildOptions& options) {
  if (const char* sanitizer = std::getenv("ASAN_OPTIONS"))
    options.setEnv["ASAN_OPTIONS"] = std::string(sanitizer) + ":detect_leaks=0";
}

int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

TEST_F(AppendToLog, AnImportKilledAtEachRenameIsCompletedOrUndoneAtTheProgramsStart) {
  constexpr int kRows = 50;
  std::string csv = "APPNAME,REGCODE,VEMAIL,REQUEST\r\n";
  for (int i = 0; i < kRows; ++i)
    csv += "App " + std::to_string(i) + ",C-" + std::to_string(i) + ",v@x.example,No\r\n";
  WriteFile("rows.csv", csv);
  const std::string table = ReadFile("Application.dbf"), index = ReadFile("Application.idx");
  const auto importUnder = [&](const std::vector<std::string>& strace) {
    ChildOptions options;
    options.argv = {"strace", "-f", "-qq", "-e", "trace=rename"};
    options.argv.insert(options.argv.end(), strace.begin(), strace.end());
    options.argv.insert(options.argv.end(), {TOVRI_TABLES, "import-csv", "Application.dbf",
                                             "Application.idx", "rows.csv"});
    options.folder = folder;
    WithoutLeakCheckUnderStrace(options);
    return RunChild(options).exitStatus;
  };
  ASSERT_EQ(importUnder({"-o", PathOf("renames")}), 0);
  const int renames = Count(ReadFile("renames"), "rename(");
  ASSERT_GE(renames, 3);
  for (int rename = 1; rename <= renames; ++rename) {
    SCOPED_TRACE("killed at rename " + std::to_string(rename) + " of " + std::to_string(renames));
    WriteFile("Application.dbf", table);
    WriteFile("Application.idx", index);
    std::filesystem::remove(PathOf("TOVRI.dat"));
    messages.clear();
    EXPECT_NE(importUnder({"-o", "/dev/null", "-e",
                           "inject=rename:signal=SIGKILL:when=" + std::to_string(rename)}),
              0);  // killed

    TidyWorkingFolder();
    const DatabaseHandle opened = XDBOPEN("Application.dbf", kXdbReadOnlyMode);
    const IndexHandle byName = XDBOPENINDEX("Application.idx", opened);
    std::string fault;
    EXPECT_EQ(XdbCheck(opened, byName, fault), kXdbOk) << fault;
    const int records = XDBRECORDCOUNT(opened);
    XDBCLOSE(opened);
    const int entries = Count(ReadFile("TOVRI.dat"), "Application Record Added");
    const bool committed = rename >= renames - 1;  // the journal was on disk
    EXPECT_EQ(records, committed ? kRows : 0);
    EXPECT_EQ(entries, committed ? kRows : 0);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      EXPECT_EQ(entry.path().filename().string().find(".import-"), std::string::npos)
          << entry.path();
    }
    ASSERT_EQ(messages.size(), committed ? 1u : 0u);
    if (committed) {
      EXPECT_EQ(messages[0].text,
                "An import of rows into a table was interrupted.\r\n"
                "It has now been completed, with its log entries.");
    }
  }
}

// The kill came while the entries were being appended: the log holds the first part of them, cut
// inside an entry. The start appends only the rest, so that each entry is there once and whole.
TEST_F(AppendToLog, EntriesCutShortInTheLogAreFinishedOnceAtTheProgramsStart) {
  std::string csv = "APPNAME,REGCODE,VEMAIL,REQUEST\r\n";
  for (int i = 0; i < 40; ++i)
    csv += "App " + std::to_string(i) + ",C-" + std::to_string(i) + ",v@x.example,No\r\n";
  WriteFile("rows.csv", csv);
  WriteFile("TOVRI.dat", "earlier entries\r\n");
  ChildOptions count;
  count.argv = {"strace",
                "-f",
                "-qq",
                "-e",
                "trace=rename",
                "-o",
                PathOf("renames"),
                TOVRI_TABLES,
                "import-csv",
                "Application.dbf",
                "Application.idx",
                "rows.csv"};
  count.folder = folder;
  WithoutLeakCheckUnderStrace(count);
  const std::string table = ReadFile("Application.dbf"), index = ReadFile("Application.idx");
  ASSERT_EQ(RunChild(count).exitStatus, 0);
  const std::string whole = ReadFile("TOVRI.dat");
  const int renames = Count(ReadFile("renames"), "rename(");
  WriteFile("Application.dbf", table);
  WriteFile("Application.idx", index);
  WriteFile("TOVRI.dat", "earlier entries\r\n");
  ChildOptions killed = count;
  killed.argv = {"strace",
                 "-f",
                 "-qq",
                 "-o",
                 "/dev/null",
                 "-e",
                 "trace=rename",
                 "-e",
                 "inject=rename:signal=SIGKILL:when=" + std::to_string(renames),
                 TOVRI_TABLES,
                 "import-csv",
                 "Application.dbf",
                 "Application.idx",
                 "rows.csv"};
  EXPECT_NE(RunChild(killed).exitStatus, 0);
  std::string pending;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().ends_with(".log"))
      pending = ReadFile(entry.path().filename().string());
  ASSERT_FALSE(pending.empty());
  // As a kill inside the append leaves it: the first entries and a part of the next.
  std::ofstream(PathOf("TOVRI.dat"), std::ios::app | std::ios::binary)
      << pending.substr(0, pending.size() / 2 + 7);

  TidyWorkingFolder();
  const std::string log = ReadFile("TOVRI.dat");
  EXPECT_EQ(log, "earlier entries\r\n" + pending);
  // The entries are the ones an uninterrupted import writes, their times aside.
  EXPECT_EQ(log.size(), whole.size());
  EXPECT_EQ(Count(log, "Application Record Added"), 40);
}

TEST_F(AppendToLog, TwoProcessesAppendingAtOnceInterleaveWholeEntriesOnly) {
  constexpr int kEntriesEach = 200;
  const std::string padding(4000, 'x');  // long entries make a torn write likely to show
  auto entryOf = [&](int process, int i) {
    return std::vector<std::string>{std::to_string(process) + padding + std::to_string(i)};
  };
  int startGate[2];
  ASSERT_EQ(pipe(startGate), 0);
  pid_t children[2];
  for (int process = 0; process < 2; ++process) {
    children[process] = fork();
    ASSERT_GE(children[process], 0);
    if (children[process] == 0) {
      close(startGate[1]);
      char ignored;
      (void)!read(startGate[0], &ignored, 1);  // returns when the parent closes the gate
      for (int i = 0; i < kEntriesEach; ++i) {
        AppendLogEntry(LogKind::TestEmailGenerated, entryOf(process, i));
      }
      _exit(0);
    }
  }
  close(startGate[0]);
  close(startGate[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  // Each process's entries must appear whole and in its own order, merged in any way.
  const std::string log = ReadFile("TOVRI.dat");
  int next[2] = {0, 0};
  std::size_t at = 0;
  while (at < log.size()) {
    bool matched = false;
    for (int process = 0; process < 2 && !matched; ++process) {
      if (next[process] == kEntriesEach)
        continue;
      const std::string entry =
          FormatLogEntry(LogKind::TestEmailGenerated, entryOf(process, next[process]));
      if (log.compare(at, entry.size(), entry) == 0) {
        at += entry.size();
        ++next[process];
        matched = true;
      }
    }
    ASSERT_TRUE(matched) << "torn or foreign bytes at offset " << at;
  }
  EXPECT_EQ(next[0], kEntriesEach);
  EXPECT_EQ(next[1], kEntriesEach);
}

}  // namespace
