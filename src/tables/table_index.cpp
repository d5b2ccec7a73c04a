// The rebuild of an index, made anew when its file is missing or damaged.

#include <string>

#include "table_io.h"

int RebuildIndex(DatabaseHandle table, const std::string& indexFile) {
  XDBRESETERROR();
  IndexHandle index = XDBOPENINDEX(indexFile, table);
  if (index != 0) {
    XDBREINDEX(table, index, 0);
  } else if (XDBERROR() == kXdbFileMissing || XDBERROR() == kXdbDamagedIndex) {
    XDBRESETERROR();
    const int width = XdbFieldWidth(table, 1);
    index = XdbCreateIndex(indexFile, table, "UPPER(" + XdbFieldName(table, 1) + ")",
                           width < kNameKeyWidth ? width : kNameKeyWidth);
  }
  if (index == 0 && XDBERROR() == kXdbOk)
    return kXdbBadHandle;
  return XDBERROR();
}
