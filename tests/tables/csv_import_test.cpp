// Groups: the import's table of CSV files (accepted ones read back with dbfread, refused ones
// change no byte); the activity log of an import; the user table's rules; a failed write at any
// point puts the table back; the table lock.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>

#include "activity_log.h"
#include "csv_fixture.h"
#include "helpers.h"
#include "table_io.h"

namespace {

// Feeds CSV text to ImportCsv in a scratch folder and checks what it leaves on disk: table, index
// and activity log. An accepted import is read back through dbfread or compared with stored bytes,
// while a refused or failed one must leave the same bytes as a snapshot taken just before it.
// Tests that loop over cases call TearDown and SetUp themselves, so that each case starts from
// fresh tables. The later tests break the surroundings instead of the CSV: a write that fails, a
// lock held elsewhere, a log that cannot be written. The log faults are tried both in this process
// and through the command-line tool, each under a time limit.
const std::string kHeader = "APPNAME,REGCODE,VEMAIL,REQUEST\r\n";
// Plain ASCII, so the same strings serve as the Windows-1252 values that are stored and as the
// UTF-8 values that dbfread gives back.
const std::vector<std::string> kExisting{"Existing", "E-0", "e@x.example", "No"};

// The outcome decides which of the last two fields is compared: message for a refusal, added for
// an import.
struct ImportCase {
  const char* name;
  std::string csv;
  ImportOutcome outcome;
  std::string message;  // the whole message of a refusal; empty for an import
  Rows added;           // the records after the one already there, as dbfread reads them
};

// Row numbers in the messages count CSV records, with the header as row 1, and not text lines: in
// the too-wide case the quoted "one\r\ntwo" is row 2 though it spans two lines, "fine" is row 3
// and the wide value row 4. Literals are split after some \x escapes because an escape takes in
// each hex digit that follows, so "\xB3" "d" must not be joined. The NUL is added as a
// std::string, since a C string would end there.
std::vector<ImportCase> ImportCases() {
  // One character more than the 128 that APPNAME holds; the case with 128 letters 'n' covers the
  // other side of the limit.
  const std::string wide(129, 'w');
  return {
      {"quotes, commas and line breaks in values",
       kHeader + "\"He said \"\"hi\"\", twice\",\"A,1\",a@x.example,Yes\r\n" +
           "\"two\r\nlines\",\"x\ny\",b@x.example,No\r\n",
       ImportOutcome::Imported,
       "",
       {{"He said \"hi\", twice", "A,1", "a@x.example", "Yes"},
        {"two\r\nlines", "x\ny", "b@x.example", "No"}}},
      {"accented letters and the euro sign",
       kHeader + "Caf\xC3\xA9 M\xC3\xBCller,\xC3\x86\xC3\x98\xC3\x85-\xE2\x82\xAC,"
                 "\xC3\xA9@x.example,No\r\n",
       ImportOutcome::Imported,
       "",
       {{"Caf\xC3\xA9 M\xC3\xBCller", "\xC3\x86\xC3\x98\xC3\x85-\xE2\x82\xAC", "\xC3\xA9@x.example",
         "No"}}},
      {"columns in another order and letter case, LF line ends, a byte-order mark",
       "\xEF\xBB\xBFrequest,vemail,AppName,regcode\nYes,v@x.example,Tool,T-1\n",
       ImportOutcome::Imported,
       "",
       {{"Tool", "T-1", "v@x.example", "Yes"}}},
      {"a value exactly as wide as its field",
       kHeader + std::string(128, 'n') + ",K-1,k@x.example,No\r\n",
       ImportOutcome::Imported,
       "",
       {{std::string(128, 'n'), "K-1", "k@x.example", "No"}}},
      {"a header and no rows", kHeader, ImportOutcome::Imported, "", {}},
      {"a value too wide, after a row with a line break",
       kHeader + "\"one\r\ntwo\",K-1,k@x.example,No\r\nfine,K-1,k@x.example,No\r\n" + wide +
           ",K-1,k@x.example,Yes\r\n",
       ImportOutcome::Refused,
       "row 4, column APPNAME: the value is 129 characters long; the field holds 128",
       {}},
      {"a character outside Windows-1252",
       kHeader + "fine,K-1,k@x.example,No\r\n\xC5\x81\xC3\xB3"
                 "d\xC5\xBA,K-1,k@x.example,No\r\n",
       ImportOutcome::Refused,
       "row 3, column APPNAME: \"\xC5\x81\" (U+0141) cannot be written in Windows-1252",
       {}},
      {"a file that is not UTF-8 (Windows-1252 bytes)",
       kHeader + "Caf\xE9,K-1,k@x.example,No\r\n",
       ImportOutcome::Refused,
       "row 2, column APPNAME: the bytes are not UTF-8",
       {}},
      {"a missing column",
       "APPNAME,REGCODE,VEMAIL\r\nTool,T-1,v@x.example\r\n",
       ImportOutcome::Refused,
       "row 1: no column for the field REQUEST",
       {}},
      {"a column the table does not have",
       "APPNAME,REGCODE,VEMAIL,REQUEST,NOTES\r\nTool,T-1,v@x.example,No,n\r\n",
       ImportOutcome::Refused,
       "row 1: the column \"NOTES\" is no field of the table (APPNAME, REGCODE, VEMAIL, REQUEST)",
       {}},
      {"a column named twice",
       "APPNAME,REGCODE,VEMAIL,REQUEST,appname\r\n",
       ImportOutcome::Refused,
       "row 1: the column APPNAME appears twice",
       {}},
      {"a row with too few values",
       kHeader + "fine,K-1,k@x.example,No\r\nshort,,No\r\n",
       ImportOutcome::Refused,
       "row 3: 3 values where the header has 4 columns",
       {}},
      // What the Application Information dialog refuses to store, the import refuses too.
      {"a blank name, after a sound row",
       kHeader + "fine,K-1,k@x.example,No\r\n   ,K-2,k@x.example,No\r\n",
       ImportOutcome::Refused,
       "row 3, column APPNAME: the value is blank; the application dialog needs a name, a code "
       "and an e-mail",
       {}},
      {"an empty code",
       kHeader + "fine,,k@x.example,No\r\n",
       ImportOutcome::Refused,
       "row 2, column REGCODE: the value is blank; the application dialog needs a name, a code "
       "and an e-mail",
       {}},
      {"a blank e-mail",
       kHeader + "fine,K-1, ,Yes\r\n",
       ImportOutcome::Refused,
       "row 2, column VEMAIL: the value is blank; the application dialog needs a name, a code "
       "and an e-mail",
       {}},
      {"REQUEST Foo",
       kHeader + "fine,K-1,k@x.example,Foo\r\n",
       ImportOutcome::Refused,
       "row 2, column REQUEST: the value is \"Foo\"; the field holds Yes or No",
       {}},
      {"REQUEST empty",
       kHeader + "fine,K-1,k@x.example,\r\n",
       ImportOutcome::Refused,
       "row 2, column REQUEST: the value is \"\"; the field holds Yes or No",
       {}},
      {"REQUEST in lower case",
       kHeader + "fine,K-1,k@x.example,yes\r\n",
       ImportOutcome::Refused,
       "row 2, column REQUEST: the value is \"yes\"; the field holds Yes or No",
       {}},
      {"a NUL byte inside a value",
       kHeader + "fine,K-1,k@x.example,No\r\nna" + std::string(1, '\0') +
           "me,K-1,k@x.example,No\r\n",
       ImportOutcome::Refused,
       "row 3, column APPNAME: the value holds a NUL byte, which the table cannot hold",
       {}},
      {"an empty file",
       "",
       ImportOutcome::Refused,
       "the file is empty: its first row must name the table's fields",
       {}},
      {"a quote left open",
       kHeader + "\"open,K-1,k@x.example,No\r\n",
       ImportOutcome::Refused,
       "row 2: a quoted value is not closed",
       {}},
      {"a quote inside an unquoted value",
       kHeader + "say \"x\",K-1,k@x.example,No\r\n",
       ImportOutcome::Refused,
       "row 2: a quote inside a value that does not start with one",
       {}},
  };
}

class ImportTest : public CsvTest {
 protected:
  // Resolves both names in the scratch folder and drops the count of imported rows, so a test that
  // needs the count calls ImportCsv itself. A test on the user table must pass both its table and
  // its index, as the defaults name the application pair.
  ImportOutcome Import(const std::string& csv, std::string& message,
                       const std::string& table = "Application.dbf",
                       const std::string& index = "Application.idx") {
    int imported = 0;
    return ImportCsv(Path(table), Path(index), csv, message, imported);
  }
  void AddExisting() {
    AddApplications({AppRow{kExisting[0], kExisting[1], kExisting[2], kExisting[3]}});
  }
  // Opens the table read-only and lets the engine compare it with its index; the fault text is
  // shown when they disagree.
  void ExpectSoundIndex(const std::string& table, const std::string& index) {
    const DatabaseHandle handle = XDBOPEN(Path(table), kXdbReadOnlyMode);
    const IndexHandle indexHandle = XDBOPENINDEX(Path(index), handle);
    std::string fault;
    // An EXPECT and not an ASSERT, so that the table is closed even when the check fails.
    EXPECT_EQ(XdbCheck(handle, indexHandle, fault), kXdbOk) << fault;
    XDBCLOSE(handle);
  }
};

TEST_F(ImportTest, EachFileIsImportedWholeOrRefusedWithoutChangingAByte) {
  for (const ImportCase& row : ImportCases()) {
    SCOPED_TRACE(row.name);
    // The framework sets up once for the whole test, so each case swaps in a new folder here; the
    // last SetUp is matched by the framework's own TearDown.
    TearDown();
    SetUp();
    AddExisting();
    // Taken after the existing record is in, so that a refusal is compared with a table that
    // already holds data.
    const std::string before = Snapshot();
    std::string message;
    const ImportOutcome outcome = Import(row.csv, message);
    EXPECT_EQ(outcome, row.outcome) << message;
    if (row.outcome == ImportOutcome::Refused) {
      EXPECT_EQ(message, row.message);
      EXPECT_EQ(Snapshot(), before);
      continue;
    }
    // The braces make a list of one record, to which the added rows are appended: imported records
    // must follow the stored one in file order. For a header with no rows the expected table is
    // just that one record.
    Rows expected{kExisting};
    expected.insert(expected.end(), row.added.begin(), row.added.end());
    EXPECT_EQ(ReadWithDbfread("Application.dbf"), expected);
    ExpectSoundIndex("Application.dbf", "Application.idx");
  }
}

// The CSV is UTF-8 but the log holds Windows-1252, so the bytes C3 A9 in the import must arrive as
// the single byte E9 in the entry.
TEST_F(ImportTest, EveryRowIsLoggedAsTheApplicationDialogLogsAnAddedApplication) {
  std::string message;
  ASSERT_EQ(
      Import(kHeader + "\"Caf\xC3\xA9, \"\"x\"\"\",C-1,c@x.example,Yes\r\nB,B-2,b@x.example,No\r\n",
             message),
      ImportOutcome::Imported)
      << message;
  // The whole log is compared, so an extra entry, a missing one or another order fails the test as
  // well.
  EXPECT_EQ(
      ReadFile(ActivityLog),
      FormatLogEntry(LogKind::ApplicationAdded, {"Caf\xE9, \"x\"", "C-1", "c@x.example", "Yes"}) +
          FormatLogEntry(LogKind::ApplicationAdded, {"B", "B-2", "b@x.example", "No"}));
}

TEST_F(ImportTest, TheIndexIsRebuiltAndMadeWhenMissing) {
  std::filesystem::remove(Path("Application.idx"));
  std::string message;
  // The rows go in as zeta, then alpha, so the walk below can give alpha first only if it follows
  // a sorted index and not the order of the records.
  ASSERT_EQ(Import(kHeader + "zeta,K-1,k@x.example,No\r\nalpha,K-1,k@x.example,No\r\n", message),
            ImportOutcome::Imported)
      << message;
  OpenApplication();
  EXPECT_EQ(WalkForward(), (std::vector<std::string>{"alpha", "zeta"}));

  // A missing user.idx is made as the shipped one is, on the last name.
  const std::string shipped = ReadFile("user.idx");
  // The user table is still empty and the CSV below has only a header, so the index made anew
  // describes the same empty table as the shipped one and can be compared byte for byte.
  std::filesystem::remove(Path("user.idx"));
  ASSERT_EQ(
      Import("FNAME,LNAME,MYEMAIL,PIN,NEWPIN,SERVER,PASSWORD\r\n", message, "User.dbf", "user.idx"),
      ImportOutcome::Imported)
      << message;
  EXPECT_EQ(ReadFile("user.idx"), shipped);
}

struct UserCase {
  const char* name;
  std::string csv;
  // Makes the test import a first user before the case proper.
  bool tableHoldsAUser;
  ImportOutcome outcome;
  std::string message;
};

// The limit counts stored and incoming records together: two rows into an empty table and one row
// into a table with one user both come to 2, hence the same message.
TEST_F(ImportTest, TheUserTableTakesOneRecordWithoutAPasswordAndLogsItAsAUserSave) {
  const std::string header = "FNAME,LNAME,MYEMAIL,PIN,NEWPIN,SERVER,PASSWORD\r\n";
  const std::vector<UserCase> cases{
      {"one user into an empty table", header + "Ann,\xC3\x85s,ann@x.example,AB12CD34,,,\r\n",
       false, ImportOutcome::Imported, ""},
      {"two users", header + "A,B,a@x.example,11111111,,,\r\nC,D,c@x.example,22222222,,,\r\n",
       false, ImportOutcome::Refused,
       "the user table holds a single record; this import would give it 2"},
      {"a second user", header + "A,B,a@x.example,11111111,,,\r\n", true, ImportOutcome::Refused,
       "the user table holds a single record; this import would give it 2"},
      {"a password", header + "A,B,a@x.example,11111111,,,secret\r\n", false,
       ImportOutcome::Refused,
       "row 2, column PASSWORD: passwords are not kept in the table; leave the column empty and "
       "enter the password in User Info, which keeps it in the desktop's credential store"},
  };
  for (const UserCase& row : cases) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    if (row.tableHoldsAUser) {
      std::string message;
      ASSERT_EQ(
          Import(header + "Old,User,o@x.example,00000000,,,\r\n", message, "User.dbf", "user.idx"),
          ImportOutcome::Imported);
      // The preparing import logged a save of its own; without that log the case starts as the
      // others do.
      std::filesystem::remove(Path(ActivityLog));
    }
    const std::string before = Snapshot("User.dbf", "user.idx");
    std::string message;
    EXPECT_EQ(Import(row.csv, message, "User.dbf", "user.idx"), row.outcome) << message;
    if (row.outcome == ImportOutcome::Refused) {
      EXPECT_EQ(message, row.message);
      EXPECT_EQ(Snapshot("User.dbf", "user.idx"), before);
      continue;
    }
    EXPECT_EQ(ReadWithDbfread("User.dbf"),
              (Rows{{"Ann", "\xC3\x85s", "ann@x.example", "AB12CD34", "", "", ""}}));
    // The entry carries six values where the record has seven, and the last name is the single
    // byte C5 here, against C3 85 in dbfread's UTF-8.
    EXPECT_EQ(ReadFile(ActivityLog),
              FormatLogEntry(LogKind::UserModified,
                             {"Ann", "\xC5s", "ann@x.example", "AB12CD34", "", ""}));
    ExpectSoundIndex("User.dbf", "user.idx");
  }
}

