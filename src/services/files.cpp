// Files of the working folder: lookups, whole-file replacement and the locked append.
//
// A StagedCopy (and so ReplaceFileWithCopy) keeps the target whole by this order:
//   1. the target is followed through symbolic links, so that a link stays a link;
//   2. the bytes go to a fresh, uniquely named temporary in the target's own folder (so the
//      rename is atomic), created exclusively, never through a link, and locked while written;
//   3. the temporary is flushed to the disk, each step checked;
//   4. only then is it renamed over the target; before this step the target is untouched;
//   5. on any failure before the rename, the temporary is removed.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include "os.h"
#include "services.h"

namespace platform {
namespace {

// Closes a descriptor when it goes out of scope, unless released.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { OsClose(fd_); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports whether the close succeeded (a late write error shows here).
  bool Close() { return OsClose(fd_) == 0; }

 private:
  int fd_;
};

// Writes every byte at OFFSET onwards.
bool WriteAll(int fd, const char* bytes, std::size_t size, std::int64_t offset = 0) {
  while (size > 0) {
    const long long written = OsWriteAt(fd, bytes, size, offset);
    if (written < 0) {
      if (OsLastError() == EINTR) {
        continue;
      }
      return false;
    }
    bytes += written;
    offset += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Reads up to `size` bytes from OFFSET, fewer only at the end of the file; -1 on a read error.
long long ReadUpTo(int fd, char* buffer, std::size_t size, std::int64_t offset) {
  std::size_t total = 0;
  while (total < size) {
    const long long got = OsReadAt(fd, buffer + total, size - total, offset + std::int64_t(total));
    if (got < 0) {
      if (OsLastError() == EINTR) {
        continue;
      }
      return -1;
    }
    if (got == 0) {
      break;
    }
    total += static_cast<std::size_t>(got);
  }
  return static_cast<long long>(total);
}

bool IsEntry(const std::string& path, bool followLinks, OsFileInfo& info) {
  return OsInfoOfPath(path, followLinks, info) == 0 && info.exists;
}

// Opens a file for reading without waiting on it; -1 unless it is a regular file.
int OpenRegularForReading(const std::string& path, unsigned flags) {
  int fd = -1;
  OsFileInfo info;
  if (OsOpen(path, kOsRead | flags, fd) != 0 || OsInfoOfFile(fd, info) != 0 || !info.regular)
    OsClose(fd);
  return fd;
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
  OsFileInfo info;
  return IsEntry(path, false, info);
}

// One component: the exact name when present, else the lowest-sorting name that differs only
// in case, else none.
bool FindComponent(const std::string& folder, const std::string& name, std::string& found) {
  const std::string searched = folder.empty() ? "/" : folder;
  if (Exists(folder + "/" + name)) {
    found = name;
    return true;
  }
  std::vector<std::string> names;
  if (OsListFolder(searched, names) != 0) {
    return false;
  }
  bool any = false;
  for (const std::string& candidate : names) {
    if (EqualIgnoringCase(candidate, name) && (!any || candidate < found)) {
      found = candidate;
      any = true;
    }
  }
  return any;
}

// Where the last separator of PATH stands (Windows: '\\' too), npos when there is none.
std::size_t LastSeparator(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (OsIsSeparator(path[i - 1]))
      return i - 1;
  return std::string::npos;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const std::size_t slash = LastSeparator(path);
  const std::size_t root = OsRootLength(path);
  if (slash == std::string::npos || slash < root) {
    return root > 0 ? path.substr(0, root) : ".";
  }
  return slash + 1 == root ? path.substr(0, root) : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const std::size_t slash = LastSeparator(path);
  const std::size_t root = OsRootLength(path);
  if (slash == std::string::npos || slash < root)
    return path.substr(root);
  return path.substr(slash + 1);
}

namespace {
constexpr const char* kCopyMark = ".copy-";
constexpr std::size_t kRandomLength = 6;
constexpr int kMostLinksFollowed = 16;

// Copies every byte of `from` into the open temporary and makes it durable; `to` is the file the
// temporary will replace, whose permissions it takes when it exists.
bool CopyInto(const std::string& from, int temporary, const std::string& to) {
  FileDescriptor source(OpenRegularForReading(from, 0));
  if (!source.valid()) {
    return false;
  }
  char buffer[64 * 1024];
  std::int64_t offset = 0;
  for (;;) {
    const long long got = ReadUpTo(source.get(), buffer, sizeof buffer, offset);
    if (got < 0) {
      return false;
    }
    if (got == 0) {
      break;
    }
    if (!WriteAll(temporary, buffer, static_cast<std::size_t>(got), offset)) {
      return false;
    }
    offset += got;
  }
  OsFileInfo target;
  return OsCopyMode(temporary, IsEntry(to, true, target) ? to : from) == 0 &&
         OsSync(temporary) == 0;
}

void SyncFolderOf(const std::string& path) {
  OsSyncFolder(FolderOf(path));
}

bool LockExclusively(int fd, bool wait) {
  int error;
  do {
    error = wait ? OsLock(fd, OsLockKind::kExclusive) : OsTryLock(fd, OsLockKind::kExclusive);
  } while (error == EINTR);
  return error == 0;
}

}  // namespace

std::string CurrentDirectory() {
  std::string folder;
  if (OsCurrentFolder(folder) != 0) {
    return std::string();
  }
  if (folder.size() > OsRootLength(folder) && OsIsSeparator(folder.back())) {
    folder.pop_back();
  } else if (folder == "/") {
    folder.clear();  // the root: paths are built as folder + "/" + name
  }
  return folder;
}

namespace {
std::string startFolder;  // written once, by the first RememberStartFolder
bool startFolderKnown = false;
}  // namespace

void RememberStartFolder() {
  if (!startFolderKnown) {
    startFolder = CurrentDirectory();
    startFolderKnown = true;
  }
}

const std::string& StartFolder() {
  return startFolder;
}

bool WorkingFolderIsGone() {
  std::string folder;
  return OsCurrentFolder(folder) == ENOENT;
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
  OsFileInfo info;
  if (!IsEntry(path, false, info)) {
    return EntryKind::Missing;
  }
  return info.regular ? EntryKind::PlainFile : EntryKind::Other;
}

bool FileExists(const std::string& path) {
  OsFileInfo info;
  return IsEntry(path, true, info) && info.regular;
}

bool EntryExists(const std::string& path) {
  return Exists(path);
}

bool DirectoryExists(const std::string& path) {
  OsFileInfo info;
  return IsEntry(path, true, info) && info.folder;
}

bool IsWriteProtected(const std::string& path) {
  const int error = OsMayWrite(path);
  return error == EACCES || error == EROFS || error == EPERM;
}

std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int step = 0; step < kMostLinksFollowed; ++step) {
    OsFileInfo info;
    std::string target;
    if (!IsEntry(current, false, info) || !info.link || OsReadLink(current, target) != 0 ||
        target.empty()) {
      return current;
    }
    current = OsRootLength(target) > 0 ? target : FolderOf(current) + "/" + target;
  }
  return current;
}

int CreateUniqueFile(std::string& pattern) {
  constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  if (pattern.size() < kRandomLength ||
      pattern.compare(pattern.size() - kRandomLength, kRandomLength, "XXXXXX") != 0) {
    return -1;
  }
  static std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = pattern;
    for (std::size_t i = name.size() - kRandomLength; i < name.size(); ++i) {
      name[i] = kLetters[pick(random)];
    }
    int fd = -1;
    const int error = OsOpen(name, kOsRead | kOsWrite | kOsCreateExclusive | kOsNoFollow, fd, 0600);
    if (error == 0) {
      pattern = name;
      return fd;
    }
    if (error != EEXIST) {
      return -1;
    }
  }
  return -1;
}

