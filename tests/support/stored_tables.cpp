/*
 * Writes records to the program's tables and reads them back with the engine's calls. The two
 * field lists pair a column's name with the struct member that holds it, and both Append and
 * ReadAll run through them, so a column is written from and read into the same member. File names
 * are relative, so the current folder must be the one that holds the tables.
 */
#include "stored_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "xbase.h"

namespace {

// Each field by name, so that a record lands in the right columns whatever the table's order.
template <typename Record>
using Fields = std::vector<std::pair<const char*, std::string Record::*>>;

const Fields<ApplicationRecord> kApplicationFields = {{"APPNAME", &ApplicationRecord::APPNAME},
                                                      {"REGCODE", &ApplicationRecord::REGCODE},
                                                      {"VEMAIL", &ApplicationRecord::VEMAIL},
                                                      {"REQUEST", &ApplicationRecord::REQUEST}};
const Fields<UserRecord> kUserFields = {
    {"FNAME", &UserRecord::FNAME},      {"LNAME", &UserRecord::LNAME},
    {"MYEMAIL", &UserRecord::MYEMAIL},  {"PIN", &UserRecord::PIN},
    {"NEWPIN", &UserRecord::NEWPIN},    {"SERVER", &UserRecord::SERVER},
    {"PASSWORD", &UserRecord::PASSWORD}};

// indexFileName: the index rebuilt once after the appends; empty for none.
template <typename Record>
void Append(const std::string& fileName, const Fields<Record>& fields,
            const std::vector<Record>& records, const std::string& indexFileName) {
  XDBRESETERROR();
  const DatabaseHandle table = XDBOPEN(fileName, 0);
  ASSERT_EQ(XDBERROR(), 0) << fileName << ": " << XdbErrorText(XDBERROR());
  for (const Record& record : records) {
    // Empties the buffer so that nothing of the record before stays in a column the list does not
    // name.
    XDBCLEARBUFFER(table);
    for (const auto& [name, member] : fields) {
      XDBASSIGNFIELD(table, name, 0, record.*member);
    }
    XDBADDRECORD(table);
  }
  if (!indexFileName.empty())
    XDBREINDEX(table, XDBOPENINDEX(indexFileName, table), 0);
  XDBCLOSE(table);
  // Read after the close, so it covers the appends and the rebuild as well.
  ASSERT_EQ(XDBERROR(), 0) << fileName << ": " << XdbErrorText(XDBERROR());
}

// Does not look at the deleted flag: each number from 1 to the count gives a record.
template <typename Record>
std::vector<Record> ReadAll(const std::string& fileName, const Fields<Record>& fields) {
  std::vector<Record> records;
  XDBRESETERROR();
  const DatabaseHandle table = XDBOPEN(fileName, 0);
  const int count = XDBRECORDCOUNT(table);
  for (int number = 1; number <= count; ++number) {
    XDBGETRECORD(table, number);
    // The reference holds until the next emplace_back, which may move the records.
    Record& record = records.emplace_back();
    for (const auto& [name, member] : fields) {
      record.*member = XDBFIELDVALUE(table, name, 0);
    }
  }
  XDBCLOSE(table);
  // ASSERT_EQ needs a function returning void, so this one reports with EXPECT_EQ and still
  // returns what it read.
  EXPECT_EQ(XDBERROR(), 0) << fileName << ": " << XdbErrorText(XDBERROR());
  return records;
}

}  // namespace

void StoreApplications(const std::vector<ApplicationRecord>& records) {
  Append("Application.dbf", kApplicationFields, records, "Application.idx");
}

void StoreUsers(const std::vector<UserRecord>& records) {
  Append("User.dbf", kUserFields, records, "");
}

std::vector<ApplicationRecord> StoredApplications() {
  return ReadAll("Application.dbf", kApplicationFields);
}

std::vector<UserRecord> StoredUsers() {
  return ReadAll("User.dbf", kUserFields);
}
