/*
 * Walks Application.dbf in the order of Application.idx and collects the APPNAME field of each
 * record, opening both files itself and closing the table before it returns.
 */
#include "sample_tables.h"

#include "xbase.h"

std::vector<std::string> NamesInStoredIndexOrder() {
  std::vector<std::string> names;
  const DatabaseHandle table = XDBOPEN("Application.dbf", 0);
  const IndexHandle index = XDBOPENINDEX("Application.idx", table);
  const std::size_t count = static_cast<std::size_t>(XDBRECORDCOUNT(table));
  // The record count caps the walk, so an index that does not come to an end cannot keep it going.
  for (XDBMOVEFIRST(table, index); XDBEOF(table) == 0 && names.size() < count;
       XDBMOVENEXT(table, index)) {
    names.push_back(XDBFIELDVALUE(table, "APPNAME", 0));
  }
  XDBCLOSE(table);
  return names;
}
