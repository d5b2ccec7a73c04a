#pragma once
// What the peer writers write for the readers to compare with: the record numbers in the order of
// the name index (upper-cased first 25 characters, equal keys by record number), one a line.

#include <algorithm>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "xbase.h"

inline void WriteExpectedIndex(const std::string& folder, const std::vector<std::string>& names) {
  std::vector<int> order(names.size());
  std::iota(order.begin(), order.end(), 1);
  auto key = [&](int record) {
    std::string k = AnsiUpper(names[std::size_t(record - 1)].substr(0, kNameKeyWidth));
    k.resize(kNameKeyWidth, ' ');
    return k;
  };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
  std::ofstream expectedIndex(folder + "/expected-index.txt");
  for (const int record : order)
    expectedIndex << record << '\n';
}
