// Files of the working folder: lookups, whole-file replacement and the locked append.
//
// ReplaceFileWithCopy keeps the target whole by this order:
//   1. the bytes go to a fresh temporary file in the target's own folder (so rename is atomic);
//   2. the temporary is flushed to the disk (fsync) and closed, each step checked;
//   3. only then is it renamed over the target; before this step the target is untouched;
//   4. on any failure before the rename, the temporary is removed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform.h"

namespace platform {
namespace {

// Closes a descriptor when it goes out of scope, unless released.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports whether the close succeeded (a late write error shows here).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Reads up to `size` bytes, fewer only at the end of the file; -1 on a read error.
ssize_t ReadUpTo(int fd, char* buffer, std::size_t size) {
  std::size_t total = 0;
  while (total < size) {
    const ssize_t got = ::read(fd, buffer + total, size - total);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return -1;
    }
    if (got == 0) {
      break;
    }
    total += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(total);
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

bool Exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// One component: the exact name when present, else the lowest-sorting name that differs only
// in case, else none.
bool FindComponent(const std::string& folder, const std::string& name, std::string& found) {
  const std::string searched = folder.empty() ? "/" : folder;
  if (Exists(folder + "/" + name)) {
    found = name;
    return true;
  }
  DIR* directory = ::opendir(searched.c_str());
  if (directory == nullptr) {
    return false;
  }
  bool any = false;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string candidate = entry->d_name;
    if (EqualIgnoringCase(candidate, name) && (!any || candidate < found)) {
      found = candidate;
      any = true;
    }
  }
  ::closedir(directory);
  return any;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Copies every byte of `from` into the open temporary and makes it durable.
bool CopyInto(const std::string& from, FileDescriptor& temporary, const std::string& to) {
  // O_NONBLOCK: a FIFO or a device in the source's place is refused below instead of waited on.
  FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat sourceStatus {};
  if (!source.valid() || ::fstat(source.get(), &sourceStatus) != 0 ||
      !S_ISREG(sourceStatus.st_mode)) {
    return false;
  }
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ReadUpTo(source.get(), buffer, sizeof buffer);
    if (got < 0) {
      return false;
    }
    if (got == 0) {
      break;
    }
    if (!WriteAll(temporary.get(), buffer, static_cast<std::size_t>(got))) {
      return false;
    }
  }
  // The replaced file keeps its own permissions; a new one takes the source's, as a copy would.
  struct stat targetStatus {};
  const mode_t mode =
      (::stat(to.c_str(), &targetStatus) == 0 ? targetStatus.st_mode : sourceStatus.st_mode) &
      07777;
  return ::fchmod(temporary.get(), mode) == 0 && ::fsync(temporary.get()) == 0 && temporary.Close();
}

}  // namespace

std::string CurrentDirectory() {
  std::string buffer(PATH_MAX, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      return std::string();
    }
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  if (!buffer.empty() && buffer.back() == '/') {
    buffer.pop_back();
  }
  return buffer;
}

std::string FindIgnoringCase(const std::string& folder, const std::string& name) {
  std::string path = folder;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t slash = std::min(name.find('/', start), name.size());
    const std::string component = name.substr(start, slash - start);
    std::string found;
    if (!FindComponent(path, component, found)) {
      return path + "/" + name.substr(start);
    }
    path += "/" + found;
    start = slash + 1;
  }
  return path;
}

EntryKind KindOfEntry(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    return EntryKind::Missing;
  }
  return S_ISREG(status.st_mode) ? EntryKind::PlainFile : EntryKind::Other;
}

bool FileExists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool ReplaceFileWithCopy(const std::string& from, const std::string& to) {
  std::string temporaryName = FolderOf(to) + "/." + BaseNameOf(to) + ".copy-XXXXXX";
  FileDescriptor temporary(::mkostemp(temporaryName.data(), O_CLOEXEC));
  if (!temporary.valid()) {
    return false;
  }
  if (!CopyInto(from, temporary, to) || ::rename(temporaryName.c_str(), to.c_str()) != 0) {
    ::unlink(temporaryName.c_str());
    return false;
  }
  // Makes the rename itself durable; the copy is already complete either way.
  FileDescriptor folder(::open(FolderOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) {
    ::fsync(folder.get());
  }
  return true;
}

bool AppendLocked(const std::string& path, const std::string& bytes) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (!file.valid()) {
    return false;
  }
  int locked;
  do {
    locked = ::flock(file.get(), LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    return false;
  }
  const bool written = WriteAll(file.get(), bytes.data(), bytes.size());
  return file.Close() && written;  // closing releases the lock
}

std::string ReadFilePrefix(const std::string& path, std::size_t maxBytes) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  struct stat status {};
  if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::string();
  }
  std::string bytes;
  char buffer[64 * 1024];
  while (bytes.size() < maxBytes) {
    const ssize_t got =
        ReadUpTo(file.get(), buffer, std::min(sizeof buffer, maxBytes - bytes.size()));
    if (got < 0) {
      return std::string();
    }
    if (got == 0) {
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

}  // namespace platform
