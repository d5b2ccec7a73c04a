// The calls that change files, through the table a test may replace (see os.h): one indirect call
// each, to the system's own table (os_posix.cpp or os_windows.cpp) unless a test installed another.

#include "os.h"

namespace {
const OsFileCalls* calls = &kOsSystemFileCalls;
}  // namespace

void OsSetFileCalls(const OsFileCalls* replacement) {
  calls = replacement != nullptr ? replacement : &kOsSystemFileCalls;
}

int OsOpen(const std::string& path, unsigned flags, int& fd, unsigned mode) {
  return calls->open(path, flags, fd, mode);
}

long long OsWriteAt(int fd, const void* data, std::size_t size, std::int64_t offset) {
  return calls->writeAt(fd, data, size, offset);
}

long long OsWrite(int fd, const void* data, std::size_t size) {
  return calls->write(fd, data, size);
}

int OsSync(int fd) {
  return calls->sync(fd);
}

int OsSyncData(int fd) {
  return calls->syncData(fd);
}

int OsTruncate(int fd, std::int64_t size) {
  return calls->truncate(fd, size);
}

int OsReplace(const std::string& from, const std::string& to) {
  return calls->replace(from, to);
}

int OsRemove(const std::string& path) {
  return calls->remove(path);
}

int OsMakeFolder(const std::string& path) {
  return calls->makeFolder(path);
}

int OsSyncFolder(const std::string& folder) {
  return calls->syncFolder(folder);
}
