/*
 * Fills an application table with names computed from the record number alone, so a benchmark can
 * work out any stored name again without reading the table.
 */
#include "bench_tables.h"

#include "xbase.h"

std::string BenchName(int record) {
  static const char* stems[] = {"Mail ", "mailbox ", "Caf\xE9 ", "\xC9toile ",
                                "Zip ",  "Nav ",     "BBSmart ", "ebook "};
  // Unsigned, so the product wraps; record 1 gives 2654435761, whose remainders 1, 427799 and 1
  // make "mailbox 427799" with no suffix.
  const unsigned mixed = static_cast<unsigned>(record) * 2654435761u;
  const std::string name = std::string(stems[mixed % 8]) + std::to_string(mixed % 1000003);
  return mixed % 5 ? name : name + " for the long roads and more";  // some longer than the key
}

void MakeApplicationTable(const std::string& folder, int records) {
  XdbCreateDataSet(folder);
  const DatabaseHandle table = XDBOPEN(folder + "/Application.dbf", 0);
  for (int n = 1; n <= records; ++n) {  // without the index open, so each append is one write
    XDBCLEARBUFFER(table);
    XDBASSIGNFIELD(table, "", 1, BenchName(n));
    XDBASSIGNFIELD(table, "", 2, "REG-" + std::to_string(n * 7919));
    XDBASSIGNFIELD(table, "", 3, "sales" + std::to_string(n % 97) + "@vendor.example");
    XDBASSIGNFIELD(table, "", 4, n % 2 ? "Yes" : "No");
    XDBADDRECORD(table);
  }
  // Opened only after the last append, so one reindex covers all the records.
  const IndexHandle index = XDBOPENINDEX(folder + "/Application.idx", table);
  XDBREINDEX(table, index, 0);
  XDBCLOSE(table);
}
