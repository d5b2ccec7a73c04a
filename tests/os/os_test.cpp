// The operating-system calls on the system the tests run on (Linux, or Windows under wine):
// files and their identity, replacing, locks, mapping, folders, paths, time and randomness.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "os.h"

namespace {

// Runs the Os calls against the real file system and checks what comes back. SetUp gives each
// fixture test a folder of its own, Path turns a bare name into a path inside it, and TearDown
// lists that folder and removes what it finds. Many of the calls return 0 or an errno code and
// hand their result back through a reference, while reads and writes return a byte count. The path
// and service tests need no files, so they do without the fixture. Where Windows and POSIX behave
// differently, a _WIN32 branch holds the expectation for each.
class OsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(OsMakeUniqueFolder("tovri-os-test-", folder_), 0); }
  // Files are removed; the folder and any folder a test made stay in the temporary folder.
  void TearDown() override {
    std::vector<std::string> names;
    OsListFolder(folder_, names);
    for (const std::string& name : names)
      OsRemove(Path(name));
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // A failed assertion here leaves only this helper; the calling test records the failure and runs
  // on.
  void WriteFile(const std::string& name, const std::string& bytes) {
    int file = -1;
    ASSERT_EQ(OsOpen(Path(name), kOsRead | kOsWrite | kOsCreate, file), 0);
    // Drops earlier content first: writing "xy" over "abcdef" would otherwise leave "xycdef".
    ASSERT_EQ(OsTruncate(file, 0), 0);
    ASSERT_EQ(OsWriteAt(file, bytes.data(), bytes.size(), 0), (long long)bytes.size());
    OsClose(file);
  }
  // Makes a single read of at most 4096 bytes, so longer files come back cut. A file that can't be
  // opened gives "<missing>", while a failed read gives an empty string.
  std::string ReadFile(const std::string& name) {
    int file = -1;
    if (OsOpen(Path(name), kOsRead, file) != 0)
      return "<missing>";
    std::string bytes(4096, '\0');
    const long long got = OsReadAt(file, bytes.data(), bytes.size(), 0);
    OsClose(file);
    // Cuts the buffer to the bytes really read; a negative count becomes 0 before the unsigned
    // cast, which would otherwise ask for a huge size.
    bytes.resize(got < 0 ? 0 : std::size_t(got));
    return bytes;
  }

  std::string folder_;
};

TEST_F(OsTest, BytesGoInAndComeOutAsTheyAreAtTheirOffsets) {
  // The explicit length 8 is needed because the text holds a zero byte, where the plain
  // constructor would stop after six bytes.
  const std::string bytes("a\r\nb\n\x1A\0c", 8);  // text-mode conversions would change these
  WriteFile("t.dbf", bytes);
  EXPECT_EQ(ReadFile("t.dbf"), bytes);
  int file = -1;
  ASSERT_EQ(OsOpen(Path("t.dbf"), kOsRead | kOsWrite, file), 0);
  // Offset 6 holds the zero byte and the 'c', so the two new bytes replace the last two and the
  // size stays 8.
  ASSERT_EQ(OsWriteAt(file, "XY", 2, 6), 2);
  // The third byte stays zero and ends the string for the comparison below.
  char middle[3] = {};
  EXPECT_EQ(OsReadAt(file, middle, 2, 6), 2);
  EXPECT_STREQ(middle, "XY");
  EXPECT_EQ(OsReadAt(file, middle, 2, 100), 0) << "a read past the end moves nothing";
  EXPECT_EQ(OsSync(file), 0);
  EXPECT_EQ(OsSyncData(file), 0);
  OsClose(file);
}

TEST_F(OsTest, AnExclusiveCreateRefusesATakenName) {
  WriteFile("taken", "x");
  int file = -1;
  EXPECT_EQ(OsOpen(Path("taken"), kOsRead | kOsWrite | kOsCreateExclusive, file), EEXIST);
  // A refused open leaves the caller's descriptor as it was.
  EXPECT_EQ(file, -1);
  EXPECT_EQ(OsOpen(Path("missing"), kOsRead, file), ENOENT);
}

