// The lines of a dump (and of an export, csv_export.cpp) are made in blocks of records, up to eight
// blocks at once on threads of their own, and written out in order: reading and trimming a large
// table's fields is the whole of a dump's work, and this way it is shared among processors. Each
// block has a buffer with room for the longest line of every record in it, so lines are written in
// place.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "table_io.h"
#include "text.h"

namespace {

constexpr int kBlockRecords = 8192;
// Most of a dump's time is the first touch of each page of the mapped table; eight threads share
// it out better than four (whole-process runs against a plain read of 100,000 records).
constexpr unsigned kMostWorkers = 8;

char* PrintLine(const XdbRecords& records, int n, bool utf8, char* at) {
  char* const start = at;
  if (records.Deleted(n))
    *at++ = '*';
  for (int field = 1; field <= records.fieldCount(); ++field) {
    if (field > 1)
      *at++ = '|';
    const std::string_view value = records.Field(n, field);
    std::memcpy(at, value.data(), value.size());
    at += value.size();
  }
  if (utf8) {
    const std::string converted =
        Windows1252ToUtf8(std::string_view(start, std::size_t(at - start)));
    std::memcpy(start, converted.data(), converted.size());
    at = start + converted.size();
  }
  *at++ = '\n';
  return at;
}

// The longest line a record of the table can make.
std::size_t LongestDumpLine(const XdbRecords& records, bool utf8) {
  std::size_t bytes = 2;  // the deletion mark and the line end
  for (int field = 1; field <= records.fieldCount(); ++field)
    bytes += records.FieldWidth(field) + 1;
  return utf8 ? 3 * bytes : bytes;  // a byte of Windows-1252 takes up to three in UTF-8
}

}  // namespace

bool PrintInBlocks(int total, const std::function<int(int)>& recordAt, std::size_t longestLine,
                   const std::function<char*(int, char*)>& printLine,
                   const std::function<bool(const char*, std::size_t)>& take) {
  const int workers = int(std::clamp(std::thread::hardware_concurrency(), 1u, kMostWorkers));
  const std::size_t room = std::size_t(kBlockRecords) * longestLine;
  std::vector<std::unique_ptr<char[]>> buffers;
  std::vector<std::size_t> used(std::size_t(workers), 0);
  bool written = true;
  for (int round = 0; round < total; round += workers * kBlockRecords) {
    const auto print = [&](int worker) {
      char* const buffer = buffers[std::size_t(worker)].get();
      char* at = buffer;
      const int end = std::min(total, round + (worker + 1) * kBlockRecords);
      for (int i = round + worker * kBlockRecords; i < end; ++i)
        at = printLine(recordAt(i), at);
      used[std::size_t(worker)] = std::size_t(at - buffer);
    };
    const int busy = std::min(workers, (total - round + kBlockRecords - 1) / kBlockRecords);
    while (int(buffers.size()) < busy)
      buffers.push_back(std::make_unique_for_overwrite<char[]>(room));
    {
      std::vector<std::jthread> helpers;
      for (int worker = 1; worker < busy; ++worker) {
        try {
          helpers.emplace_back(print, worker);
        } catch (const std::system_error&) {  // no thread to be had: this one does the block
          print(worker);
        }
      }
      print(0);
    }  // the helpers are joined here
    for (int worker = 0; worker < busy; ++worker)
      written = take(buffers[std::size_t(worker)].get(), used[std::size_t(worker)]) && written;
  }
  return written;
}

bool PrintDump(const XdbRecords& records, std::span<const int> order, bool utf8, std::FILE* out) {
  const int total = order.empty() ? records.count() : int(order.size());
  return PrintInBlocks(
      total, [&](int i) { return order.empty() ? i + 1 : order[std::size_t(i)]; },
      LongestDumpLine(records, utf8),
      [&](int n, char* at) { return PrintLine(records, n, utf8, at); },
      [out](const char* bytes, std::size_t size) {
        return std::fwrite(bytes, 1, size, out) == size;
      });
}
