// Groups: the export's table of tables and the CSV each gives; the round trip through an empty
// table, byte for byte; the command line of tovri-tables (help, dump --utf8, export-csv and
// import-csv with their exit statuses).

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>

#include "csv_fixture.h"
#include "table_io.h"

namespace {

// An export begins with this line; an empty table gives it alone.
const std::string kHeader = "APPNAME,REGCODE,VEMAIL,REQUEST\r\n";

struct ExportCase {
  const char* name;
  std::vector<AppRow> rows;  // Windows-1252 values, appended in this order
  std::vector<int> deleted;  // records another tool flagged deleted afterwards
  bool indexOrder;
  std::string csv;
};

TEST_F(CsvTest, EachTableIsExportedAsRfc4180InUtf8) {
  // The Windows-1252 bytes E9, 80 and C6 become C3 A9, E2 82 AC and C3 86 in UTF-8. A comma, a
  // quote or a line break, even a lone \n, puts the value in quotes, and a quote inside is
  // doubled; a leading blank is kept without quotes.
  const std::vector<ExportCase> cases{
      {"an empty table", {}, {}, false, kHeader},
      {"quotes, commas and line breaks are quoted",
       {{"He said \"hi\"", "A,1", "a@x.example", "Yes"}, {"two\r\nlines", "x\ny", "", "No"}},
       {},
       false,
       kHeader +
           "\"He said \"\"hi\"\"\",\"A,1\",a@x.example,Yes\r\n\"two\r\nlines\",\"x\ny\",,No\r\n"},
      {"accented letters and the euro sign in UTF-8, trailing blanks left out",
       {{"Caf\xE9  ", "\x80-\xC6", " lead", "No"}},
       {},
       false,
       kHeader + "Caf\xC3\xA9,\xE2\x82\xAC-\xC3\x86, lead,No\r\n"},
      {"file order",
       {{"zeta", "", "", "No"}, {"alpha", "", "", "No"}},
       {},
       false,
       kHeader + "zeta,,,No\r\nalpha,,,No\r\n"},
      {"index order",
       {{"zeta", "", "", "No"}, {"Alpha", "", "", "No"}},
       {},
       true,
       kHeader + "Alpha,,,No\r\nzeta,,,No\r\n"},
      {"deleted records are left out",
       {{"gone", "", "", "No"}, {"kept", "", "", "Yes"}},
       {1},
       false,
       kHeader + "kept,,,Yes\r\n"},
  };
  for (const ExportCase& row : cases) {
    SCOPED_TRACE(row.name);
    // Gives each case a folder of its own; without it the rows of the case before would still be
    // in the table.
    TearDown();
    SetUp();
    OpenApplication();
    for (const AppRow& record : row.rows)
      Add(record);
    XDBCLOSE(db_);
    // The table is closed before its file is changed on disk, and the zero keeps the closed handle
    // from being used again.
    db_ = 0;
    for (const int record : row.deleted)
      FlagOnDisk("Application.dbf", record);
    // Without an index the records come in file order, zeta before alpha as appended; with it they
    // follow the index.
    const std::string index = Path("Application.idx");
    std::string csv, error;
    ASSERT_EQ(ExportCsv(Path("Application.dbf"), row.indexOrder ? &index : nullptr, csv, error),
              kXdbOk)
        << error;
    EXPECT_EQ(csv, row.csv);
  }
}

// Every byte a table can hold, the blank included, in the middle and at the start of values.
std::string EveryStorableByte() {
  std::string bytes;
  // The counter is an int because a byte-wide one could not pass 0xFF and the loop would not end.
  for (int byte = 0x20; byte <= 0xFF; ++byte)
    bytes += static_cast<char>(byte);
  // With the 224 bytes before them these make 227. The blank stands first and a tab last, as
  // trailing blanks are left out of an export.
  return bytes + "\r\n\t";
}

TEST_F(CsvTest, ExportThenImportIntoAnEmptyTableGivesTheSameFilesByteForByte) {
  const std::string every = EveryStorableByte();
  // The 227 bytes are split into 128 and 99 to fit the fields. The fourth row has 128 characters
  // in each of three fields; its 128 quotes grow to 258 characters in the CSV, doubled and
  // enclosed.
  AddApplications({{"He said \"hi\", twice", "A,1", "a@x.example", "Yes"},
                   {"two\r\nlines", "  leading blanks", "t@x.example", "No"},
                   {every.substr(0, 128), every.substr(128), "e@x.example", "Yes"},
                   {std::string(128, 'W'), std::string(128, ','), std::string(128, '"'), "No"},
                   {" x", " y", " z", "No"}});
  std::string csv, error;
  // File order, so that each record gets the same number in the copy; index order could change the
  // table's bytes.
  ASSERT_EQ(ExportCsv(Path("Application.dbf"), nullptr, csv, error), kXdbOk) << error;
  std::filesystem::create_directory(Path("copy"));
  ASSERT_EQ(XdbCreateDataSet(Path("copy")), kXdbOk);
  int imported = 0;
  ASSERT_EQ(
      ImportCsv(Path("copy/Application.dbf"), Path("copy/Application.idx"), csv, error, imported),
      ImportOutcome::Imported)
      << error;
  EXPECT_EQ(imported, 5);
  // Comparing whole files also covers the header, the padding of the fields and the order of the
  // records.
  EXPECT_EQ(ReadFile("copy/Application.dbf"), ReadFile("Application.dbf"));
  EXPECT_EQ(ReadFile("copy/Application.idx"), ReadFile("Application.idx"));
}

TEST_F(CsvTest, HelpExplainsEveryCommand) {
  const Run help = Tool({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* command :
       {"create DIR", "dump TABLE [INDEX]", "dump --utf8 TABLE [INDEX]", "reindex TABLE INDEX",
        "check TABLE [INDEX]", "export-csv TABLE [INDEX]", "import-csv TABLE INDEX FILE", "--help",
        "Exit status"})
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
}

TEST_F(CsvTest, DumpWithUtf8PrintsTheTableInUtf8) {
  AddApplications({{"Caf\xE9", "\x80", "", "No"}});
  // The stored bytes come out as they are unless --utf8 asks for the conversion; the empty third
  // field shows as two bars together.
  EXPECT_EQ(Tool({"dump", "Application.dbf"}).out, "Caf\xE9|\x80||No\n");
  EXPECT_EQ(Tool({"dump", "--utf8", "Application.dbf", "Application.idx"}).out,
            "Caf\xC3\xA9|\xE2\x82\xAC||No\n");
}

// Status 0 means done, 1 that the content was refused, 2 that a file or an argument is missing.
TEST_F(CsvTest, TheCommandsExportImportAndRefuseWithTheirExitStatuses) {
  AddApplications({{"Caf\xE9", "C-1", "c@x.example", "Yes"}});
  const Run exported = Tool({"export-csv", "Application.dbf", "Application.idx"});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, kHeader + "Caf\xC3\xA9,C-1,c@x.example,Yes\r\n");

  WriteFile("more.csv", kHeader + "Tea,T-2,t@x.example,No\r\n");
  const Run imported = Tool({"import-csv", "Application.dbf", "Application.idx", "more.csv"});
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(ReadWithDbfread("Application.dbf"), (Rows{{"Caf\xC3\xA9", "C-1", "c@x.example", "Yes"},
                                                      {"Tea", "T-2", "t@x.example", "No"}}));

  // A dash as the file name reads the CSV from standard input.
  const Run fromInput = Tool({"import-csv", "Application.dbf", "Application.idx", "-"},
                             kHeader + "Ink,I-3,i@x.example,No\r\n");
  EXPECT_EQ(fromInput.status, 0) << fromInput.err;
  EXPECT_EQ(ReadWithDbfread("Application.dbf").size(), 3u);

  // One character too many; the message says row 2 because the header is row 1.
  WriteFile("wide.csv", kHeader + std::string(129, 'x') + ",,,No\r\n");
  const Run refused = Tool({"import-csv", "Application.dbf", "Application.idx", "wide.csv"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "tovri-tables: wide.csv refused, nothing imported: row 2, column APPNAME: the value is "
            "129 characters long; the field holds 128\n");

  EXPECT_EQ(Tool({"import-csv", "Application.dbf", "Application.idx", "absent.csv"}).status, 2);
  EXPECT_EQ(Tool({"import-csv", "Absent.dbf", "Absent.idx", "more.csv"}).status, 2);
  EXPECT_EQ(Tool({"export-csv", "Absent.dbf"}).status, 2);
  EXPECT_EQ(Tool({"import-csv", "Application.dbf", "Application.idx"}).status, 2);
}

// create refuses a folder whose data set holds records, in any letter case, and --replace
// replaces it only under the tables' locks.
TEST_F(CsvTest, CreateReplacesNoTableUnlessAskedAndThenUnderTheTablesLock) {
  AddApplications({{"Kept", "K-1", "", "No"}});
  const std::string filled = Snapshot();
  const Run refused = Tool({"create", "."});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "tovri-tables: ./Application.dbf exists; nothing was replaced (create --replace "
            "replaces the tables and indexes, and their records are lost)\n");
  EXPECT_EQ(Snapshot(), filled);

  std::filesystem::create_directory(Path("copied"));
  WriteFile("copied/USER.DBF", "a user table from another system");
  const Run upperCase = Tool({"create", "copied"});
  EXPECT_EQ(upperCase.status, 1);
  EXPECT_NE(upperCase.err.find("copied/USER.DBF exists"), std::string::npos) << upperCase.err;
  // Still the one file: the refused create left nothing beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("copied")), {}), 1);

  const Run fresh = Tool({"create", "new"});
  EXPECT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_EQ(ReadWithDbfread("new/Application.dbf"), Rows{});

  // Another program holds the table: the replace waits for it, says so, and only then writes.
  const int held = XdbLockTable(Path("Application.dbf"));
  ASSERT_NE(held, 0);
  // Carries the child's error output to the test, which has to see the waiting message while the
  // lock is still held.
  int errorPipe[2];
  ASSERT_EQ(::pipe(errorPipe), 0);
  const pid_t tool = ::fork();
  if (tool == 0) {
    ::dup2(errorPipe[1], 2);
    ::close(errorPipe[0]);
    // execl returns only on failure; _exit then ends the child at once, without running the rest
    // of the test a second time.
    if (::chdir(folder_.c_str()) == 0)
      ::execl(TOVRI_TABLES, TOVRI_TABLES, "create", "--replace", ".", nullptr);
    ::_exit(127);
  }
  ::close(errorPipe[1]);
  // The parent's write end is closed by now, so if the child dies in silence read gives 0 and the
  // loop ends instead of blocking.
  std::string waiting;
  char byte = 0;
  while (waiting.find('\n') == std::string::npos && ::read(errorPipe[0], &byte, 1) == 1)
    waiting += byte;
  EXPECT_EQ(waiting,
            "tovri-tables: ./Application.dbf is in use by another program; waiting for it\n");
  EXPECT_EQ(Snapshot(), filled);
  // Has to come before waitpid: the child ends only after it gets the lock, so the two would wait
  // for each other.
  XdbUnlockTable(held);
  int status = -1;
  ASSERT_EQ(::waitpid(tool, &status, 0), tool);
  ::close(errorPipe[0]);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadWithDbfread("Application.dbf"), Rows{});
}

}  // namespace
