// Writes the table that the peer readers are given: DIR/Application.dbf with its
// Application.idx (names in Windows-1252, in several cases, longer than the key, one record
// flagged deleted, enough records for a three-level index), and what they must find in it:
// DIR/expected.txt, one line per record in file order ("*" first when deleted, fields joined by
// "|"), and DIR/expected-index.txt, the record numbers in index order, one a line.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "peer_expected.h"
#include "xbase.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: peer_writer DIR\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::filesystem::create_directories(folder);
  if (XdbCreateDataSet(folder) != kXdbOk)
    return 1;
  std::vector<std::string> names{"Caf\xE9 \xD6lm\xFChle",
                                 "\xE9lan",
                                 "\xC9LAN",
                                 "Zo\xEB",
                                 "\x8Akoda",
                                 "\x9Akoda",
                                 "\x9Cuvre",
                                 "\xFF"
                                 "es",
                                 "A name that is longer than twenty-five characters, one",
                                 "A name that is longer than twenty-five characters, two",
                                 "alpha",
                                 "ALPHA",
                                 "Alpha"};
  for (int i = 0; i < 300; ++i)
    names.push_back("app " + std::to_string((i * 7919) % 1000));
  const DatabaseHandle table = XDBOPEN(folder + "/Application.dbf", 0);
  const IndexHandle index = XDBOPENINDEX(folder + "/Application.idx", table);
  std::ofstream expected(folder + "/expected.txt", std::ios::binary);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string code = "R-" + std::to_string(i * 31);
    const std::string email = "vendor" + std::to_string(i) + "@example.com";
    const std::string request = i % 3 == 0 ? "Yes" : "No";
    XDBCLEARBUFFER(table);
    XDBASSIGNFIELD(table, "", 1, names[i]);
    XDBASSIGNFIELD(table, "", 2, code);
    XDBASSIGNFIELD(table, "", 3, email);
    XDBASSIGNFIELD(table, "", 4, request);
    XDBADDRECORD(table);
    expected << (i == 4 ? "*" : "") << names[i] << '|' << code << '|' << email << '|' << request
             << '\n';
  }
  WriteExpectedIndex(folder, names);
  const int error = XDBERROR();
  XDBCLOSE(table);
  (void)index;
  // The engine writes no deletion flag (a delete is written by its pack); record 5 is flagged in
  // the file as another xBase tool flags a record, so that the readers show how they treat it.
  std::fstream file(folder + "/Application.dbf", std::ios::binary | std::ios::in | std::ios::out);
  char header[12];
  file.read(header, sizeof header);
  const auto le16 = [&](int at) {
    return unsigned(static_cast<unsigned char>(header[at])) |
           unsigned(static_cast<unsigned char>(header[at + 1])) << 8;
  };
  file.seekp(std::streamoff(le16(8) + 4 * le16(10)));
  file.put('*');
  return error == kXdbOk && file.good() ? 0 : 1;
}
