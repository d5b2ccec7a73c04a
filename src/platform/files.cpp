// Files of the working folder: lookups, whole-file replacement and the locked append.
//
// A StagedCopy (and so ReplaceFileWithCopy) keeps the target whole by this order:
//   1. the target is followed through symbolic links, so that a link stays a link;
//   2. the bytes go to a fresh, uniquely named temporary in the target's own folder (so the
//      rename is atomic), created O_EXCL | O_NOFOLLOW and locked while it is written;
//   3. the temporary is flushed to the disk (fsync), each step checked;
//   4. only then is it renamed over the target; before this step the target is untouched;
//   5. on any failure before the rename, the temporary is removed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <utility>

#include "platform.h"

namespace platform {
namespace {

// Closes a descriptor when it goes out of scope, unless released.
class FileDescriptor {
 public:
  // Takes ownership of `fd`. A negative value is accepted, so the result of an open can be wrapped
  // directly and checked with valid() afterwards.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  // The source is set to -1 so that only one of the two objects closes the descriptor.
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports whether the close succeeded (a late write error shows here).
  bool Close() {
    // The member is cleared before the close, so the destructor cannot close the same number a
    // second time, when it may already belong to another open file.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// A write may take fewer bytes than asked, so the loop advances past what was taken until nothing
// is left. An interrupted call is repeated; a size of zero succeeds without writing.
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

// Changes A to Z only, whatever the locale, so bytes outside ASCII have to match exactly.
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

// Uses lstat, so a symbolic link counts as existing even when its target is missing.
bool Exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// One component: the exact name when present, else the lowest-sorting name that differs only
// in case, else none.
bool FindComponent(const std::string& folder, const std::string& name, std::string& found) {
  // An empty folder stands for the root: appending "/" and a name to it gives a valid path, but
  // opendir needs "/" spelled out.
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
    // readdir returns names in no set order, so the smallest match is kept to make the answer
    // repeatable. With "Data" and "DATA" present, a search for "data" finds "DATA", as 'A' sorts
    // before 'a'.
    if (EqualIgnoringCase(candidate, name) && (!any || candidate < found)) {
      found = candidate;
      any = true;
    }
  }
  ::closedir(directory);
  return any;
}

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".", so the result can always be opened
// as a folder.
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

// CreateUniqueFile's callers build temporary names with this mark and CopyTemporaryTarget
// recognises them by it, so both sides must keep using the same text.
constexpr const char* kCopyMark = ".copy-";
// Must equal the number of X's that end each pattern given to CreateUniqueFile.
constexpr std::size_t kRandomLength = 6;
// Bounds FollowLinks, so that links pointing at each other cannot keep it looping.
constexpr int kMostLinksFollowed = 16;

// Copies every byte of `from` into the open temporary and makes it durable; `to` is the file the
// temporary will replace, whose permissions it takes when it exists.
bool CopyInto(const std::string& from, int temporary, const std::string& to) {
  // O_NONBLOCK keeps the open from hanging on a named pipe; the S_ISREG check below then turns
  // away whatever is not a regular file.
  FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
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
    if (!WriteAll(temporary, buffer, static_cast<std::size_t>(got))) {
      return false;
    }
  }
  struct stat targetStatus {};
  // The mask drops the file type and keeps the permission bits: a st_mode of 0100644 becomes 0644.
  // Until the fchmod below, the temporary keeps the 0600 it was created with.
  const mode_t mode =
      (::stat(to.c_str(), &targetStatus) == 0 ? targetStatus.st_mode : sourceStatus.st_mode) &
      07777;
  return ::fchmod(temporary, mode) == 0 && ::fsync(temporary) == 0;
}

// A rename or removal is a change to the folder, so the folder itself is flushed, after that
// change, to make it last through a crash. Failure is not reported.
void SyncFolderOf(const std::string& path) {
  FileDescriptor folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) {
    ::fsync(folder.get());
  }
}

// Without `wait`, a lock held elsewhere gives false at once. The lock goes with the open file, so
// closing the descriptor, or the end of the process, releases it.
bool LockExclusively(int fd, bool wait) {
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (locked != 0 && errno == EINTR);
  return locked == 0;
}

}  // namespace

