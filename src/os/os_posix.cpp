// The POSIX side of the operating-system calls (Linux, and the BSDs and macOS where they differ
// only in the calls guarded below).

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/random.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "os.h"

namespace {

// Wraps the POSIX calls behind the Os functions: those returning an int give 0 or an errno value,
// while reads and writes give a byte count, or a negative number with the errno kept in lastError.
// Opening, writing, syncing, truncating, replacing, removing and making folders are static
// functions that leave through kOsSystemFileCalls, so they can be swapped; the rest are called
// directly. lastError is per thread and a later success does not clear it, so OsLastError has to
// be asked on the same thread and only after a failed read or write.
thread_local int lastError = 0;

// Fits calls that answer 0 or -1. The wrapped call runs while the argument is evaluated, so errno
// is read before anything else can overwrite it.
int ErrnoOr0(int result) {
  return result == 0 ? 0 : errno;
}

// A short count passes through unchanged, so callers must compare it with the size they asked for.
long long Moved(ssize_t result) {
  if (result < 0)
    lastError = errno;
  return static_cast<long long>(result);
}

std::int64_t Nanoseconds(const struct timespec& time) {
  // Seconds are widened to 64 bits before multiplying, so a narrower time_t cannot overflow: 1 s
  // and 500'000'000 ns give 1'500'000'000.
  return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

void Describe(const struct stat& status, OsFileInfo& info) {
  info.exists = true;
  info.regular = S_ISREG(status.st_mode);
  info.folder = S_ISDIR(status.st_mode);
  // Can be true only for a status from lstat, because stat and fstat describe what a link leads
  // to.
  info.link = S_ISLNK(status.st_mode);
  // True when owner, group and others all lack the write bit: 0444 is read-only, 0644 is not. It
  // does not tell whether this process may write; OsMayWrite asks that.
  info.readOnly = (status.st_mode & 0222) == 0;
  info.device = std::uint64_t(status.st_dev);
  info.inode = std::uint64_t(status.st_ino);
  info.size = std::int64_t(status.st_size);
#if defined(__APPLE__)
  info.modifiedNs = Nanoseconds(status.st_mtimespec);
  info.changedNs = Nanoseconds(status.st_ctimespec);
#else
  info.modifiedNs = Nanoseconds(status.st_mtim);
  info.changedNs = Nanoseconds(status.st_ctim);
#endif
}

}  // namespace

static int SystemOpen(const std::string& path, unsigned flags, int& opened, unsigned mode) {
  int access = O_RDONLY;
  if ((flags & kOsRead) && (flags & kOsWrite))
    access = O_RDWR;
  else if (flags & kOsWrite)
    access = O_WRONLY;
  // O_CLOEXEC keeps the descriptor out of programs started later, and O_NOCTTY keeps an opened
  // terminal from becoming the controlling one.
  int options = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (flags & kOsCreate)
    options |= O_CREAT;
  // With O_EXCL an existing name, even a dangling link, fails with EEXIST, so success proves that
  // this call made the file.
  if (flags & kOsCreateExclusive)
    options |= O_CREAT | O_EXCL;
  // Concerns the last part of the path only; links in the folders before it are still followed.
  if (flags & kOsNoFollow)
    options |= O_NOFOLLOW;
  if (flags & kOsAppend)
    options |= O_APPEND;
  // The mode counts only when the file is created, and the process's umask is taken off it.
  const int fd = ::open(path.c_str(), access | options, static_cast<mode_t>(mode));
  if (fd < 0)
    return errno;
  // O_NONBLOCK only keeps a FIFO or a device from holding the open up; reads and writes of a
  // regular file never wait on it anyway, and it is cleared so that nothing else changes.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Set on success alone; after an error the caller's variable keeps its old value.
  opened = fd;
  return 0;
}

// The descriptor is forgotten before closing, so a second call does nothing. A failed close is not
// to be retried: the number may already belong to another file.
int OsClose(int& fd) {
  const int closing = fd;
  fd = -1;
  return closing == -1 ? 0 : ErrnoOr0(::close(closing));
}

// Leaves the file position alone, so threads can share a descriptor. A count of 0 means the end of
// the file.
long long OsReadAt(int fd, void* data, std::size_t size, std::int64_t offset) {
  return Moved(::pread(fd, data, size, static_cast<off_t>(offset)));
}

// On Linux a descriptor opened with kOsAppend appends here too, whatever the offset says.
static long long SystemWriteAt(int fd, const void* data, std::size_t size, std::int64_t offset) {
  return Moved(::pwrite(fd, data, size, static_cast<off_t>(offset)));
}

static long long SystemWrite(int fd, const void* data, std::size_t size) {
  return Moved(::write(fd, data, size));
}

int OsLastError() {
  return lastError;
}

static int SystemSync(int fd) {
  return ErrnoOr0(::fsync(fd));
}

static int SystemSyncData(int fd) {
#if defined(__APPLE__)
  return ErrnoOr0(::fsync(fd));  // no fdatasync there
#else
  // Flushes the data and the metadata needed to read it back, such as a new size, but may leave
  // out timestamps.
  return ErrnoOr0(::fdatasync(fd));
#endif
}

// Asks for dirty pages from offset 0 to the end of the file (length 0) to start going to disk. It
// promises no durability, so a sync is still needed.
void OsStartWriteback(int fd) {
#if defined(__linux__)
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
}

int OsReserve(int fd, std::int64_t offset, std::int64_t size) {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
  // Blocks are reserved without changing the reported size. Size 0 is skipped because fallocate
  // rejects it, and a file system that cannot reserve counts as success, so 0 does not prove that
  // space was set aside.
  if (size > 0 &&
      ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(size)) !=
          0 &&
      errno != EOPNOTSUPP && errno != ENOSYS)
    return errno;
#else
  (void)fd, (void)offset, (void)size;
#endif
  return 0;
}

