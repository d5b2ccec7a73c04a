// Groups: import-csv refuses an application row whose name equals a stored name or an earlier
// row's without regard to letter case, as the dialog's save never stores two such names; the
// refusal names the row and changes no byte, and the table then reads back by dbfread as before.

#include "csv_fixture.h"
#include "table_io.h"

namespace {

const std::string kHeader = "APPNAME,REGCODE,VEMAIL,REQUEST\r\n";

struct CaseNameRow {
  const char* name;
  std::string csv;
  std::string message;
};

class ImportCaseNameTest : public CsvTest {};

TEST_F(ImportCaseNameTest, ARowWhoseNameEqualsAnotherWithoutRegardToCaseIsRefused) {
  const CaseNameRow rows[] = {
      {"a stored name in capitals", kHeader + "ALPHA,A-2,a@x.example,No\r\n",
       "row 2, column APPNAME: the name equals that of stored record 1 without regard to letter "
       "case"},
      {"a stored name with a trailing blank, after a sound row",
       kHeader + "beta,B-1,b@x.example,No\r\nAlpha ,A-2,a@x.example,No\r\n",
       "row 3, column APPNAME: the name equals that of stored record 1 without regard to letter "
       "case"},
      {"two rows of the file",
       kHeader +
           "gamma,G-1,g@x.example,No\r\ndelta,D-1,d@x.example,No\r\nGAMMA,G-2,g@x.example,Yes\r\n",
       "row 4, column APPNAME: the name equals that of row 2 without regard to letter case"},
  };
  for (const CaseNameRow& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    AddApplications({AppRow{"alpha", "A-1", "a@x.example", "Yes"}});
    const std::string before = Snapshot();
    std::string message;
    int imported = 0;
    EXPECT_EQ(
        ImportCsv(Path("Application.dbf"), Path("Application.idx"), row.csv, message, imported),
        ImportOutcome::Refused);
    EXPECT_EQ(message, row.message);
    EXPECT_EQ(imported, 0);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(ReadWithDbfread("Application.dbf"), (Rows{{"alpha", "A-1", "a@x.example", "Yes"}}));
  }
}

}  // namespace