// The n-th write of the engine fails; every n up to the import's last write is tried.
int writesToFail = 0;
// Counts down on each call and fails only the one that brings the counter to 0, writing nothing.
// Later calls take it below 0 and go through, so whatever the import writes after the failure
// reaches the disk.
long FailingPwrite(int fd, const void* data, std::size_t size, std::int64_t offset) {
  if (--writesToFail == 0) {
    errno = ENOSPC;
    return -1;
  }
  return XdbRealFileOps().pwrite(fd, data, size, offset);
}

TEST_F(ImportTest, AWriteThatFailsAnywherePutsTheTableBackAndLogsNothing) {
  const std::string csv =
      kHeader + "one,K-1,k@x.example,No\r\ntwo,K-1,k@x.example,No\r\nthree,K-1,k@x.example,Yes\r\n";
  bool reachedTheEnd = false;
  // Each round fails one write later than the round before. The bound of 50 ends the loop should
  // the import never run through, and the check after the loop then fails.
  for (int n = 1; !reachedTheEnd && n < 50; ++n) {
    SCOPED_TRACE("failing write " + std::to_string(n));
    TearDown();
    SetUp();
    AddExisting();
    const std::string before = Snapshot();
    // A copy of the real operations in which only pwrite is replaced; the others work as usual.
    XdbFileOps failing = XdbRealFileOps();
    failing.pwrite = FailingPwrite;
    writesToFail = n;
    // Put in place only after the existing record is stored, so that the counter sees the import's
    // writes alone. It points to a local variable and must be reset before that goes out of scope.
    XdbSetFileOps(&failing);
    std::string message;
    const ImportOutcome outcome = Import(csv, message);
    XdbSetFileOps(nullptr);
    // If an import makes 7 writes, n = 7 brings the counter to 0 at the last one, while n = 8
    // leaves 1: no write failed, and the import must have succeeded.
    reachedTheEnd = writesToFail > 0;  // the import made fewer than n writes
    if (reachedTheEnd) {
      EXPECT_EQ(outcome, ImportOutcome::Imported) << message;
      // The existing record and the three rows of the CSV.
      EXPECT_EQ(ReadWithDbfread("Application.dbf").size(), 4u);
      continue;
    }
    EXPECT_EQ(outcome, ImportOutcome::Failed);
    EXPECT_NE(message.find("nothing was imported"), std::string::npos) << message;
    // The snapshot includes the log, so this also shows that no row was logged.
    EXPECT_EQ(Snapshot(), before);
  }
  EXPECT_TRUE(reachedTheEnd);
}

