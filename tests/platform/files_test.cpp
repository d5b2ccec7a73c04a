// Groups: FindIgnoringCase lookups; ReplaceFileWithCopy success and failures; unique temporaries,
// links and our own temporary names; AppendLocked under
// two processes and against a held lock; ReadFilePrefix; CurrentDirectory; the clock seam.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "helpers.h"
#include "services.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh folder of its own. The using aliases below only give the groups their
// own names; they all share this set-up.
class TemporaryFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = MakeTemporaryFolder("tovri-files");
    ASSERT_FALSE(folder.empty());
    fs::permissions(folder, fs::perms(0755));  // readable by the unprivileged child below
  }
  void TearDown() override {
    // A test may have taken away the write permission of the folder, without which an ordinary
    // user could not delete the entries in it.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(folder);
  }
  std::string PathOf(const std::string& name) const { return folder + "/" + name; }
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before the next step or a forked child looks. An existing file is cut to the new bytes.
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const { return ReadWholeFile(PathOf(name)); }
  // Lists the top level only, names with a leading dot included, so a temporary left behind shows
  // up in the comparisons. The sort is needed because directory_iterator promises no order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string folder;
};

// ---- FindIgnoringCase ----------------------------------------------------------------------

using FindIgnoringCaseTest = TemporaryFolderTest;

TEST_F(FindIgnoringCaseTest, FindsTheEntryWhateverItsCaseAndPrefersAnExactMatch) {
  // The three spellings have to exist side by side, so the test needs a file system that tells
  // case apart.
  Write("Template.txt", "A");
  Write("template.txt", "B");
  Write("Application.idx", "");
  Write("TEMPLATE.TXT", "C");
  fs::create_directory(PathOf("BNG"));
  std::ofstream(PathOf("BNG/User.dbf")) << "";
  // Without an exact match the lowest name by byte value wins: of the three variants TEMPLATE.TXT
  // comes first, since 'E' sorts before 'e'. Paths are resolved part by part, so bng becomes BNG
  // even when the file below it is missing, and the part that is not found keeps the spelling
  // asked for.
  struct Row {
    const char* name;
    const char* asked;
    const char* expected;
  } rows[] = {
      {"exact match among case variants", "template.txt", "template.txt"},
      {"other exact match", "TEMPLATE.TXT", "TEMPLATE.TXT"},
      {"lowest variant when none is exact", "tEmPlAtE.txt", "TEMPLATE.TXT"},
      {"only variant", "application.idx", "Application.idx"},
      {"through a folder", "bng/user.DBF", "BNG/User.dbf"},
      {"missing keeps the name", "User.dbf", "User.dbf"},
      {"missing below a found folder", "bng/Application.dbf", "BNG/Application.dbf"},
      {"missing folder keeps the rest", "Backup/user.dbf", "Backup/user.dbf"},
      {"prefix is no match", "Template", "Template"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(platform::FindIgnoringCase(folder, row.asked), PathOf(row.expected));
  }
}

TEST_F(FindIgnoringCaseTest, MissingFolderGivesFolderSlashName) {
  EXPECT_EQ(platform::FindIgnoringCase(PathOf("none"), "Template.txt"),
            PathOf("none/Template.txt"));
}

// ---- ReplaceFileWithCopy -------------------------------------------------------------------

using ReplaceFileWithCopyTest = TemporaryFolderTest;

TEST_F(ReplaceFileWithCopyTest, CopiesEveryByteOverTheTargetOrCreatesIt) {
  std::string bytes(200000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Seven shares no factor with 256, so each run of 256 bytes holds every byte value once, zero
    // and line ends included. A copy that stopped at a zero or translated line ends would differ.
    bytes[i] = static_cast<char>(i * 7 % 256);
  }
  Write("source.dbf", bytes);
  Write("target.dbf", "old, longer than nothing");
  ASSERT_TRUE(platform::ReplaceFileWithCopy(PathOf("source.dbf"), PathOf("target.dbf")));
  EXPECT_EQ(Read("target.dbf"), bytes);
  ASSERT_TRUE(platform::ReplaceFileWithCopy(PathOf("source.dbf"), PathOf("new.dbf")));
  EXPECT_EQ(Read("new.dbf"), bytes);
  // The target holds 200000 bytes at this point, so an empty source shows that nothing of the
  // longer old content remains.
  Write("empty", "");
  ASSERT_TRUE(platform::ReplaceFileWithCopy(PathOf("empty"), PathOf("target.dbf")));
  EXPECT_EQ(Read("target.dbf"), "");
  EXPECT_EQ(Names(), (std::vector<std::string>{"empty", "new.dbf", "source.dbf", "target.dbf"}));
}

TEST_F(ReplaceFileWithCopyTest, FailureLeavesTheTargetAsItWasAndNoTemporary) {
  Write("source", "new bytes");
  Write("target", "live bytes");
  fs::create_directory(PathOf("folder"));
  struct Row {
    const char* name;
    const char* from;
    const char* to;
  } rows[] = {
      {"missing source", "absent", "target"},
      {"source is a folder", "folder", "target"},
      {"target is a folder", "source", "folder"},
      {"target folder missing", "source", "absent/target"},
  };
  // All rows share the same files, so each must leave them untouched for the next. The check of
  // the folder catches a copy that was placed inside a target that is itself a folder.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(platform::ReplaceFileWithCopy(PathOf(row.from), PathOf(row.to)));
    EXPECT_EQ(Read("target"), "live bytes");
    EXPECT_TRUE(fs::is_empty(PathOf("folder")));
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "source", "target"}));
  }
}

