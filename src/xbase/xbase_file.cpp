// The engine's file layer, the only place where it calls the operating system: whole-file reads
// that refuse anything but a regular file, writes through the fault seam, new files beside a
// target under unique names, and the table locks.
//
// A new file beside NAME is created as ".NAME.new-XXXXXX" (six random letters and digits) with
// O_CREAT | O_EXCL | O_NOFOLLOW, so that two writers never share one and a link planted under that
// name is never written through; rename then replaces NAME itself, never what a link there points
// to. A table lock is flock on an open descriptor of the table file; the locker checks, once it
// holds the lock, that the name still leads to the file it locked (a pack or a restore may have
// renamed a new file over it meanwhile) and starts again when it does not.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <thread>
#include <utility>

#include "xbase_internal.h"

namespace {

long RealPwrite(int fd, const void* data, std::size_t size, std::int64_t offset) {
  return static_cast<long>(::pwrite(fd, data, size, static_cast<off_t>(offset)));
}
int RealFsync(int fd) {
  return ::fsync(fd);
}
int RealFdatasync(int fd) {
#ifdef __APPLE__
  return ::fsync(fd);  // no fdatasync there
#else
  return ::fdatasync(fd);
#endif
}
int RealFtruncate(int fd, std::int64_t size) {
  return ::ftruncate(fd, static_cast<off_t>(size));
}
int RealRename(const char* from, const char* to) {
  return std::rename(from, to);
}

const XdbFileOps kRealOps{RealPwrite, RealFsync, RealFtruncate, RealRename, RealFdatasync};
const XdbFileOps* currentOps = &kRealOps;

// How long an open waits for a table another program holds; set only by XdbSetLockWait.
int lockWaitMilliseconds = kXdbDefaultLockWait;

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void XdbSetFileOps(const XdbFileOps* ops) {
  currentOps = ops ? ops : &kRealOps;
}
std::string XdbNewFileTarget(const std::string& entryName) {
  static constexpr std::string_view kMark = ".new-";
  constexpr std::size_t kRandom = 6;
  if (entryName.size() < 1 + kMark.size() + kRandom + 1 || entryName[0] != '.')
    return "";
  const std::size_t mark = entryName.size() - kRandom - kMark.size();
  if (entryName.compare(mark, kMark.size(), kMark) != 0)
    return "";
  for (std::size_t i = entryName.size() - kRandom; i < entryName.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(entryName[i])))
      return "";
  return entryName.substr(1, mark - 1);
}

void XdbSetLockWait(int milliseconds) {
  lockWaitMilliseconds = milliseconds < 0 ? -1 : milliseconds;
}
const XdbFileOps& XdbRealFileOps() {
  return kRealOps;
}

namespace xdb {

const XdbFileOps& FileOps() {
  return *currentOps;
}

int SyncData(int fd) {
  const XdbFileOps& ops = FileOps();
  return ops.fdatasync ? ops.fdatasync(fd) : ops.fsync(fd);
}

void* AllocateLarge(std::size_t bytes) {
  constexpr std::size_t kHugePage = std::size_t(2) << 20;
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* memory = std::aligned_alloc(kHugePage, rounded);
  if (!memory)
    throw std::bad_alloc();
  ::madvise(memory, rounded, MADV_HUGEPAGE);  // a hint: without huge pages all still works
  return memory;
}

void FreeLarge(void* memory) {
  std::free(memory);
}

std::uint32_t ReadLe32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 |
         std::uint32_t(u[3]) << 24;
}
std::uint16_t ReadLe16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>(u[0] | u[1] << 8);
}
void PutLe32(char* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
void PutLe16(char* p, std::uint16_t value) {
  p[0] = static_cast<char>(value & 0xFF);
  p[1] = static_cast<char>(value >> 8);
}

namespace {

std::string BaseNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RandomLettersAndDigits(std::size_t count) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[16] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // No entropy to be had: the clock and the process still make a name that O_EXCL checks.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    for (std::size_t i = 0; i < sizeof random; ++i)
      random[i] = static_cast<unsigned char>((now >> (i % 8 * 8)) ^ (::getpid() >> (i % 4 * 8)));
  }
  std::string text;
  for (std::size_t i = 0; i < count; ++i)
    text += kAlphabet[random[i % sizeof random] % (sizeof kAlphabet - 1)];
  return text;
}

