// Writes a table for the peer readers whose index the engine has changed in place a thousand
// times: DIR/Application.dbf starts with 300 records and its index written whole; then, with the
// index open, random appends, puts (names that move through the order) and deletes, each delete
// followed by a pack as the program does (which writes the index whole); the last 200 changes
// have no delete, so the file the readers get has been changed in place 200 times since.
// DIR/expected.txt and DIR/expected-index.txt say what the readers must find, as peer_writer's do.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "peer_expected.h"
#include "xbase.h"

namespace {

void Store(DatabaseHandle table, const std::string& name, int* record) {
  XDBCLEARBUFFER(table);
  XDBASSIGNFIELD(table, "", 1, name);
  XDBASSIGNFIELD(table, "", 2, "code of " + name);
  if (record)
    XDBPUTRECORD(table, *record);
  else
    XDBADDRECORD(table);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: peer_changes_writer DIR\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::filesystem::create_directories(folder);
  if (XdbCreateDataSet(folder) != kXdbOk)
    return 1;
  std::mt19937 random(4242);
  const char* stems[] = {"alpha", "Beta", "gamma", "\xC9toile", "delta", "Zulu", "\x8Akoda"};
  auto randomName = [&] {
    return std::string(stems[random() % 7]) + " " + std::to_string(random() % 5000);
  };
  std::vector<std::string> names;
  DatabaseHandle table = XDBOPEN(folder + "/Application.dbf", 0);
  for (int i = 0; i < 300; ++i) {
    names.push_back(randomName());
    Store(table, names.back(), nullptr);
  }
  XDBCLOSE(table);
  table = XDBOPEN(folder + "/Application.dbf", 0);
  const IndexHandle index = XDBOPENINDEX(folder + "/Application.idx", table);
  XDBREINDEX(table, index, 0);
  for (int change = 0; change < 1000; ++change) {
    const unsigned pick = random() % 10;
    if (pick < 5) {
      names.push_back(randomName());
      Store(table, names.back(), nullptr);
    } else if (pick < 9 || change >= 800) {  // the last 200 in place, with no pack between
      int record = int(random() % names.size()) + 1;
      names[std::size_t(record - 1)] = randomName();
      Store(table, names[std::size_t(record - 1)], &record);
    } else {
      const int record = int(random() % names.size()) + 1;
      XDBDELETERECORD(table, record);
      XDBPACK(table);
      names.erase(names.begin() + (record - 1));
    }
  }
  const int error = XDBERROR();
  XDBCLOSE(table);

  std::ofstream expected(folder + "/expected.txt", std::ios::binary);
  for (const std::string& name : names)
    expected << name << "|code of " << name << "||\n";
  WriteExpectedIndex(folder, names);
  return error == kXdbOk && expected.good() ? 0 : 1;
}