// Doubles the buffer for as long as getcwd finds it too small. The closing slash is dropped, so
// the root comes back as an empty string, ready for "/name" to be appended; any other getcwd
// failure also gives an empty string.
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

namespace {
std::string startFolder;  // written once, by the first RememberStartFolder
bool startFolderKnown = false;
}  // namespace

// Only the first call has an effect, so a later change of working folder does not alter what
// StartFolder returns. Before that call StartFolder returns an empty string.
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
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) == nullptr && errno == ENOENT;
}

// Resolves `name` one component at a time, each looked up in the folder found so far. With
// "/w/data" on disk and no "x.txt" in it, "/w" and "Data/X.txt" give "/w/data/X.txt".
std::string FindIgnoringCase(const std::string& folder, const std::string& name) {
  std::string path = folder;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t slash = std::min(name.find('/', start), name.size());
    const std::string component = name.substr(start, slash - start);
    std::string found;
    if (!FindComponent(path, component, found)) {
      // From the first component not found, the rest is kept as the caller spelled it, so the
      // result can still name a file to create.
      return path + "/" + name.substr(start);
    }
    path += "/" + found;
    start = slash + 1;
  }
  return path;
}

// Looks at the entry itself: a symbolic link is Other even when it leads to a regular file,
// whereas FileExists follows it.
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

bool EntryExists(const std::string& path) {
  return Exists(path);
}

bool DirectoryExists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Tests with the effective user's rights. Other failures, such as a missing file, do not count as
// write protection.
bool IsWriteProtected(const std::string& path) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0)
    return false;
  return errno == EACCES || errno == EROFS || errno == EPERM;
}

// Returns the first path that is not a link, which may not exist yet when a link dangles. If the
// link limit is reached, the path arrived at so far is returned.
std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int step = 0; step < kMostLinksFollowed; ++step) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      return current;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    // A result that fills the whole buffer may have been cut short, so it is not used.
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
      return current;
    }
    target.resize(static_cast<std::size_t>(length));
    // A relative target counts from the link's own folder: "/w/a" pointing to "../b" becomes
    // "/w/../b".
    current = target.front() == '/' ? target : FolderOf(current) + "/" + target;
  }
  return current;
}

// `pattern` must end in six X's. It is overwritten with the chosen name only on success; the
// caller owns the returned descriptor.
int CreateUniqueFile(std::string& pattern) {
  constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  if (pattern.size() < kRandomLength ||
      pattern.compare(pattern.size() - kRandomLength, kRandomLength, "XXXXXX") != 0) {
    return -1;
  }
  static std::mt19937_64 random{std::random_device{}()};
  // The array has 62 letters and a closing zero, so 63 - 2 = 61 is the last index that may be
  // picked.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = pattern;
    for (std::size_t i = name.size() - kRandomLength; i < name.size(); ++i) {
      name[i] = kLetters[pick(random)];
    }
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      pattern = name;
      return fd;
    }
    // Only a name already taken is worth another try; any other error would meet the next name
    // too.
    if (errno != EEXIST) {
      return -1;
    }
  }
  return -1;
}

// Recovers the target's name from a temporary's, or returns an empty string if the form does not
// fit. In ".notes.txt.copy-a1B2c3" the mark is at 10 and 10 + 6 + 6 is the full length of 22, so
// the result is "notes.txt". Searching from the end allows a target whose own name contains the
// mark.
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