void SyncFolderOf(const std::string& path) {
  // The rename itself is made durable by syncing the folder that holds both names.
  const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    FileOps().fsync(folder);
    ::close(folder);
  }
}

}  // namespace

int OpenRegularFile(const std::string& path, int flags, int& fd) {
  // O_NONBLOCK keeps a FIFO or a device from holding the open up; it is cleared again at once.
  fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return errno == ENOENT ? kXdbFileMissing : kXdbFileUnreadable;
  struct stat info {};
  const int error = ::fstat(fd, &info) != 0  ? kXdbFileUnreadable
                    : !S_ISREG(info.st_mode) ? kXdbNotAFile
                                             : kXdbOk;
  if (error != kXdbOk) {
    ::close(fd);
    fd = -1;
    return error;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return kXdbOk;
}

namespace {

template <class Buffer>
int ReadAll(int fd, Buffer& bytes) {
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    return kXdbFileUnreadable;
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, off_t(done));
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return kXdbFileUnreadable;
    if (got == 0)
      break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);  // a file that shrank while being read is read as it stands
  return kXdbOk;
}

template <class Buffer>
int ReadInto(const std::string& path, Buffer& bytes) {
  int fd = -1;
  if (const int error = OpenRegularFile(path, O_RDONLY, fd); error != kXdbOk)
    return error;
  const int error = ReadAll(fd, bytes);
  ::close(fd);
  return error;
}

}  // namespace

int ReadWholeFile(const std::string& path, std::string& bytes) {
  return ReadInto(path, bytes);
}
int ReadWholeFile(const std::string& path, Bytes& bytes) {
  return ReadInto(path, bytes);
}
int ReadWholeFile(int fd, Bytes& bytes) {
  return ReadAll(fd, bytes);
}
int MapWholeFile(const std::string& path, MappedFile& file, FileSignature& signature) {
  int fd = -1;
  if (const int error = OpenRegularFile(path, O_RDONLY, fd); error != kXdbOk)
    return error;
  const int error = SignatureOf(fd, signature) ? file.Map(fd, signature.size) : kXdbFileUnreadable;
  ::close(fd);
  return error;
}

namespace {

std::int64_t Nanoseconds(const struct timespec& time) {
  return std::int64_t(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileSignature SignatureOfStat(const struct stat& info) {
  return {std::uint64_t(info.st_dev), std::uint64_t(info.st_ino), std::uint64_t(info.st_size),
          Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim)};
}

}  // namespace

bool SignatureOf(int fd, FileSignature& signature) {
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    return false;
  signature = SignatureOfStat(info);
  return true;
}

bool SignatureOf(const std::string& path, FileSignature& signature) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return false;
  signature = SignatureOfStat(info);
  return true;
}

FileSignature SignatureAfterWrite(int fd, const FileSignature& before) {
  FileSignature after;
  if (!SignatureOf(fd, after))
    return {};  // matches nothing: whoever compares with it reads the file again
  if (after.device == before.device && after.inode == before.inode &&
      after.modified <= before.modified) {
    // Written within the tick the file system's clock last moved on: the time is moved past the
    // one that was seen, so that it only ever grows with our changes.
    const std::int64_t moved = before.modified + 1;
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {time_t(moved / 1000000000), long(moved % 1000000000)}};
    if (::futimens(fd, times) != 0 || !SignatureOf(fd, after))
      return {};
  }
  return after;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    Clear();
    base_ = std::exchange(other.base_, nullptr);
    length_ = std::exchange(other.length_, 0);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void MappedFile::Clear() {
  if (base_)
    ::munmap(base_, length_);
  base_ = nullptr;
  length_ = 0;
  size_ = 0;
}