std::string CopyTemporaryTarget(const std::string& entryName) {
  const std::size_t mark = entryName.rfind(kCopyMark);
  const std::size_t markLength = std::strlen(kCopyMark);
  if (entryName.size() < 2 || entryName[0] != '.' || mark == std::string::npos || mark < 2 ||
      entryName.size() != mark + markLength + kRandomLength) {
    return std::string();
  }
  const bool random =
      std::all_of(entryName.begin() + static_cast<long>(mark + markLength), entryName.end(),
                  [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
  return random ? entryName.substr(1, mark - 1) : std::string();
}

StagedCopy::StagedCopy(const std::string& from, const std::string& to) : target_(FollowLinks(to)) {
  temporary_ = FolderOf(target_) + "/." + BaseNameOf(target_) + kCopyMark + "XXXXXX";
  fd_ = CreateUniqueFile(temporary_);
  if (fd_ < 0) {
    temporary_.clear();
    return;
  }
  if (!LockExclusively(fd_, true) || !CopyInto(from, fd_, target_)) {
    Discard();
  }
}

StagedCopy::StagedCopy(StagedCopy&& other) noexcept
    : fd_(other.fd_), temporary_(std::move(other.temporary_)), target_(std::move(other.target_)) {
  other.fd_ = -1;
}

StagedCopy& StagedCopy::operator=(StagedCopy&& other) noexcept {
  if (this != &other) {
    Discard();
    fd_ = other.fd_;
    temporary_ = std::move(other.temporary_);
    target_ = std::move(other.target_);
    other.fd_ = -1;
  }
  return *this;
}

StagedCopy::~StagedCopy() {
  Discard();
}

void StagedCopy::Discard() {
  if (fd_ >= 0) {
    OsRemove(temporary_);
    OsClose(fd_);
  }
}

bool StagedCopy::Commit() {
  if (fd_ < 0) {
    return false;
  }
  if (OsReplace(temporary_, target_) != 0) {
    Discard();
    return false;
  }
  const bool closed = OsClose(fd_) == 0;  // the bytes are synced already; this drops the lock
  SyncFolderOf(target_);
  return closed;
}

bool ReplaceFileWithCopy(const std::string& from, const std::string& to) {
  StagedCopy copy(from, to);
  return copy.ok() && copy.Commit();
}

bool ReplaceFileWithBytes(const std::string& path, const std::string& bytes) {
  std::string temporary = FolderOf(path) + "/." + BaseNameOf(path) + kCopyMark + "XXXXXX";
  FileDescriptor file(CreateUniqueFile(temporary));
  if (!file.valid()) {
    return false;
  }
  const bool written = LockExclusively(file.get(), true) &&
                       WriteAll(file.get(), bytes.data(), bytes.size()) &&
                       OsSetMode(file.get(), 0644) == 0 && OsSync(file.get()) == 0;
  if (!written || OsReplace(temporary, path) != 0) {
    OsRemove(temporary);
    return false;
  }
  SyncFolderOf(path);
  return file.Close();
}

bool RenameFile(const std::string& from, const std::string& to) {
  if (OsReplace(from, to) != 0) {
    return false;
  }
  SyncFolderOf(to);
  return true;
}

bool RemoveFile(const std::string& path) {
  if (const int error = OsRemove(path); error != 0 && error != ENOENT) {
    return false;
  }
  SyncFolderOf(path);
  return true;
}

bool MakeFolder(const std::string& path) {
  return OsMakeFolder(path) == 0 || DirectoryExists(path);
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (OsListFolder(folder.empty() ? "/" : folder, names) != 0) {
    names.clear();
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {
// Opens a regular file (never through a link) and takes its lock without waiting: only a file
// no live process holds comes back valid.
FileDescriptor OpenAbandoned(const std::string& path) {
  FileDescriptor file(OpenRegularForReading(path, kOsNoFollow));
  if (file.valid() && !LockExclusively(file.get(), false)) {
    return FileDescriptor(-1);
  }
  return file;
}
}  // namespace

bool RemoveAbandonedFile(const std::string& path) {
  const FileDescriptor file = OpenAbandoned(path);
  return file.valid() && OsRemove(path) == 0;
}

bool RenameAbandonedFile(const std::string& from, const std::string& to) {
  const FileDescriptor file = OpenAbandoned(from);
  return file.valid() && RenameFile(from, to);
}

bool AppendLocked(const std::string& path, const std::string& bytes) {
  int fd = -1;
  if (OsOpen(path, kOsWrite | kOsAppend | kOsCreate, fd, 0666) != 0) {
    return false;
  }
  FileDescriptor file(fd);
  if (!LockExclusively(file.get(), true)) {
    return false;
  }
  bool written = true;
  for (std::size_t done = 0; written && done < bytes.size();) {
    const long long wrote = OsWrite(file.get(), bytes.data() + done, bytes.size() - done);
    written = wrote > 0 || (wrote < 0 && OsLastError() == EINTR);
    done += wrote > 0 ? std::size_t(wrote) : 0;
  }
  return file.Close() && written;  // closing releases the lock
}

std::string ReadFilePrefix(const std::string& path, std::size_t maxBytes) {
  FileDescriptor file(OpenRegularForReading(path, kOsNoFollow));
  if (!file.valid()) {
    return std::string();
  }
  std::string bytes;
  char buffer[64 * 1024];
  while (bytes.size() < maxBytes) {
    const long long got =
        ReadUpTo(file.get(), buffer, std::min(sizeof buffer, maxBytes - bytes.size()),
                 std::int64_t(bytes.size()));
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
