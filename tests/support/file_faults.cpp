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

std::vector<FileCall> recorded;

std::string BaseName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

int RecordSync(int fd, int (*real)(int)) {
  recorded.push_back({FileCall::kSync, BaseName(NameOf(fd)), "", 0, ""});
  return real(fd);
}

const XdbFileOps kRecording = {
    [](int fd, const void* data, std::size_t size, std::int64_t offset) -> long {
      const long wrote = XdbRealFileOps().pwrite(fd, data, size, offset);
      if (wrote > 0)
        recorded.push_back({FileCall::kWrite, BaseName(NameOf(fd)), "", offset,
                            std::string(static_cast<const char*>(data), std::size_t(wrote))});
      return wrote;
    },
    [](int fd) { return RecordSync(fd, XdbRealFileOps().fsync); },
    [](int fd, std::int64_t size) {
      recorded.push_back({FileCall::kTruncate, BaseName(NameOf(fd)), "", size, ""});
      return XdbRealFileOps().ftruncate(fd, size);
    },
    [](const char* from, const char* to) {
      const int renamed = XdbRealFileOps().rename(from, to);
      if (renamed == 0)
        recorded.push_back({FileCall::kRename, BaseName(from), BaseName(to), 0, ""});
      return renamed;
    },
    [](int fd) {
      const auto& real = XdbRealFileOps();
      return RecordSync(fd, real.fdatasync ? real.fdatasync : real.fsync);
    },
};

}  // namespace

ScopedFileCallRecorder::ScopedFileCallRecorder() {
  recorded.clear();
  XdbSetFileOps(&kRecording);
}

ScopedFileCallRecorder::~ScopedFileCallRecorder() {
  XdbSetFileOps(nullptr);
}

const std::vector<FileCall>& ScopedFileCallRecorder::calls() const {
  return recorded;
}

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