// Runs `work` in a child process that cannot write where root alone could; returns its result.
bool RunUnprivileged(const std::function<bool()>& work) {
  // The work runs on the child's copy of memory, so nothing it changes there reaches the test;
  // only the exit status comes back: 1 for true, 0 for false, 2 when the privileges could not be
  // dropped. _exit leaves without running the test program's own exit handlers a second time.
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0) {  // root writes anywhere: drop to an unprivileged user first
      const passwd* nobody = ::getpwnam("nobody");
      // The group is changed first, because after setuid the process no longer has the right to
      // change it.
      if (nobody == nullptr || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
        ::_exit(2);
      }
    }
    ::_exit(work() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Without this check a child that could not drop its privileges would count as false, which is
  // the very answer the caller expects.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not drop privileges";
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST_F(ReplaceFileWithCopyTest, UnwritableFolderLeavesTheTargetAsItWas) {
  Write("source", "new bytes");
  Write("target", "live bytes");
  fs::permissions(PathOf("source"), fs::perms(0644));
  fs::permissions(PathOf("target"), fs::perms(0666));  // the file is writable, its folder not
  fs::permissions(folder, fs::perms(0555));
  // Overwriting the target in place would succeed here, as its mode is 0666. The expected failure
  // therefore shows that the copy needs a new entry in the folder, which 0555 forbids.
  EXPECT_FALSE(RunUnprivileged(
      [this] { return platform::ReplaceFileWithCopy(PathOf("source"), PathOf("target")); }));
  EXPECT_EQ(Read("target"), "live bytes");
  EXPECT_EQ(Names(), (std::vector<std::string>{"source", "target"}));
}

TEST_F(ReplaceFileWithCopyTest, ReplacedFileKeepsItsPermissions) {
  Write("source", "new");
  Write("target", "old");
  fs::permissions(PathOf("source"), fs::perms(0600));
  fs::permissions(PathOf("target"), fs::perms(0644));
  // An existing target keeps its own 0644 although the source has 0600. The fresh target below has
  // no mode to keep and takes the source's.
  ASSERT_TRUE(platform::ReplaceFileWithCopy(PathOf("source"), PathOf("target")));
  EXPECT_EQ(fs::status(PathOf("target")).permissions(), fs::perms(0644));
  ASSERT_TRUE(platform::ReplaceFileWithCopy(PathOf("source"), PathOf("fresh")));
  EXPECT_EQ(fs::status(PathOf("fresh")).permissions(), fs::perms(0600));
}

// ---- Unique temporaries, links, our own names ----------------------------------------------

using TemporaryNamesTest = TemporaryFolderTest;

TEST_F(TemporaryNamesTest, AUniqueFileIsNeverAnExistingFileOrALink) {
  std::string first = PathOf(".target.copy-XXXXXX");
  // The X's are replaced in the string passed in, so afterwards it holds the name of the file
  // made. The result is an open descriptor that the caller closes. The second call starts from the
  // same pattern while the first file exists and must arrive at another name.
  const int one = platform::CreateUniqueFile(first);
  std::string second = PathOf(".target.copy-XXXXXX");
  const int two = platform::CreateUniqueFile(second);
  ASSERT_GE(one, 0);
  ASSERT_GE(two, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(platform::CopyTemporaryTarget(fs::path(first).filename().string()), "target");
  ::close(one);
  ::close(two);
  std::string noPattern = PathOf("plain");
  // A name without the pattern is refused with -1 and left as it was.
  EXPECT_EQ(platform::CreateUniqueFile(noPattern), -1);
  EXPECT_EQ(noPattern, PathOf("plain"));
}

TEST_F(TemporaryNamesTest, OnlyNamesOfOurOwnMakingAreTemporaries) {
  // A temporary is named by a dot, the target, ".copy-" and six letters or digits; an empty answer
  // means the name is not one. In the second row only the first dot is dropped, so the target
  // keeps its own. The last four lack the leading dot, have four characters instead of six, hold a
  // '!', or name no target.
  const std::map<std::string, std::string> rows = {
      {".Application.dbf.copy-Ab12Cd", "Application.dbf"},
      {"..TOVRI restore journal.copy-000000", ".TOVRI restore journal"},
      {"Application.dbf.copy-Ab12Cd", ""},
      {".Application.dbf.copy-Ab12", ""},
      {".Application.dbf.copy-Ab12C!", ""},
      {".copy-Ab12Cd", ""},
  };
  for (const auto& [name, target] : rows)
    EXPECT_EQ(platform::CopyTemporaryTarget(name), target) << name;
}

TEST_F(TemporaryNamesTest, ACopyOverALinkReplacesTheFileItNamesAndTheLinkStays) {
  fs::create_directory(PathOf("synced"));
  Write("synced/table.dbf", "old");
  Write("source", "new bytes");
  // This link's text is relative and counts from the folder the link is in, while the next link
  // holds a full path; FollowLinks has to manage both in one chain.
  fs::create_symlink("synced/table.dbf", PathOf("relative"));
  fs::create_symlink(PathOf("relative"), PathOf("chain"));
  EXPECT_EQ(platform::FollowLinks(PathOf("chain")), PathOf("synced/table.dbf"));
  EXPECT_EQ(platform::FollowLinks(PathOf("source")), PathOf("source"));
  // Renaming a temporary onto "chain" itself would turn the link into a plain file and leave
  // table.dbf with the old bytes, which the checks below would show.
  ASSERT_TRUE(platform::ReplaceFileWithCopy(PathOf("source"), PathOf("chain")));
  EXPECT_TRUE(fs::is_symlink(PathOf("chain")));
  EXPECT_TRUE(fs::is_symlink(PathOf("relative")));
  EXPECT_EQ(Read("synced/table.dbf"), "new bytes");
  EXPECT_EQ(Names(), (std::vector<std::string>{"chain", "relative", "source", "synced"}));
}

// ---- AppendLocked ----------------------------------------------------------------------------

using AppendLockedTest = TemporaryFolderTest;

// An entry that shows whether it arrived whole: writer, number, a body of its own length.
std::string Entry(char writer, int number) {
  // The length follows from the number alone, so the reader of the log can rebuild each entry:
  // number 0 has a body of 1 byte, number 1 of 998, and number 21 of 938, as 20937 wraps at 20000.
  // Bodies of many thousand bytes give a torn write room to show.
  const std::size_t length = 1 + static_cast<std::size_t>(number * 997 % 20000);
  return "\"" + std::string(1, writer) + std::to_string(number) + ":" +
         std::string(length, writer) + "\"\r\n";
}

TEST_F(AppendLockedTest, TwoProcessesAppendingAtOnceInterleaveWholeEntriesOnly) {
  const std::string log = PathOf("TOVRI.dat");
  constexpr int kEntries = 400;
  std::vector<pid_t> writers;
  for (const char writer : {'a', 'b'}) {
    const pid_t child = ::fork();
    if (child == 0) {
      bool all = true;
      for (int i = 0; i < kEntries; ++i) {
        // The append stands before "&& all", so it still runs after an earlier one failed.
        all = platform::AppendLocked(log, Entry(writer, i)) && all;
      }
      ::_exit(all ? 0 : 1);
    }
    writers.push_back(child);
  }
  for (const pid_t child : writers) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string bytes = Read("TOVRI.dat");
  // The number each writer's next entry must have. One writer's entries have to appear in the
  // order written, while the two writers may alternate in any way.
  std::map<char, int> next{{'a', 0}, {'b', 0}};
  std::size_t at = 0;
  while (at < bytes.size()) {
    // The checks in this loop are ASSERTs because after one mismatch the start of the next entry
    // is unknown. If the quote is the last byte, bytes[at + 1] reads as the zero that ends the
    // string, and the count check stops there.
    ASSERT_EQ(bytes[at], '"') << "an entry starts at byte " << at;
    const char writer = bytes[at + 1];
    ASSERT_TRUE(next.count(writer)) << "byte " << at;
    const std::string expected = Entry(writer, next[writer]);
    ASSERT_EQ(bytes.compare(at, expected.size(), expected), 0)
        << "entry " << writer << next[writer] << " whole at byte " << at;
    at += expected.size();
    ++next[writer];
  }
  // The loop proves that what is in the file is whole; these counts prove that no entry at the end
  // is missing.
  EXPECT_EQ(next['a'], kEntries);
  EXPECT_EQ(next['b'], kEntries);
}

TEST_F(AppendLockedTest, WaitsWhileAnotherHolderHasTheLock) {
  const std::string log = PathOf("TOVRI.dat");
  const int holder = ::open(log.c_str(), O_WRONLY | O_CREAT, 0644);
  // Taken before the fork, so the child cannot reach the file ahead of the lock.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(holder);  // the lock belongs to the open file, which the child must not share
    ::_exit(platform::AppendLocked(log, "entry") ? 0 : 1);
  }
  // Gives a writer that ignored the lock time to finish; a correct one cannot.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  // With WNOHANG, 0 means that the child is still running, that is, waiting for the lock.
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "appended while the lock was held";
  EXPECT_EQ(Read("TOVRI.dat"), "");
  ::close(holder);
  // Closing the holder's descriptor gave up the lock, so the child can now append and end; this
  // wait blocks until it has.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Read("TOVRI.dat"), "entry");
}

TEST_F(AppendLockedTest, CreatesTheFileAppendsAndReportsFailure) {
  EXPECT_TRUE(platform::AppendLocked(PathOf("TOVRI.dat"), "one\r\n"));
  EXPECT_TRUE(platform::AppendLocked(PathOf("TOVRI.dat"), "two\r\n"));
  EXPECT_EQ(Read("TOVRI.dat"), "one\r\ntwo\r\n");
  // A missing file is created, but not a missing folder.
  EXPECT_FALSE(platform::AppendLocked(PathOf("absent/TOVRI.dat"), "x"));
  fs::create_directory(PathOf("folder"));
  EXPECT_FALSE(platform::AppendLocked(PathOf("folder"), "x"));
}

// ---- ReadFilePrefix, CurrentDirectory, FileExists, DirectoryExists ---------------------------

using ReadFilePrefixTest = TemporaryFolderTest;

TEST_F(ReadFilePrefixTest, ReadsAtMostTheLimitAndNothingFromWhatCannotBeRead) {
  // 1500 letters, one zero byte and four more letters make 1505 bytes, the limit used below to
  // read the whole text past the zero. The short text is built with an explicit length for the
  // same reason: without it the literal would end at its zero byte.
  const std::string long_text = std::string(1500, 'x') + std::string(1, '\0') + "tail";
  Write("long.txt", long_text);
  Write("short.txt", std::string("ab\0c\r\n", 6));
  fs::create_directory(PathOf("folder"));
  struct Row {
    const char* name;
    const char* file;
    std::size_t limit;
    std::string expected;
  } rows[] = {
      {"cut at the limit", "long.txt", 1000, std::string(1000, 'x')},
      {"past a zero byte", "long.txt", 1505, long_text},
      {"shorter than the limit", "short.txt", 1000, std::string("ab\0c\r\n", 6)},
      {"zero limit", "short.txt", 0, ""},
      {"missing", "absent.txt", 1000, ""},
      {"folder", "folder", 1000, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(platform::ReadFilePrefix(PathOf(row.file), row.limit), row.expected);
  }
}

// A FIFO, a link or a folder where a template or the source of a copy should be: refused, never
// waited on. The alarm only ends a run that would hang on the FIFO; it measures nothing.
TEST_F(ReadFilePrefixTest, WhatIsNoPlainFileIsRefusedWithoutWaitingOnIt) {
  Write("plain", "bytes");
  Write("target", "live bytes");
  // Opening a FIFO to read normally blocks until a writer comes, and none ever does here.
  ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0644), 0);
  fs::create_symlink(PathOf("plain"), PathOf("link"));
  fs::create_directory(PathOf("folder"));
  struct Row {
    const char* name;
    platform::EntryKind kind;
    bool copies;  // a link is followed as the source of a copy, as a copy command follows it
  } rows[] = {{"plain", platform::EntryKind::PlainFile, true},
              {"fifo", platform::EntryKind::Other, false},
              {"link", platform::EntryKind::Other, true},
              {"folder", platform::EntryKind::Other, false},
              {"absent", platform::EntryKind::Missing, false}};
  ::alarm(60);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The kind is that of the entry itself, not of what a link leads to. So the link counts as
    // Other and yields no prefix, although it names a readable file, and still works as a copy's
    // source.
    EXPECT_EQ(platform::KindOfEntry(PathOf(row.name)), row.kind);
    EXPECT_EQ(platform::ReadFilePrefix(PathOf(row.name), 100),
              row.kind == platform::EntryKind::PlainFile ? "bytes" : "");
    EXPECT_EQ(platform::ReplaceFileWithCopy(PathOf(row.name), PathOf("target")), row.copies);
    EXPECT_EQ(Read("target"), row.copies ? "bytes" : "live bytes");
    // The plain and link rows have changed the target; the next row needs the old bytes back to
    // show that a refused copy left them alone.
    Write("target", "live bytes");
  }
  ::alarm(0);
}