TEST_F(ImportTest, ATableLockedByAnotherWriterIsNotTouched) {
  AddExisting();
  const std::string before = Snapshot();
  // A flock belongs to the open file and not to the process, so this separate open stands in for
  // another program although the import runs in the same process. Read access is enough for an
  // exclusive flock.
  const int holder = ::open(Path("Application.dbf").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  std::string message;
  EXPECT_EQ(Import(kHeader + "new,K-1,k@x.example,No\r\n", message), ImportOutcome::Failed);
  EXPECT_NE(message.find("in use by another program"), std::string::npos) << message;
  EXPECT_EQ(Snapshot(), before);
  ::close(holder);
  // Closing the holder released its lock; the same import now succeeds, which shows that the lock
  // alone had stopped it.
  EXPECT_EQ(Import(kHeader + "new,K-1,k@x.example,No\r\n", message), ImportOutcome::Imported)
      << message;
}

// ---- The bytes of an import, as before ----------------------------------------------------------
// tests/tables/data holds what the import wrote from these CSV files before it built the new
// table beside the old one (at the fixture's clock): the table (its date of last change aside),
// the index and the log must come out byte for byte the same.
std::string GoldenFile(const std::string& name) {
  // A file that cannot be opened gives an empty string, which the import refuses as an empty file,
  // or which differs from what was written.
  std::ifstream in(std::string(TOVRI_TABLES_DATA) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes 1 to 3 of a DBF header hold the date of last change, so both sides get the same three
// letters there and keep their length. A text of 4 bytes or fewer is returned as it is, since
// replacing from position 1 would throw on an empty one.
std::string WithoutDate(std::string table) {
  return table.size() > 4 ? table.replace(1, 3, "ddd") : table;
}

TEST_F(ImportTest, TheTableTheIndexAndTheLogAreByteForByteAsBefore) {
  int imported = 0;
  std::string message;
  ASSERT_EQ(ImportCsv(Path("Application.dbf"), Path("Application.idx"),
                      GoldenFile("import-applications.csv"), message, imported),
            ImportOutcome::Imported)
      << message;
  EXPECT_EQ(WithoutDate(ReadFile("Application.dbf")),
            WithoutDate(GoldenFile("import-applications.dbf")));
  EXPECT_EQ(ReadFile("Application.idx"), GoldenFile("import-applications.idx"));
  EXPECT_EQ(ReadFile(ActivityLog), GoldenFile("import-applications.log"));
  // The log is appended to, so the entries of the application import must go before the user
  // import's log is compared as a whole.
  std::filesystem::remove(Path(ActivityLog));
  ASSERT_EQ(ImportCsv(Path("User.dbf"), Path("user.idx"), GoldenFile("import-user.csv"), message,
                      imported),
            ImportOutcome::Imported)
      << message;
  EXPECT_EQ(ReadFile(ActivityLog), GoldenFile("import-user.log"));
}

// ---- A log that cannot be written ----------------------------------------------------------
// Each fault is met by the program's append (AppendLogEntryIn) and by tovri-tables import-csv: the
// append says so, naming the file and the reason, and never waits; the import changes nothing,
// says so on stderr and exits non-zero. A hang fails the test at the bound instead of blocking it.
struct LogFault {
  const char* name;
  // Puts the fault in place of TOVRI.dat, which the caller has removed beforehand. Expect does not
  // call it, so it may be null when the test has prepared the fault itself.
  std::function<void(const std::string& folder)> make;
  // Looked for as a part of the text, both in LastLogFailure and in the tool's stderr.
  std::string reason;     // in the failure's words
  std::string elsewhere;  // a file that must not be made; "" for none
};

// Bounds both attempts: the alarm around the append in this process and the timeout command around
// the tool.
constexpr unsigned kBoundSeconds = 10;

class UnwritableLog : public ImportTest {
 protected:
  // Unmounts before the base class cleans up, because a folder with a file system mounted on it
  // cannot be deleted. MNT_DETACH lets the unmount go ahead even if a file there is still open.
  void TearDown() override {
    for (const std::string& mount : mounts_)
      ::umount2(mount.c_str(), MNT_DETACH);
    if (reader_ >= 0)
      ::close(reader_);
    ImportTest::TearDown();
  }
  // A folder on a tmpfs of its own whose last page is taken; false when no tmpfs can be mounted.
  bool MountFullDisk(const std::string& folder) {
    std::filesystem::create_directory(folder);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
      return false;
    // Noted as soon as the mount stands, so that TearDown undoes it however the test ends.
    mounts_.push_back(folder);
    {
      // Made while there is still room: with the file missing, the link would lead nowhere and the
      // append would meet that fault instead of the full disk.
      std::ofstream log(folder + "/TOVRI.dat");  // the log the link names, there already
    }
    std::ofstream filler(folder + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    // Offers up to 64 blocks of 4096 bytes, 256 KiB, to a disk of 64 KiB, so it is a failed write
    // that ends the loop.
    for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {
    }
    return true;
  }
  // Runs the tool as Tool does, but under the timeout command, which stops it at the bound and
  // then exits with 124. The scratch folder is the working folder, so file names in the arguments
  // can be relative.
  Run BoundedTool(const std::vector<std::string>& arguments) const {
    std::vector<std::string> bounded{"/usr/bin/timeout", std::to_string(kBoundSeconds),
                                     TOVRI_TABLES};
    bounded.insert(bounded.end(), arguments.begin(), arguments.end());
    ChildOptions options;
    options.argv = bounded;
    options.folder = Path("");
    const ChildResult result = RunChild(options);
    return {result.exitStatus, result.out, result.err};
  }
  void Expect(const LogFault& fault) {
    SCOPED_TRACE(fault.name);
    // Reads the table and index only. Snapshot would read TOVRI.dat too, and opening a FIFO for
    // reading waits until some program writes to it.
    const std::string before = ReadFile("Application.dbf") + ReadFile("Application.idx");
    ::alarm(kBoundSeconds);  // the default action ends the test: a hang fails it
    // The result is kept and checked only after the alarm is cancelled, so that the time limit
    // covers the append and nothing else.
    const bool written =
        AppendLogEntryIn(Path(""), LogKind::TestEmailGenerated, {"v@vendor.example"});
    ::alarm(0);
    EXPECT_FALSE(written);
    EXPECT_NE(LastLogFailure().find("TOVRI.dat"), std::string::npos) << LastLogFailure();
    EXPECT_NE(LastLogFailure().find(fault.reason), std::string::npos) << LastLogFailure();
    EXPECT_NE(UnloggedChangeMessage().find("The change is stored, but the activity log could "
                                           "not be written"),
              std::string::npos);

    WriteFile("rows.csv", kHeader + "Tool,T-1,t@x.example,No\r\n");
    const Run run = BoundedTool({"import-csv", "Application.dbf", "Application.idx", "rows.csv"});
    EXPECT_EQ(run.status, 2) << run.err;  // 124 when it waited until the bound
    EXPECT_NE(run.err.find("the activity log cannot be written"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(fault.reason), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was imported"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile("Application.dbf") + ReadFile("Application.idx"), before);
    // An empty name would give the path of the scratch folder itself, which exists, so the check
    // is left out for such faults.
    if (!fault.elsewhere.empty()) {
      EXPECT_FALSE(std::filesystem::exists(Path(fault.elsewhere))) << fault.elsewhere;
    }
  }
  // The reading end of the FIFO, or -1 when none is open; it is set back to -1 after a close so
  // that TearDown does not close it again.
  int reader_ = -1;
  std::vector<std::string> mounts_;
};

TEST_F(UnwritableLog, IsToldNamingFileAndReasonAndNeverWaitedOn) {
  AddExisting();
  // Opening a FIFO to write without waiting fails when no program reads it, which gives the second
  // reason. With a reader the open can succeed, so that case has to be told by the kind of file.
  const std::vector<LogFault> faults{
      {"TOVRI.dat a folder",
       [](const std::string& folder) { std::filesystem::create_directory(folder + "/TOVRI.dat"); },
       "Is a directory", ""},
      {"a FIFO that no program reads",
       [](const std::string& folder) { ::mkfifo((folder + "/TOVRI.dat").c_str(), 0644); },
       "No such device or address", ""},
      {"a FIFO that a program reads",
       [this](const std::string& folder) {
         ::mkfifo((folder + "/TOVRI.dat").c_str(), 0644);
         // Without O_NONBLOCK this open would itself wait for a writer. The descriptor is kept in
         // the fixture because the reader must stay there while both attempts run.
         reader_ = ::open((folder + "/TOVRI.dat").c_str(), O_RDONLY | O_NONBLOCK);
       },
       "it is not a plain file", ""},
      {"a link that leads nowhere",
       [](const std::string& folder) {
         // The folder exists and only the file is missing, so a plain creating open through the
         // link would succeed and leave planted.dat behind; the check on elsewhere would find it.
         std::filesystem::create_directory(folder + "/elsewhere");
         std::filesystem::create_symlink("elsewhere/planted.dat", folder + "/TOVRI.dat");
       },
       "which does not exist", "elsewhere/planted.dat"},
  };
  for (const LogFault& fault : faults) {
    // Clears the fault before, whether a folder, a FIFO or nothing at all. The table is not set up
    // anew between faults, as Expect checks that each one leaves it unchanged.
    std::filesystem::remove_all(Path("TOVRI.dat"));
    fault.make(Path(""));
    Expect(fault);
    if (reader_ >= 0)
      ::close(reader_);
    reader_ = -1;
  }
}

TEST_F(UnwritableLog, OnAFullDiskIsToldAndTheImportChangesNothing) {
  AddExisting();
  // Mounting needs privileges that an ordinary user lacks, so the test is skipped and not failed
  // there.
  if (!MountFullDisk(Path("disk")))
    GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  std::filesystem::remove(Path("TOVRI.dat"));
  std::filesystem::create_symlink("disk/TOVRI.dat", Path("TOVRI.dat"));
  // No function to make the fault, as the link to the full disk is already in place.
  Expect({"the log's disk full", nullptr, "No space left on device", ""});
  // Neither attempt may leave part of an entry in the log.
  EXPECT_EQ(std::filesystem::file_size(Path("disk/TOVRI.dat")), 0u);
}

}  // namespace
