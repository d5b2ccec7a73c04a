// The rebuild of an index, made anew when its file is missing or damaged.

#include <string>

#include "table_io.h"

namespace {
// The key field of a new index: the user table's is its last name (as the shipped user.idx),
// any other table's its first field.
int KeyField(DatabaseHandle table) {
  const bool user = XdbFieldName(table, 1) == "FNAME" && XdbFieldName(table, 2) == "LNAME";
  return user ? 2 : 1;
}
}  // namespace

int BuildKeptIndex(DatabaseHandle table, const std::string& indexFile) {
  XDBRESETERROR();
  const int field = KeyField(table);
  const int width = XdbFieldWidth(table, field);
  const IndexHandle index =
      XdbCreateIndex(indexFile, table, "UPPER(" + XdbFieldName(table, field) + ")",
                     width < kNameKeyWidth ? width : kNameKeyWidth);
  if (index == 0 && XDBERROR() == kXdbOk)
    return kXdbBadHandle;
  return XDBERROR();
}

int RebuildIndex(DatabaseHandle table, const std::string& indexFile) {
  XDBRESETERROR();
  IndexHandle index = XDBOPENINDEX(indexFile, table);
  if (index != 0) {
    XDBREINDEX(table, index, 0);
  } else if (XDBERROR() == kXdbFileMissing || XDBERROR() == kXdbDamagedIndex) {
    return BuildKeptIndex(table, indexFile);
  }
  if (index == 0 && XDBERROR() == kXdbOk)
    return kXdbBadHandle;
  return XDBERROR();
}
