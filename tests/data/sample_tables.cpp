#include "sample_tables.h"

namespace {
void AssignByPosition(DatabaseHandle table, const std::vector<std::string>& values) {
  XDBCLEARBUFFER(table);
  for (std::size_t i = 0; i < values.size(); ++i) {
    XDBASSIGNFIELD(table, "", static_cast<int>(i) + 1, values[i]);
  }
  XDBADDRECORD(table);
}
}  // namespace

void AddApplications(const std::vector<ApplicationRecord>& records) {
  const DatabaseHandle table = XDBOPEN("Application.dbf", 0);
  const IndexHandle index = XDBOPENINDEX("Application.idx", table);
  for (const ApplicationRecord& record : records) {
    AssignByPosition(table, {record.APPNAME, record.REGCODE, record.VEMAIL, record.REQUEST});
  }
  XDBREINDEX(table, index, 0);
  XDBCLOSE(table);
}

void AddUser(const UserRecord& user) {
  const DatabaseHandle table = XDBOPEN("User.dbf", 0);
  AssignByPosition(table, {user.FNAME, user.LNAME, user.MYEMAIL, user.PIN, user.NEWPIN, user.SERVER,
                           user.PASSWORD});
  XDBCLOSE(table);
}

std::vector<std::string> NamesInStoredIndexOrder() {
  std::vector<std::string> names;
  const DatabaseHandle table = XDBOPEN("Application.dbf", 0);
  const IndexHandle index = XDBOPENINDEX("Application.idx", table);
  const std::size_t count = static_cast<std::size_t>(XDBRECORDCOUNT(table));
  for (XDBMOVEFIRST(table, index); XDBEOF(table) == 0 && names.size() < count;
       XDBMOVENEXT(table, index)) {
    names.push_back(XDBFIELDVALUE(table, "APPNAME", 0));
  }
  XDBCLOSE(table);
  return names;
}