TEST_F(OsTest, AppendsGoToTheEndWhateverTheOffsetBefore) {
  WriteFile("log", "one\r\n");
  int file = -1;
  ASSERT_EQ(OsOpen(Path("log"), kOsWrite | kOsAppend, file), 0);
  // OsWrite takes no offset, so the position comes from the append mode: five bytes land after the
  // first five.
  ASSERT_EQ(OsWrite(file, "two\r\n", 5), 5);
  OsClose(file);
  EXPECT_EQ(ReadFile("log"), "one\r\ntwo\r\n");
}

TEST_F(OsTest, AFileKeepsItsIdentityAndAReplacedOneDoesNot) {
  WriteFile("a", "old");
  OsFileInfo before, named;
  ASSERT_EQ(OsInfoOfPath(Path("a"), true, before), 0);
  EXPECT_TRUE(before.exists);
  EXPECT_TRUE(before.regular);
  EXPECT_EQ(before.size, 3);
  WriteFile("b", "new!");
  // Held open across the replace, because an open reader is where the two systems differ.
  int reader = -1;
  ASSERT_EQ(OsOpen(Path("a"), kOsRead, reader), 0);
#ifdef _WIN32
  // Windows refuses to rename over a file that is open: the engine closes a file first.
  EXPECT_NE(OsReplace(Path("b"), Path("a")), 0);
  OsClose(reader);
  ASSERT_EQ(OsReplace(Path("b"), Path("a")), 0);
#else
  // Here a reader that still holds the old file does not stop the replace, and keeps its file.
  ASSERT_EQ(OsReplace(Path("b"), Path("a")), 0);
  OsFileInfo held;
  ASSERT_EQ(OsInfoOfFile(reader, held), 0);
  EXPECT_EQ(held.inode, before.inode);
  OsClose(reader);
#endif
  ASSERT_EQ(OsInfoOfPath(Path("a"), true, named), 0);
  // Both files existed side by side before the replace, so their identities had to differ; "a" now
  // carries the one "b" had.
  EXPECT_NE(named.inode, before.inode);
  EXPECT_EQ(named.size, 4);
  EXPECT_EQ(ReadFile("a"), "new!");
  OsFileInfo gone;
  // A missing name is not an error here: the call returns 0 and exists tells the difference.
  EXPECT_EQ(OsInfoOfPath(Path("b"), true, gone), 0);
  EXPECT_FALSE(gone.exists);
}

TEST_F(OsTest, TheModificationTimeMovesByWhatIsSetInWholeTicks) {
  WriteFile("t", "x");
  int file = -1;
  ASSERT_EQ(OsOpen(Path("t"), kOsRead | kOsWrite, file), 0);
  OsFileInfo info;
  ASSERT_EQ(OsInfoOfFile(file, info), 0);
  // A whole number of ticks survives being stored without rounding, so the exact comparison holds;
  // with a tick of 100 ns this moves the time by 700 ns.
  const std::int64_t later = info.modifiedNs + 7 * OsFileTimeTickNs();
  ASSERT_EQ(OsSetModified(file, later), 0);
  ASSERT_EQ(OsInfoOfFile(file, info), 0);
  EXPECT_EQ(info.modifiedNs, later);
  OsClose(file);
}

TEST_F(OsTest, AnExclusiveLockExcludesEveryOtherLockUntilItIsReleased) {
  WriteFile("t.dbf", "data");
  int first = -1, second = -1;
  ASSERT_EQ(OsOpen(Path("t.dbf"), kOsRead | kOsWrite, first), 0);
  // A second open of the same file, since the locks here conflict between two descriptors even
  // within one process.
  ASSERT_EQ(OsOpen(Path("t.dbf"), kOsRead, second), 0);
  ASSERT_EQ(OsTryLock(first, OsLockKind::kExclusive), 0);
  EXPECT_EQ(OsTryLock(second, OsLockKind::kShared), EWOULDBLOCK);
  char bytes[4] = {};
  EXPECT_EQ(OsReadAt(second, bytes, 4, 0), 4) << "the locked file's data stays readable";
  ASSERT_EQ(OsUnlock(first), 0);
  EXPECT_EQ(OsTryLock(second, OsLockKind::kShared), 0);
  EXPECT_EQ(OsTryLock(first, OsLockKind::kShared), 0) << "shared locks go together";
  EXPECT_EQ(OsUnlock(second), 0);
  EXPECT_EQ(OsUnlock(first), 0);
  // Both shared locks had to be released first, as either one would stand in the way of an
  // exclusive lock.
  EXPECT_EQ(OsLock(second, OsLockKind::kExclusive), 0);
  OsClose(second);
  OsClose(first);
}

