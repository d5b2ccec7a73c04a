// The activity log's file: opened for appending the way the tables are opened, so that nothing
// the user or another program put under its name makes a save wait or write elsewhere.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform.h"

namespace platform {
namespace {
// Another writer holds the log for the moment of one append; a lock held longer than this is
// not waited for.
constexpr int kLogLockTries = 200;
constexpr useconds_t kLogLockPause = 10000;  // 2 s in all

std::string Reason(int error) {
  return std::strerror(error);
}
}  // namespace

int OpenLogFile(const std::string& path, bool create, std::string& reason) {
  // O_NONBLOCK: a FIFO with no reader fails at once instead of waiting for one; O_NOFOLLOW: a
  // link is followed only where the caller resolved it itself.
  const int flags =
      O_WRONLY | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    reason = errno == ELOOP ? "it is a symbolic link" : Reason(errno);
    return -1;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    reason = "it is not a plain file";
    ::close(fd);
    return -1;
  }
  for (int attempt = 0;; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
      return fd;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      reason = Reason(errno);
      break;
    }
    if (attempt == kLogLockTries) {
      reason = "another program has held it locked for more than two seconds";
      break;
    }
    ::usleep(kLogLockPause);
  }
  ::close(fd);
  return -1;
}

long long LogFileSize(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

bool AppendToLogFile(int fd, std::string_view bytes, std::string& reason) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0) {
      reason = put < 0 ? Reason(errno) : "nothing could be written";
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

bool SyncLogFile(int fd, std::string& reason) {
  if (::fsync(fd) == 0)
    return true;
  reason = Reason(errno);
  return false;
}

bool CutLogFile(int fd, long long size, std::string& reason) {
  if (::ftruncate(fd, static_cast<off_t>(size)) == 0)
    return true;
  reason = Reason(errno);
  return false;
}

bool ReserveLogSpace(int fd, long long offset, long long size, std::string& reason) {
#ifdef FALLOC_FL_KEEP_SIZE
  // The room is taken from the disk now, the file's size is left as it is.
  if (size > 0 &&
      ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(size)) !=
          0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    reason = Reason(errno);
    return false;
  }
#else
  (void)fd, (void)offset, (void)size, (void)reason;
#endif
  return true;
}

bool ReadFileRange(const std::string& path, long long offset, std::size_t size,
                   std::string& bytes) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  struct stat status {};
  bool read = fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  bytes.resize(size);
  std::size_t done = 0;
  while (read && done < size) {
    const ssize_t got =
        ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(offset) + done);
    if (got < 0 && errno == EINTR)
      continue;
    read = got >= 0;
    if (got <= 0)
      break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  if (fd >= 0)
    ::close(fd);
  return read;
}

bool CloseLogFile(int fd, std::string& reason) {
  if (::close(fd) == 0)  // closing releases the lock
    return true;
  reason = Reason(errno);
  return false;
}

}  // namespace platform