// Also grows a file; the added range reads as zeros.
static int SystemTruncate(int fd, std::int64_t size) {
  return ErrnoOr0(::ftruncate(fd, static_cast<off_t>(size)));
}

int OsCopyMode(int fd, const std::string& source) {
  struct stat status {};
  if (::stat(source.c_str(), &status) != 0)
    return errno;
  // Keeps the permission bits with setuid, setgid and sticky and drops the file type: 0100644
  // becomes 0644. Unlike the mode at creation, fchmod ignores the umask.
  return ErrnoOr0(::fchmod(fd, status.st_mode & 07777));
}

int OsSetMode(int fd, unsigned mode) {
  return ErrnoOr0(::fchmod(fd, static_cast<mode_t>(mode)));
}

int OsInfoOfFile(int fd, OsFileInfo& info) {
  info = {};
  struct stat status {};
  if (::fstat(fd, &status) != 0)
    return errno;
  Describe(status, info);
  return 0;
}

int OsInfoOfPath(const std::string& path, bool followLinks, OsFileInfo& info) {
  info = {};
  struct stat status {};
  const int result = followLinks ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
  // A missing path, or one that runs through something that is not a folder, is an answer and not
  // an error: 0 with info left as reset.
  if (result != 0)
    return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
  Describe(status, info);
  return 0;
}

std::int64_t OsFileTimeTickNs() {
  return 1;
}

int OsSetModified(int fd, std::int64_t modifiedNs) {
  // UTIME_OMIT leaves the access time as it is. The rest splits into seconds and nanoseconds:
  // 1'500'000'000 becomes 1 and 500'000'000.
  const struct timespec times[2] = {{0, UTIME_OMIT},
                                    {static_cast<time_t>(modifiedNs / 1'000'000'000),
                                     static_cast<long>(modifiedNs % 1'000'000'000)}};
  return ErrnoOr0(::futimens(fd, times));
}

// An existing target is replaced in one step, so others see the old file or the new one. Both
// names must be on the same file system.
static int SystemReplace(const std::string& from, const std::string& to) {
  return ErrnoOr0(::rename(from.c_str(), to.c_str()));
}

static int SystemRemove(const std::string& path) {
  return ErrnoOr0(::unlink(path.c_str()));
}

// The parent must exist, and an existing name gives EEXIST.
static int SystemMakeFolder(const std::string& path) {
  return ErrnoOr0(::mkdir(path.c_str(), 0755));
}

int OsOpenFolder(const std::string& folder, int& opened) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  opened = fd;
  return 0;
}

// Creations, renames and removals are entries of the folder, so making them last a crash takes a
// sync of the folder besides that of the file.
static int SystemSyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  // The error is taken before close, which could overwrite errno.
  const int error = ErrnoOr0(::fsync(fd));
  ::close(fd);
  return error;
}

// Names come in the order the system gives them, unsorted and without the folder's path.
int OsListFolder(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  DIR* directory = ::opendir(folder.empty() ? "." : folder.c_str());
  if (directory == nullptr)
    return errno;
  while (const dirent* entry = ::readdir(directory)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  ::closedir(directory);
  return 0;
}

int OsReadLink(const std::string& path, std::string& target) {
  std::string buffer(4096, '\0');
  const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
  if (length < 0)
    return errno;
  // readlink cuts a long target silently and adds no terminator, so a completely filled buffer may
  // hold only part of it and is refused.
  if (std::size_t(length) == buffer.size())
    return ENAMETOOLONG;
  target.assign(buffer.data(), std::size_t(length));
  return 0;
}

int OsCurrentFolder(std::string& folder) {
  std::string buffer(4096, '\0');
  // ERANGE means the buffer is too small, so it doubles from 4096 to 8192 and on; other errors end
  // the loop.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE)
      return errno;
    buffer.resize(buffer.size() * 2);
  }
  // Copies up to the terminator, dropping the unused rest of the buffer.
  folder = buffer.c_str();
  return 0;
}

// AT_EACCESS checks with the effective user, as an open would, and not with the real one.
int OsMayWrite(const std::string& path) {
  return ErrnoOr0(::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS));
}

int OsMakeUniqueFolder(const std::string& prefix, std::string& folder) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "XXXXXX";
  // mkdtemp overwrites the six X's in place and creates the folder for its owner alone, so the
  // pattern holds the final name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr)
    return errno;
  folder = pattern;
  return 0;
}