TEST_F(OsTest, AMappingShowsTheFilesBytesAndIsReleasedBeforeAReplace) {
  WriteFile("t.idx", "0123456789");
  int file = -1;
  ASSERT_EQ(OsOpen(Path("t.idx"), kOsRead, file), 0);
  OsMapping view;
  ASSERT_EQ(OsMapReadOnly(file, 10, 0, view), 0);
  ASSERT_NE(view.data, nullptr);
  // The view may be larger than the ten bytes asked for, so only the lower bound is checked.
  ASSERT_GE(view.size, 10u);
  EXPECT_EQ(std::string(view.data, 10), "0123456789");
  OsAdviseSequential(view);
  OsUnmap(view);
  // Unmapping also clears the caller's pointer.
  EXPECT_EQ(view.data, nullptr);
  OsClose(file);
  WriteFile("n.idx", "new");
  EXPECT_EQ(OsReplace(Path("n.idx"), Path("t.idx")), 0);
}

TEST_F(OsTest, AFolderListsItsNamesAndAFolderIsNotARegularFile) {
  WriteFile("one", "1");
  WriteFile("Two", "2");
  std::vector<std::string> names;
  ASSERT_EQ(OsListFolder(folder_, names), 0);
  // The listing's order is not relied on. Sorting goes by byte value, which puts 'T' (84) before
  // 'o' (111).
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Two", "one"}));
  ASSERT_EQ(OsMakeFolder(Path("BNG")), 0);
  OsFileInfo info;
  ASSERT_EQ(OsInfoOfPath(Path("BNG"), true, info), 0);
  EXPECT_TRUE(info.folder);
  EXPECT_FALSE(info.regular);
  EXPECT_EQ(OsSyncFolder(folder_), 0);
  EXPECT_EQ(OsMakeFolder(Path("BNG")), EEXIST);
}

TEST(OsPaths, RootsAndSeparatorsAreTheSystemsOwn) {
  struct Row {
    const char* path;
    std::size_t posixRoot, windowsRoot;
  };
  // The root is the prefix that names no folder below it: "Z:\" counts 3, "Z:" alone 2, and
  // "\\server\share\" 2 + 6 + 1 + 5 + 1 = 15. On POSIX only a leading slash counts, so those three
  // give 0.
  const Row rows[] = {
      {"/home/u/tovri", 1, 1}, {"tables/Application.dbf", 0, 0}, {"Z:\\tovri\\User.dbf", 0, 3},
      {"Z:User.dbf", 0, 2},    {"\\\\server\\share\\t", 0, 15},  {"", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
#ifdef _WIN32
    EXPECT_EQ(OsRootLength(row.path), row.windowsRoot);
#else
    EXPECT_EQ(OsRootLength(row.path), row.posixRoot);
#endif
  }
  EXPECT_TRUE(OsIsSeparator('/'));
#ifdef _WIN32
  EXPECT_TRUE(OsIsSeparator('\\'));
#else
  EXPECT_FALSE(OsIsSeparator('\\'));
#endif
}

TEST(OsServices, TimeRandomnessAndMemoryAnswer) {
  const std::tm parts = OsLocalTime(86400 * 365);  // early 1971 in every time zone
  EXPECT_EQ(parts.tm_year, 71);
  unsigned char a[32] = {}, b[32] = {};
  ASSERT_TRUE(OsRandomBytes(a, sizeof a));
  ASSERT_TRUE(OsRandomBytes(b, sizeof b));
  // Two equal draws of 32 random bytes are too unlikely to matter, so equality means the buffers
  // were not filled randomly.
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  // The size is deliberately checked with a value that is no multiple of the 4096 alignment.
  void* block = OsAlignedAlloc(4096, 10000);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 4096, 0u);
  OsAlignedFree(block);
  EXPECT_GT(OsProcessId(), 0);
  std::string folder;
  EXPECT_EQ(OsCurrentFolder(folder), 0);
  EXPECT_FALSE(folder.empty());
}

}  // namespace
