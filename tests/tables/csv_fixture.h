#pragma once
// A scratch folder with the program's empty tables, a fixed clock for the activity log, and the
// records as an independent reader (python3-dbfread) sees them.

#include <string>
#include <vector>

#include "xbase_fixture.h"

using Rows = std::vector<std::vector<std::string>>;

class CsvTest : public XbaseTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The live records of a table as dbfread decodes them from Windows-1252, in UTF-8.
  Rows ReadWithDbfread(const std::string& table) const;
  // Appends rows of Windows-1252 values to Application.dbf and closes it.
  void AddApplications(const std::vector<AppRow>& rows);
  // The bytes of the files an import may change: table, index and activity log.
  std::string Snapshot(const std::string& table = "Application.dbf",
                       const std::string& index = "Application.idx") const;
  // Runs tovri-tables with these arguments in the scratch folder.
  struct Run {
    int status;
    std::string out, err;
  };
  Run Tool(const std::vector<std::string>& arguments, const std::string& input = "") const;
};