// Failure leaves fd_ at -1, which makes Commit return false and Discard do nothing.
StagedCopy::StagedCopy(const std::string& from, const std::string& to) : target_(FollowLinks(to)) {
  temporary_ = FolderOf(target_) + "/." + BaseNameOf(target_) + kCopyMark + "XXXXXX";
  fd_ = CreateUniqueFile(temporary_);
  if (fd_ < 0) {
    temporary_.clear();
    return;
  }
  // The lock is taken before the first byte is copied, so that OpenAbandoned in another process
  // does not take a copy in progress for a leftover.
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
    // The temporary held so far is removed first, or it would stay behind in its folder. The
    // self-check above keeps this from deleting the very copy being assigned.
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

// Harmless to repeat, since fd_ guards it. The name is removed while the lock is still held.
void StagedCopy::Discard() {
  if (fd_ >= 0) {
    ::unlink(temporary_.c_str());
    ::close(fd_);
    fd_ = -1;
  }
}

// Works once: afterwards fd_ is -1 and the destructor has nothing left to remove. A failed close
// gives false even though the target has been replaced by then.
bool StagedCopy::Commit() {
  if (fd_ < 0) {
    return false;
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    Discard();
    return false;
  }
  const bool closed = ::close(fd_) == 0;  // the bytes are synced already; this drops the lock
  fd_ = -1;
  SyncFolderOf(target_);
  return closed;
}

bool ReplaceFileWithCopy(const std::string& from, const std::string& to) {
  StagedCopy copy(from, to);
  return copy.ok() && copy.Commit();
}

// Follows the order of a StagedCopy, but does not follow links: a link at `path` is itself
// replaced by a regular file. The mode becomes 0644 whatever the earlier file had.
bool ReplaceFileWithBytes(const std::string& path, const std::string& bytes) {
  std::string temporary = FolderOf(path) + "/." + BaseNameOf(path) + kCopyMark + "XXXXXX";
  FileDescriptor file(CreateUniqueFile(temporary));
  if (!file.valid()) {
    return false;
  }
  const bool written = LockExclusively(file.get(), true) &&
                       WriteAll(file.get(), bytes.data(), bytes.size()) &&
                       ::fchmod(file.get(), 0644) == 0 && ::fsync(file.get()) == 0;
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  SyncFolderOf(path);
  return file.Close();
}

bool RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return false;
  }
  SyncFolderOf(to);
  return true;
}

// A file that is already missing counts as removed.
bool RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return false;
  }
  SyncFolderOf(path);
  return true;
}

// Creates the last component only. Trying mkdir first and then checking also gives success when
// the folder already exists or another process has just made it.
bool MakeFolder(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0 || DirectoryExists(path);
}

// Names are sorted by byte value, as readdir has no set order. A folder that cannot be opened
// gives the same empty list as an empty one.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* directory = ::opendir(folder.empty() ? "/" : folder.c_str());
  if (directory == nullptr) {
    return names;
  }
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  ::closedir(directory);
  std::sort(names.begin(), names.end());
  return names;
}

namespace {
// Opens a regular file (never through a link) and takes its lock without waiting: only a file
// no live process holds comes back valid.
FileDescriptor OpenAbandoned(const std::string& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (file.valid() && (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
                       !LockExclusively(file.get(), false))) {
    // Returning here also closes `file`, which drops the descriptor of an entry that was refused.
    return FileDescriptor(-1);
  }
  return file;
}
}  // namespace

bool RemoveAbandonedFile(const std::string& path) {
  // The lock stays held through this local until the function returns, so it covers the unlink.
  const FileDescriptor file = OpenAbandoned(path);
  return file.valid() && ::unlink(path.c_str()) == 0;
}

bool RenameAbandonedFile(const std::string& from, const std::string& to) {
  const FileDescriptor file = OpenAbandoned(from);
  return file.valid() && RenameFile(from, to);
}

// O_APPEND puts each write at the current end, and the lock keeps the pieces of one append
// together among callers that use it. It waits for its turn.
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
  // Close stands first so that it runs even when the write failed.
  return file.Close() && written;  // closing releases the lock
}

// An empty result can mean an empty file, a missing one, a link, something other than a regular
// file, or a read error, which discards what was read before it.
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
