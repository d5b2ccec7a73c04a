// bench_xbase_table make DIR N: writes DIR/Application.dbf and .idx with N records.
// bench_xbase_table read DIR: opens the table with its index rebuilt, as the program does, and
// prints every record in index order, fields joined by "|" (as a peer reader prints them).

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_tables.h"
#include "xbase.h"

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "make" && argc == 4) {
    std::filesystem::create_directories(argv[2]);
    MakeApplicationTable(argv[2], std::atoi(argv[3]));
    return XDBERROR() == kXdbOk ? 0 : 1;
  }
  if (command != "read" || argc != 3) {
    std::fprintf(stderr, "usage: bench_xbase_table make DIR N | read DIR\n");
    return 2;
  }
  const std::string folder = argv[2];
  const DatabaseHandle table = XDBOPEN(folder + "/Application.dbf", 0);
  const IndexHandle index = XDBOPENINDEX(folder + "/Application.idx", table);
  XDBREINDEX(table, index, 0);
  std::string out;
  for (XDBMOVEFIRST(table, index); !XDBEOF(table); XDBMOVENEXT(table, index)) {
    for (int field = 1; field <= 4; ++field) {
      out += XDBFIELDVALUE(table, "", field);
      out += field < 4 ? '|' : '\n';
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  XDBCLOSE(table);
  return XDBERROR() == kXdbOk ? 0 : 1;
}
