// Groups: NumberText; opening the shipped tables; open failures (message, title, kind, handles);
// the rebuild on every open.

#include <gtest/gtest.h>

#include <filesystem>

#include "data.h"
#include "sample_tables.h"
#include "stored_tables.h"
#include "working_folder.h"

namespace {

// The blank stands where a minus sign would: 3 gives " 3" and -3 gives "-3", both two characters
// long. Zero counts as non-negative.
TEST(NumberText, NonNegativeNumbersGetOneLeadingBlank) {
  struct Row {
    long number;
    const char* text;
  };
  for (const Row& row : {Row{0, " 0"}, Row{3, " 3"}, Row{-3, "-3"}, Row{123456, " 123456"}}) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(NumberText(row.number), row.text);
  }
}

using OpenTables = WorkingFolderTest;

TEST_F(OpenTables, ShippedEmptyTablesOpenWithoutAMessage) {
  OpenApplicationDatabase();
  EXPECT_TRUE(ApplicationDatabaseIsOpen());
  EXPECT_EQ(XDBRECORDCOUNT(ApplicationDatabase), 0);
  // The application table is closed before the user table is opened, so each open is checked with
  // the other table shut.
  XDBCLOSE(ApplicationDatabase);
  OpenUserDatabase();
  EXPECT_TRUE(UserDatabaseIsOpen());
  EXPECT_EQ(XDBRECORDCOUNT(UserDatabase), 0);
  XDBCLOSE(UserDatabase);
  EXPECT_TRUE(messages.empty());
}

// Each row takes one file away, runs the open that needs it, and compares the single message with
// the file's role ("database" or "index") and title. The file is then put back for the next row.
TEST_F(OpenTables, FailuresShowTheEngineErrorWithTheirOwnTitleAndLeaveHarmlessHandles) {
  struct Row {
    const char* name;
    const char* missingFile;
    bool userTable;
    const char* what;
    const char* title;
  };
  const Row rows[] = {
      {"no Application.dbf", "Application.dbf", false, "database", "TOVRI Application Database"},
      {"no Application.idx", "Application.idx", false, "index", "Application Name Index"},
      {"no User.dbf", "User.dbf", true, "database", "TOVRI User Database"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    messages.clear();
    // The content is read before the file is removed, because the end of the loop writes it back.
    // Without that the second row would run with Application.dbf missing as well as
    // Application.idx.
    const std::string saved = ReadFile(row.missingFile);
    std::filesystem::remove(PathOf(row.missingFile));

    row.userTable ? OpenUserDatabase() : OpenApplicationDatabase();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              "Error:  " + std::to_string(kXdbFileMissing) + " opening " + row.what + ".");
    EXPECT_EQ(messages[0].title, row.title);
    EXPECT_EQ(messages[0].uType, 0x2030u);
    EXPECT_EQ(XDBERROR(), 0) << "the open clears the error it reported";
    EXPECT_FALSE(row.userTable ? UserDatabaseIsOpen() : ApplicationDatabaseIsOpen());
    const DatabaseHandle handle = row.userTable ? UserDatabase : ApplicationDatabase;
    // Only the rows with a missing table expect a count of zero; in the index row the table file
    // itself is still there.
    if (std::string(row.what) == "database") {
      EXPECT_EQ(XDBRECORDCOUNT(handle), 0);
    }
    // Closing after a failed open must do no harm, since a caller may close without asking whether
    // the open worked.
    XDBCLOSE(handle);

    WriteFile(row.missingFile, saved);
  }
}

// A power cut under an older version could put the header's count on the disk before the record
// it counted: the open keeps every whole record, says so once, and the count is written down.
TEST_F(OpenTables, ACountPastTheWholeRecordsIsToldOnceAndEveryWholeRecordKept) {
  StoreApplications({{"Alpha", "1", "a@v.example", "Yes"}, {"Beta", "2", "b@v.example", "No"}});
  std::string table = ReadFile("Application.dbf");
  // Byte 4 is the low byte of the record count in a .dbf header, so changing it alone turns 2 into
  // 3 while the records stay as they were.
  table[4] = 3;  // the count says three; the file holds two whole records
  WriteFile("Application.dbf", table);
  messages.clear();

  OpenApplicationDatabase();
  ASSERT_TRUE(ApplicationDatabaseIsOpen());
  EXPECT_EQ(XDBRECORDCOUNT(ApplicationDatabase), 2);
  XDBCLOSE(ApplicationDatabase);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text,
            "Application.dbf: its header counted 1 record more than the file holds whole, as a "
            "crash or another program can leave it.\r\nEvery whole record is kept, and the count "
            "now says how many there are.");
  EXPECT_EQ(messages[0].title, "TOVRI Application Database");
  EXPECT_EQ(messages[0].uType, 0x2040u);
  EXPECT_EQ(ReadFile("Application.dbf")[4], 2) << "the count is written down";

  // The second open reads the count the first one wrote, 2 for two whole records, and so has
  // nothing to report.
  messages.clear();
  OpenApplicationDatabase();
  EXPECT_EQ(XDBRECORDCOUNT(ApplicationDatabase), 2);
  XDBCLOSE(ApplicationDatabase);
  EXPECT_TRUE(messages.empty()) << "said once";
}

TEST_F(OpenTables, EveryOpenRebuildsTheNameIndex) {
  // The index is kept from before the records are stored, so that writing it back leaves a table
  // of three records beside an index of none.
  const std::string emptyIndex = ReadFile("Application.idx");
  StoreApplications({{"zeta", "1", "z@v.example", "No"},
                     {"Alpha", "2", "a@v.example", "Yes"},
                     {"mid", "3", "m@v.example", "No"}});
  WriteFile("Application.idx", emptyIndex);  // stale: holds none of the three
  // Shows that the helper reads the index as it stands; if it rebuilt the index, the check after
  // the open would prove nothing.
  ASSERT_TRUE(NamesInStoredIndexOrder().empty());

  OpenApplicationDatabase();
  ASSERT_TRUE(ApplicationDatabaseIsOpen());
  XDBCLOSE(ApplicationDatabase);
  // The records were stored as zeta, Alpha, mid, so this order can come only from the rebuilt
  // index and not from the table.
  EXPECT_EQ(NamesInStoredIndexOrder(), (std::vector<std::string>{"Alpha", "mid", "zeta"}));
  EXPECT_TRUE(messages.empty());
}

}  // namespace
