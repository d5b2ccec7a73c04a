// The table lock: flock on the table file itself, held by whoever changes the table.
// flock locks belong to an open file, not to a process: should the engine come to take this lock
// in XDBOPEN, the import must rely on that one instead of taking its own, or the two would
// exclude each other.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "table_io.h"

namespace {
constexpr int kAttempts = 40;
constexpr useconds_t kPause = 50'000;  // 40 x 50 ms: two seconds
}  // namespace

int TakeTableLock(const std::string& tableFile, std::string& error) {
  const int file = ::open(tableFile.c_str(), O_RDWR | O_CLOEXEC);
  if (file < 0) {
    error = tableFile + ": " + std::strerror(errno);
    return -1;
  }
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (::flock(file, LOCK_EX | LOCK_NB) == 0)
      return file;
    if (errno != EWOULDBLOCK && errno != EINTR)
      break;
    ::usleep(kPause);
  }
  error = tableFile + ": the table is in use (another program holds its lock); try again";
  ::close(file);
  return -1;
}

void ReleaseTableLock(int lockedFile) {
  if (lockedFile >= 0)
    ::close(lockedFile);
}
