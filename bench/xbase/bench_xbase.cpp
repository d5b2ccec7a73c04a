// Benchmarks of the xBase engine at 1,000 to 1,000,000 records: open with the rebuild every
// application open does (of unchanged files, and of files another program has touched), a full
// walk in index order, exact seeks, append, put and pack; and the floors they are measured
// against: reading the table file and sorting its upper-cased keys (as strings, and packed), a bare
// seek and step over sorted keys, and writing one record with its fdatasync.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "bench_tables.h"
#include "text.h"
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

// The table file read whole into a fresh buffer, as the floors read it.
std::string ReadTableFile(const std::string& file) {
  const int fd = open(file.c_str(), O_RDONLY);
  std::string bytes(std::filesystem::file_size(file), '\0');
  benchmark::DoNotOptimize(read(fd, bytes.data(), bytes.size()));
  close(fd);
  return bytes;
}

void BM_ReadFileAndSortKeys(benchmark::State& state) {
  const std::string file = Folder(int(state.range(0))) + "/Application.dbf";
  for (auto _ : state) {
    const std::string bytes = ReadTableFile(file);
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

// The keys packed as the engine sorts them: four big-endian words, the record number last.
struct PackedKey {
  std::uint64_t words[4];
  bool operator<(const PackedKey& o) const {
    return std::lexicographical_compare(words, words + 4, o.words, o.words + 4);
  }
};

void BM_ReadFileAndSortPackedKeys(benchmark::State& state) {
  const std::string file = Folder(int(state.range(0))) + "/Application.dbf";
  for (auto _ : state) {
    const std::string bytes = ReadTableFile(file);
    const std::size_t header = 32 + 4 * 32 + 1;
    const std::size_t length = 1 + 3 * kAppNameWidth + kRequestWidth;
    std::vector<PackedKey> keys;
    keys.reserve(bytes.size() / length);
    std::uint32_t record = 0;
    for (std::size_t at = header + 1; at + kNameKeyWidth < bytes.size(); at += length) {
      unsigned char key[32] = {};
      for (int i = 0; i < kNameKeyWidth; ++i)
        key[i] = Windows1252Upper(static_cast<unsigned char>(bytes[at + std::size_t(i)]));
      ++record;
      for (int i = 0; i < 4; ++i)
        key[28 + i] = static_cast<unsigned char>(record >> (24 - 8 * i));
      PackedKey packed{};
      for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 8; ++b)
          packed.words[w] = packed.words[w] << 8 | key[w * 8 + b];
      keys.push_back(packed);
    }
    std::sort(keys.begin(), keys.end());
    benchmark::DoNotOptimize(keys.data());
  }
}

// Another program has touched both files since the last close: the open maps the table, reads
// the index and checks it against the table (it is sound, so nothing is sorted or written).
void BM_OpenChangedWithRebuild(benchmark::State& state) {
  const std::string& folder = Folder(int(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* name : {"/Application.dbf", "/Application.idx"})
      utimensat(AT_FDCWD, (folder + name).c_str(), nullptr, 0);  // times now: a change
    state.ResumeTiming();
    Open open(int(state.range(0)));
    benchmark::DoNotOptimize(XDBRECORDCOUNT(open.table));
  }
}

// The floor of a Next step's table work: a binary search over the sorted keys, one step, and
// the four fields of the record reached copied out.
void BM_FloorSeekAndStep(benchmark::State& state) {
  const int records = int(state.range(0));
  std::vector<std::string> keys;
  for (int n = 1; n <= records; ++n)
    keys.push_back(AnsiUpper(BenchName(n)).substr(0, kNameKeyWidth));
  std::sort(keys.begin(), keys.end());
  const std::string record(1 + 3 * kAppNameWidth + kRequestWidth, 'x');
  int n = 0;
  for (auto _ : state) {
    n = n % records + 1;
    auto at = std::lower_bound(keys.begin(), keys.end(), keys[std::size_t(n - 1)]);
    if (++at == keys.end())
      at = keys.begin();
    benchmark::DoNotOptimize(&*at);
    for (int field = 0; field < 4; ++field) {
      std::string value(record, 1 + std::size_t(field) * kAppNameWidth, 20);
      benchmark::DoNotOptimize(value.data());
    }
  }
}

// The floor of an append or a put: one record written into the table file and synced.
void BM_FloorRecordWriteAndSync(benchmark::State& state) {
  const std::string file = Folder(int(state.range(0))) + "/floor.dbf";
  std::filesystem::copy_file(Folder(int(state.range(0))) + "/Application.dbf", file,
                             std::filesystem::copy_options::overwrite_existing);
  const int fd = open(file.c_str(), O_WRONLY);
  const std::string record(1 + 3 * kAppNameWidth + kRequestWidth, ' ');
  const off_t end = off_t(std::filesystem::file_size(file));
  for (auto _ : state) {
    benchmark::DoNotOptimize(pwrite(fd, record.data(), record.size(), end));
    fdatasync(fd);
  }
  close(fd);
  std::filesystem::remove(file);
}

// The floors of the order that survives a power cut, in the same run as the changes: what an
// append must make durable (the record synced, then the count synced, then the index's journal
// entry synced) and what a put must (the record synced, then the journal entry synced), each as
// bare writes of the same sizes and fdatasyncs, on a copy of the table and of the index.
void FloorSyncs(benchmark::State& state, bool append) {
  const std::string folder = Folder(int(state.range(0)));
  const std::string table = folder + "/floor.dbf", index = folder + "/floor.idx";
  std::filesystem::copy_file(folder + "/Application.dbf", table,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(folder + "/Application.idx", index,
                             std::filesystem::copy_options::overwrite_existing);
  const int tableFd = open(table.c_str(), O_WRONLY);
  const int indexFd = open(index.c_str(), O_WRONLY);
  const std::string record(1 + 3 * kAppNameWidth + kRequestWidth, ' ');
  const std::string entry(3 * 512, '\0');  // a journal entry of two nodes
  const off_t end = off_t(std::filesystem::file_size(table));
  const off_t indexEnd = off_t(std::filesystem::file_size(index));
  for (auto _ : state) {
    benchmark::DoNotOptimize(pwrite(tableFd, record.data(), record.size(), end));
    fdatasync(tableFd);
    if (append) {
      benchmark::DoNotOptimize(pwrite(tableFd, record.data(), 7, 1));
      fdatasync(tableFd);
    }
    benchmark::DoNotOptimize(pwrite(indexFd, entry.data(), entry.size(), indexEnd));
    fdatasync(indexFd);
  }
  close(tableFd);
  close(indexFd);
  std::filesystem::remove(table);
  std::filesystem::remove(index);
}
void BM_FloorAppendSyncs(benchmark::State& state) {
  FloorSyncs(state, true);
}
void BM_FloorPutSyncs(benchmark::State& state) {
  FloorSyncs(state, false);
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
  int pass = 0;  // each pass over the table puts names other than the last pass's
  for (auto _ : state) {
    if (n == records)
      ++pass;
    n = n % records + 1;
    XDBCLEARBUFFER(open.table);
    XDBASSIGNFIELD(open.table, "", 1, BenchName(n + 1 + pass));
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

#define SIZES ->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ReadFileAndSortKeys) SIZES;
BENCHMARK(BM_ReadFileAndSortPackedKeys) SIZES;
BENCHMARK(BM_OpenWithRebuild) SIZES;
BENCHMARK(BM_OpenChangedWithRebuild) SIZES;
BENCHMARK(BM_WalkIndexOrder) SIZES;
BENCHMARK(BM_FloorSeekAndStep) SIZES;
BENCHMARK(BM_FloorRecordWriteAndSync) SIZES;
BENCHMARK(BM_FloorAppendSyncs) SIZES;
BENCHMARK(BM_FloorPutSyncs) SIZES;
BENCHMARK(BM_Seek) SIZES;
BENCHMARK(BM_Append) SIZES;
BENCHMARK(BM_Put) SIZES;
BENCHMARK(BM_Pack) SIZES;

}  // namespace

BENCHMARK_MAIN();