bool OsIsSeparator(char c) {
  return c == '/';
}

std::size_t OsRootLength(const std::string& path) {
  return !path.empty() && path[0] == '/' ? 1 : 0;
}

// The lock belongs to the open file, not the process: two separate opens of one file conflict even
// within a process. EWOULDBLOCK means that another holder is in the way.
int OsTryLock(int fd, OsLockKind kind) {
  const int operation = kind == OsLockKind::kShared ? LOCK_SH : LOCK_EX;
  if (::flock(fd, operation | LOCK_NB) == 0)
    return 0;
  return errno == EWOULDBLOCK ? EWOULDBLOCK : errno;
}

int OsLock(int fd, OsLockKind kind) {
  const int operation = kind == OsLockKind::kShared ? LOCK_SH : LOCK_EX;
  // A signal can interrupt the wait, which then starts again.
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR)
      return errno;
  }
  return 0;
}

int OsUnlock(int fd) {
  return ErrnoOr0(::flock(fd, LOCK_UN));
}

int OsMapReadOnly(int fd, std::size_t size, std::size_t room, OsMapping& mapping) {
  mapping = {};
  const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
  // With room above size the mapping reaches past the end of the file, so that later growth can
  // show without mapping again. Pages wholly past the current end must not be touched.
  const std::size_t wanted = room > size ? room : size;
  if (wanted == 0)
    return 0;
  // Keeps the rounding below from wrapping around.
  if (wanted > SIZE_MAX - page)
    return ENOMEM;
  // Rounds up to whole pages: with pages of 4096, 5000 bytes become 8192. OsUnmap needs this
  // length, so mapping.size is not the file's size.
  const std::size_t length = (wanted + page - 1) / page * page;
  void* base = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED)
    return errno;
  mapping.data = static_cast<const char*>(base);
  mapping.size = length;
  return 0;
}

// The reset makes a second call harmless.
void OsUnmap(OsMapping& mapping) {
  if (mapping.data != nullptr)
    ::munmap(const_cast<char*>(mapping.data), mapping.size);
  mapping = {};
}

void OsAdviseSequential(const OsMapping& mapping) {
  if (mapping.data != nullptr)
    ::madvise(const_cast<char*>(mapping.data), mapping.size, MADV_SEQUENTIAL);
}

std::tm OsLocalTime(std::time_t when) {
  std::tm parts{};
  ::localtime_r(&when, &parts);
  return parts;
}

bool OsRandomBytes(void* data, std::size_t size) {
#if defined(__linux__)
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    // May hand out fewer bytes than asked or be interrupted by a signal, hence the loop until all
    // are filled.
    const ssize_t got = ::getrandom(bytes, size, 0);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    bytes += got;
    size -= std::size_t(got);
  }
  return true;
#else
  ::arc4random_buf(data, size);
  return true;
#endif
}

void* OsAlignedAlloc(std::size_t alignment, std::size_t size) {
  // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 128.
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void OsAdviseHugePages(void* block, std::size_t size) {
#if defined(MADV_HUGEPAGE)
  ::madvise(block, size, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

void OsAlignedFree(void* block) {
  std::free(block);
}

long OsProcessId() {
  return static_cast<long>(::getpid());
}

// Nothing to do: POSIX streams make no difference between text and binary.
void OsBinaryStandardStreams() {}

// ---- The seam (os.h): the system's own calls behind the table ----
const OsFileCalls kOsSystemFileCalls{SystemOpen,       SystemWriteAt,   SystemWrite,   SystemSync,
                                     SystemSyncData,   SystemTruncate,  SystemReplace, SystemRemove,
                                     SystemMakeFolder, SystemSyncFolder};

// Lets a replacement behind the table report its error through OsLastError, since lastError is
// private to this file.
void OsSetLastError(int error) {
  lastError = error;
}
