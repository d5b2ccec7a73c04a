// libFuzzer target: an input is a table's bytes, optionally followed by the marker "XDBIDX" and
// an index's bytes. Each input is opened, walked both ways, sought, read field by field, checked,
// then changed (append, put, delete, pack, rebuild) and walked again.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "xbase.h"

namespace {

// Durability is not under test here: syncing would only slow the search down.
int NoSync(int) {
  return 0;
}

const std::string& Folder() {
  static const std::string folder = [] {
    static const XdbFileOps ops{XdbRealFileOps().pwrite, NoSync, XdbRealFileOps().ftruncate,
                                XdbRealFileOps().rename};
    XdbSetFileOps(&ops);
    char pattern[] = "/dev/shm/xbase-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp");  // /dev/shm keeps the files in memory
  }();
  return folder;
}

void Write(const std::string& path, std::string_view bytes) {
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
}

void ReadEverything(DatabaseHandle table, IndexHandle index) {
  const int fields = XdbFieldCount(table);
  auto readFields = [&] {
    for (int field = 1; field <= fields; ++field)
      XDBFIELDVALUE(table, "", field);
    XDBFIELDVALUE(table, XdbFieldName(table, 1), 0);
    XDBDELETED(table);
  };
  for (int n = 1; n <= XDBRECORDCOUNT(table) && n <= 200; ++n) {
    XDBGETRECORD(table, n);
    readFields();
  }
  int steps = 0;
  for (XDBMOVEFIRST(table, index); !XDBEOF(table) && steps < 300; XDBMOVENEXT(table, index))
    readFields(), ++steps;
  for (XDBMOVELAST(table, index); !XDBBOF(table) && steps < 600; XDBMOVEPREV(table, index))
    readFields(), ++steps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t marker = input.find("XDBIDX");
  const std::string tableFile = Folder() + "/t.dbf";
  const std::string indexFile = Folder() + "/t.idx";
  Write(tableFile, input.substr(0, marker));
  const bool withIndex = marker != std::string_view::npos;
  const std::string_view indexBytes = withIndex ? input.substr(marker + 6) : std::string_view();
  if (withIndex)
    Write(indexFile, indexBytes);
  XDBRESETERROR();
  const DatabaseHandle table = XDBOPEN(tableFile, 0);
  if (table == 0)
    return 0;
  IndexHandle index = withIndex ? XDBOPENINDEX(indexFile, table) : 0;
  ReadEverything(table, index);
  const std::string key(indexBytes.substr(0, indexBytes.size() % 40));
  XDBSEEK(table, index, key);
  XDBSEEKPARTIAL(table, index, key);
  std::string fault;
  XdbCheck(table, index, fault);
  XDBCLEARBUFFER(table);
  XDBASSIGNFIELD(table, "", 1, key);
  XDBADDRECORD(table);
  int first = 1;
  XDBPUTRECORD(table, first);
  XDBDELETERECORD(table, 1);
  XDBPACK(table);
  if (index == 0)
    index = XdbCreateIndex(indexFile, table, "UPPER(" + XdbFieldName(table, 1) + ")", 1);
  XDBREINDEX(table, index, 0);
  ReadEverything(table, index);
  XDBCLOSE(table);
  return 0;
}
