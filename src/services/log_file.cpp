// The activity log's file: opened for appending the way the tables are opened, so that nothing
// the user or another program put under its name makes a save wait or write elsewhere.

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "os.h"
#include "services.h"

namespace platform {
namespace {
// Another writer holds the log for the moment of one append; a lock held longer than this is
// not waited for.
constexpr int kLogLockTries = 200;
constexpr std::chrono::milliseconds kLogLockPause{10};  // 2 s in all

std::string Reason(int error) {
  return std::strerror(error);
}

bool Done(int error, std::string& reason) {
  if (error == 0)
    return true;
  reason = Reason(error);
  return false;
}
}  // namespace

int OpenLogFile(const std::string& path, bool create, std::string& reason) {
  // The open waits on nothing (a FIFO with no reader fails at once instead of waiting for one),
  // and a link is followed only where the caller resolved it itself.
  int fd = -1;
  const unsigned flags = kOsWrite | kOsAppend | kOsNoFollow | (create ? kOsCreate : 0u);
  if (const int error = OsOpen(path, flags, fd, 0666); error != 0) {
    reason = error == ELOOP ? "it is a symbolic link" : Reason(error);
    return -1;
  }
  OsFileInfo info;
  if (OsInfoOfFile(fd, info) != 0 || !info.regular) {
    reason = "it is not a plain file";
    OsClose(fd);
    return -1;
  }
  for (int attempt = 0;; ++attempt) {
    const int error = OsTryLock(fd, OsLockKind::kExclusive);
    if (error == 0)
      return fd;
    if (error != EWOULDBLOCK && error != EINTR) {
      reason = Reason(error);
      break;
    }
    if (attempt == kLogLockTries) {
      reason = "another program has held it locked for more than two seconds";
      break;
    }
    std::this_thread::sleep_for(kLogLockPause);
  }
  OsClose(fd);
  return -1;
}

long long LogFileSize(int fd) {
  OsFileInfo info;
  return OsInfoOfFile(fd, info) == 0 ? static_cast<long long>(info.size) : -1;
}

bool AppendToLogFile(int fd, std::string_view bytes, std::string& reason) {
  while (!bytes.empty()) {
    const long long put = OsWrite(fd, bytes.data(), bytes.size());
    if (put < 0 && OsLastError() == EINTR)
      continue;
    if (put <= 0) {
      reason = put < 0 ? Reason(OsLastError()) : "nothing could be written";
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

bool SyncLogFile(int fd, std::string& reason) {
  return Done(OsSync(fd), reason);
}

bool SyncLogFolder(const std::string& folder, std::string& reason) {
  return Done(OsSyncFolder(folder), reason);
}

bool CutLogFile(int fd, long long size, std::string& reason) {
  return Done(OsTruncate(fd, size), reason);
}

bool ReserveLogSpace(int fd, long long offset, long long size, std::string& reason) {
  return Done(OsReserve(fd, offset, size), reason);
}

bool ReadFileRange(const std::string& path, long long offset, std::size_t size,
                   std::string& bytes) {
  bytes.clear();
  int fd = -1;
  OsFileInfo info;
  bool read =
      OsOpen(path, kOsRead | kOsNoFollow, fd) == 0 && OsInfoOfFile(fd, info) == 0 && info.regular;
  bytes.resize(size);
  std::size_t done = 0;
  while (read && done < size) {
    const long long got =
        OsReadAt(fd, bytes.data() + done, size - done, offset + static_cast<long long>(done));
    if (got < 0 && OsLastError() == EINTR)
      continue;
    read = got >= 0;
    if (got <= 0)
      break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  OsClose(fd);
  return read;
}

bool CloseLogFile(int fd, std::string& reason) {
  return Done(OsClose(fd), reason);  // closing releases the lock
}

}  // namespace platform
