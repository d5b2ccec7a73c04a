/*
 * Gives each test its own folder of empty tables, then drives the engine through the XDB calls.
 * SetUp makes the folder and TearDown closes the table and deletes it. Adding and walking records
 * work on the handles db_ and index_, which OpenApplication sets, while ReadFile, WriteFile and
 * FlagOnDisk go to the bytes on disk behind the engine's back.
 */
#include "xbase_fixture.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "os.h"

std::string CaseName(std::string description) {
  for (char& c : description)
    if (!std::isalnum(static_cast<unsigned char>(c)))
      c = '_';
  return description;
}

void XbaseTest::SetUp() {
  std::string made;
  ASSERT_EQ(OsMakeUniqueFolder("xbase-test-", made), 0);
  folder_ = made;
  ASSERT_EQ(XdbCreateDataSet(folder_.string()), kXdbOk);
  XDBRESETERROR();
}

void XbaseTest::TearDown() {
  if (db_ != 0)
    XDBCLOSE(db_);
  XDBRESETERROR();
  // Put back after the close, so that the next test in this process doesn't inherit this one's
  // file calls or lock wait.
  XdbSetFileOps(nullptr);
  XdbSetLockWait(kXdbDefaultLockWait);
  std::filesystem::remove_all(folder_);
}

void XbaseTest::OpenApplication() {
  db_ = XDBOPEN(Path("Application.dbf"), 0);
  ASSERT_NE(db_, 0) << XDBERROR();
  index_ = XDBOPENINDEX(Path("Application.idx"), db_);
  ASSERT_NE(index_, 0) << XDBERROR();
  // Brings the index into step with records that were added while only the table was open.
  XDBREINDEX(db_, index_, 0);
  ASSERT_EQ(XDBERROR(), kXdbOk);
}

void XbaseTest::Reopen() {
  XDBCLOSE(db_);
  OpenApplication();
}

void XbaseTest::Add(const AppRow& row) {
  XDBCLEARBUFFER(db_);
  XDBASSIGNFIELD(db_, "", 1, row.name);
  XDBASSIGNFIELD(db_, "", 2, row.code);
  XDBASSIGNFIELD(db_, "", 3, row.email);
  XDBASSIGNFIELD(db_, "", 4, row.request);
  XDBADDRECORD(db_);
}

void XbaseTest::AddNames(const std::vector<std::string>& names) {
  for (const std::string& name : names)
    Add(AppRow{name, "code-" + name, name + "@x.example", "No"});
}

std::vector<std::string> XbaseTest::WalkForward() {
  std::vector<std::string> names;
  for (XDBMOVEFIRST(db_, index_); !XDBEOF(db_); XDBMOVENEXT(db_, index_))
    names.push_back(Name());
  return names;
}

std::vector<std::string> XbaseTest::WalkBackward() {
  std::vector<std::string> names;
  for (XDBMOVELAST(db_, index_); !XDBBOF(db_); XDBMOVEPREV(db_, index_))
    names.push_back(Name());
  return names;
}

std::vector<std::string> XbaseTest::FileOrder() {
  std::vector<std::string> names;
  // Goes by record number, from 1, so it needs no index; the last record is left current.
  for (int n = 1; n <= XDBRECORDCOUNT(db_); ++n) {
    XDBGETRECORD(db_, n);
    names.push_back(Name());
  }
  return names;
}

std::string XbaseTest::ReadFile(const std::string& name) const {
  // A file that can't be opened reads as an empty string.
  std::ifstream in(Path(name), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void XbaseTest::WriteFile(const std::string& name, const std::string& bytes) const {
  std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << bytes;
}

std::size_t FlagOffset(const std::string& tableBytes, int record) {
  const auto le16 = [&](std::size_t at) {
    return std::size_t(static_cast<unsigned char>(tableBytes[at])) |
           std::size_t(static_cast<unsigned char>(tableBytes[at + 1])) << 8;
  };
  // With a header of 97 bytes and records of 31, record 3 starts at 97 + 2 * 31 = 159, and its
  // flag is its first byte.
  return le16(8) + std::size_t(record - 1) * le16(10);
}

void XbaseTest::FlagOnDisk(const std::string& table, int record) const {
  std::string bytes = ReadFile(table);
  bytes[FlagOffset(bytes, record)] = '*';
  WriteFile(table, bytes);
}