using WorkingFolderLookupTest = TemporaryFolderTest;

TEST_F(WorkingFolderLookupTest, CurrentDirectoryAndKindsOfEntries) {
  // The working folder belongs to the whole process, so it is put back before other tests run and
  // before TearDown deletes the folder.
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  // The folder may have been reached through a link, while the system reports the resolved path;
  // hence canonical.
  EXPECT_EQ(platform::CurrentDirectory(), fs::canonical(folder).string());
  fs::current_path("/");
  // The root comes back as an empty string, so adding "/" and a name gives "/name" and not
  // "//name".
  EXPECT_EQ(platform::CurrentDirectory(), "");
  fs::current_path(before);

  Write("file", "x");
  fs::create_directory(PathOf("dir"));
  EXPECT_TRUE(platform::FileExists(PathOf("file")));
  EXPECT_FALSE(platform::FileExists(PathOf("dir")));
  EXPECT_FALSE(platform::FileExists(PathOf("absent")));
  EXPECT_TRUE(platform::DirectoryExists(PathOf("dir")));
  EXPECT_FALSE(platform::DirectoryExists(PathOf("file")));
  EXPECT_FALSE(platform::DirectoryExists(PathOf("absent")));
}

// ---- Clock --------------------------------------------------------------------------------------

TEST(ClockTest, ReplacedClockIsUsedAndTheRealOneComesBack) {
  platform::SetClock([] { return platform::LocalTime{2024, 2, 29, 23, 59, 58}; });
  const platform::LocalTime fixed = platform::Now();
  EXPECT_EQ(fixed.year, 2024);
  EXPECT_EQ(fixed.day, 29);
  EXPECT_EQ(fixed.second, 58);
  // An empty function brings the real clock back; without this the fixed time would stay in force
  // for later tests in the same process.
  platform::SetClock({});
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const platform::LocalTime real = platform::Now();
  EXPECT_EQ(real.year, local.tm_year + 1900);
  EXPECT_EQ(real.month, local.tm_mon + 1);
  EXPECT_GE(real.hour, 0);
  // Sixty is allowed because a tm may carry a leap second. Hour and second are checked for range
  // only, as the two readings are taken at different moments.
  EXPECT_LE(real.second, 60);
}

}  // namespace
