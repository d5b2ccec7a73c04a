#include "file_faults.h"

#include <unistd.h>

#include <climits>

#include "xbase.h"

namespace {

// The fault in force; one at a time, on the one thread the engine runs on.
FileFault active;
int seen = 0;
bool failed = false;

std::string NameOf(int fd) {
  char target[PATH_MAX] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  return length > 0 ? std::string(target, std::size_t(length)) : std::string();
}

bool FailsNow(FileFault::Kind kind, const std::string& name) {
  if (kind != active.kind ||
      (!active.onFilesNamed.empty() && name.find(active.onFilesNamed) == std::string::npos))
    return false;
  if (seen++ < active.succeeding)
    return false;
  failed = true;
  errno = active.error;
  return true;
}

const XdbFileOps kFaulty = {
    [](int fd, const void* data, std::size_t size, std::int64_t offset) -> long {
      return FailsNow(FileFault::kWrite, NameOf(fd))
                 ? -1
                 : XdbRealFileOps().pwrite(fd, data, size, offset);
    },
    [](int fd) { return FailsNow(FileFault::kSync, NameOf(fd)) ? -1 : XdbRealFileOps().fsync(fd); },
    XdbRealFileOps().ftruncate,
    [](const char* from, const char* to) {
      return FailsNow(FileFault::kRename, to) ? -1 : XdbRealFileOps().rename(from, to);
    },
};

}  // namespace

ScopedFileFault::ScopedFileFault(const FileFault& fault) {
  active = fault;
  seen = 0;
  failed = false;
  XdbSetFileOps(&kFaulty);
}

ScopedFileFault::~ScopedFileFault() {
  XdbSetFileOps(nullptr);
}

bool ScopedFileFault::fired() const {
  return failed;
}