int MappedFile::Map(int fd, std::uint64_t size) {
  Clear();
  // Room for a quarter more, at least a megabyte: appends grow into it without a new mapping.
  const std::uint64_t page = std::uint64_t(::sysconf(_SC_PAGESIZE));
  const std::uint64_t room = std::max(size + size / 4, size + (std::uint64_t(1) << 20));
  const std::uint64_t length = (room + page - 1) / page * page;
  if (length > std::numeric_limits<std::size_t>::max())
    return kXdbOutOfMemory;
  void* base = ::mmap(nullptr, std::size_t(length), PROT_READ, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED)
    return kXdbOutOfMemory;
  base_ = base;
  length_ = std::size_t(length);
  size_ = size;
  return kXdbOk;
}

int MappedFile::Reach(int fd, std::uint64_t size) {
  if (base_ && size <= length_) {
    size_ = size;
    return kXdbOk;
  }
  return Map(fd, size);
}

bool WriteAt(int fd, std::string_view bytes, std::int64_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const long wrote = FileOps().pwrite(fd, bytes.data() + done, bytes.size() - done,
                                        offset + static_cast<std::int64_t>(done));
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0)
      return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

NewFileBeside::NewFileBeside(std::string target) : target_(std::move(target)) {
  const std::string stem = FolderOf(target_) + "/." + BaseNameOf(target_) + ".new-";
  // A replaced file keeps its permissions; a new one is made as any new file would be.
  struct stat old {};
  const bool replacing = ::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    name_ = stem + RandomLettersAndDigits(6);
    fd_ = ::open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0 && errno != EEXIST)
      break;
  }
  created_ = fd_ >= 0;
  // Held locked while it is written, so that a start-up tidy of another process, which removes
  // only new files nobody holds, leaves it alone; a pack keeps the lock as the table's own.
  if (created_ && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (fd_ >= 0 && replacing)
    ::fchmod(fd_, old.st_mode & 07777);
}

NewFileBeside::~NewFileBeside() {
  if (fd_ >= 0)
    ::close(fd_);
  if (created_ && !committed_)
    ::unlink(name_.c_str());
}

int NewFileBeside::Commit(std::string_view bytes) {
  if (fd_ < 0 || !WriteAt(fd_, bytes, 0) || FileOps().fsync(fd_) != 0 ||
      FileOps().rename(name_.c_str(), target_.c_str()) != 0)
    return kXdbWriteFailed;
  committed_ = true;
  SyncFolderOf(target_);
  return kXdbOk;
}

int NewFileBeside::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

int ReplaceFile(const std::string& path, std::string_view bytes) {
  NewFileBeside fresh(path);
  return fresh.Commit(bytes);
}

void UnlockFile(int fd) {
  ::flock(fd, LOCK_UN);
}

int LockFile(int fd, bool exclusive) {
  const int kind = exclusive ? LOCK_EX : LOCK_SH;
  if (lockWaitMilliseconds < 0) {
    while (::flock(fd, kind) != 0)
      if (errno != EINTR)
        return kXdbFileUnreadable;
    return kXdbOk;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(lockWaitMilliseconds);
  for (;;) {
    if (::flock(fd, kind | LOCK_NB) == 0)
      return kXdbOk;
    if (errno != EWOULDBLOCK && errno != EINTR)
      return kXdbFileUnreadable;
    if (std::chrono::steady_clock::now() >= deadline)
      return kXdbTableLocked;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool StillNamed(int fd, const std::string& path, FileIdentity& identity) {
  struct stat held {};
  struct stat named {};
  if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0)
    return false;
  identity = {held.st_dev, held.st_ino};
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace xdb
