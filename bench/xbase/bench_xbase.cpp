// Benchmarks of the xBase engine at 100, 10,000 and 100,000 records: open with the rebuild every
// application open does, a full walk in index order, exact seeks, append, put and pack; and the
// reference they are measured against: reading the table file and sorting its upper-cased keys.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include "bench_tables.h"
#include "xbase.h"

namespace {

// One folder per table size, made once per run and removed at exit.
const std::string& Folder(int records) {
  static std::map<int, std::string> folders;
  static const struct Cleanup {
    ~Cleanup() {
      for (const auto& [records, folder] : folders)
        std::filesystem::remove_all(folder);
    }
  } cleanup;
  auto& folder = folders[records];
  if (folder.empty()) {
    char pattern[] = "/tmp/bench-xbase-XXXXXX";
    folder = mkdtemp(pattern);
    MakeApplicationTable(folder, records);
  }
  return folder;
}

struct Open {
  explicit Open(int records) {
    table = XDBOPEN(Folder(records) + "/Application.dbf", 0);
    index = XDBOPENINDEX(Folder(records) + "/Application.idx", table);
    XDBREINDEX(table, index, 0);
  }
  ~Open() { XDBCLOSE(table); }
  DatabaseHandle table;
  IndexHandle index;
};

void BM_ReadFileAndSortKeys(benchmark::State& state) {
  const std::string file = Folder(int(state.range(0))) + "/Application.dbf";
  for (auto _ : state) {
    const int fd = open(file.c_str(), O_RDONLY);
    std::string bytes(std::filesystem::file_size(file), '\0');
    benchmark::DoNotOptimize(read(fd, bytes.data(), bytes.size()));
    close(fd);
    const std::size_t header = 32 + 4 * 32 + 1;
    const std::size_t length = 1 + 3 * kAppNameWidth + kRequestWidth;
    std::vector<std::string> keys;
    keys.reserve(bytes.size() / length);
    for (std::size_t at = header + 1; at + kNameKeyWidth < bytes.size(); at += length)
      keys.push_back(AnsiUpper(bytes.substr(at, kNameKeyWidth)));
    std::sort(keys.begin(), keys.end());
    benchmark::DoNotOptimize(keys.data());
  }
}

void BM_OpenWithRebuild(benchmark::State& state) {
  Folder(int(state.range(0)));
  for (auto _ : state) {
    Open open(int(state.range(0)));
    benchmark::DoNotOptimize(XDBRECORDCOUNT(open.table));
  }
}

void BM_WalkIndexOrder(benchmark::State& state) {
  Open open(int(state.range(0)));
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (XDBMOVEFIRST(open.table, open.index); !XDBEOF(open.table);
         XDBMOVENEXT(open.table, open.index))
      for (int field = 1; field <= 4; ++field)
        bytes += XDBFIELDVALUE(open.table, "", field).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Seek(benchmark::State& state) {
  const int records = int(state.range(0));
  Open open(records);
  int n = 0;
  for (auto _ : state) {
    n = n % records + 1;
    benchmark::DoNotOptimize(XDBSEEK(open.table, open.index, AnsiUpper(BenchName(n))));
  }
}

void BM_Append(benchmark::State& state) {
  Open open(int(state.range(0)));
  int n = 0;
  for (auto _ : state) {
    XDBCLEARBUFFER(open.table);
    XDBASSIGNFIELD(open.table, "", 1, "Appended " + std::to_string(++n));
    XDBADDRECORD(open.table);
  }
  // Back to the table's size for the next benchmark (after the loop: not timed).
  for (int k = XDBRECORDCOUNT(open.table); k > state.range(0); --k)
    XDBDELETERECORD(open.table, k);
  XDBPACK(open.table);
}

void BM_Put(benchmark::State& state) {
  const int records = int(state.range(0));
  Open open(records);
  int n = 0;
  for (auto _ : state) {
    n = n % records + 1;
    XDBCLEARBUFFER(open.table);
    XDBASSIGNFIELD(open.table, "", 1, BenchName(n + 1));
    XDBPUTRECORD(open.table, n);
  }
  const int changed = int(std::min<std::int64_t>(state.iterations(), records));
  for (n = 1; n <= changed; ++n) {  // the names as they were (after the loop: not timed)
    XDBCLEARBUFFER(open.table);
    XDBASSIGNFIELD(open.table, "", 1, BenchName(n));
    XDBPUTRECORD(open.table, n);
  }
}

// One record deleted and the table packed; the record is appended again outside the timing.
void BM_Pack(benchmark::State& state) {
  Open open(int(state.range(0)));
  for (auto _ : state) {
    XDBDELETERECORD(open.table, 1);
    XDBPACK(open.table);
    state.PauseTiming();
    XDBCLEARBUFFER(open.table);
    XDBASSIGNFIELD(open.table, "", 1, "Packed back");
    XDBADDRECORD(open.table);
    state.ResumeTiming();
  }
}

#define SIZES ->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ReadFileAndSortKeys) SIZES;
BENCHMARK(BM_OpenWithRebuild) SIZES;
BENCHMARK(BM_WalkIndexOrder) SIZES;
BENCHMARK(BM_Seek)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Append) SIZES;
BENCHMARK(BM_Put) SIZES;
BENCHMARK(BM_Pack) SIZES;

}  // namespace

BENCHMARK_MAIN();
