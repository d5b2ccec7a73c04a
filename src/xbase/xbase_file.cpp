// The engine's file layer, the only place where it calls the operating system: whole-file reads
// that refuse anything but a regular file, writes through the fault seam, new files beside a
// target under unique names, and the table locks.
//
// Every call to the system goes through the one table of calls in os.h.
//
// A new file beside NAME is created as ".NAME.new-XXXXXX" (six random letters and digits),
// exclusively and never through a link, so that two writers never share one and a link planted
// under that name is never written through; the replace then puts it under NAME itself, never
// what a link there points to. A table lock is the system's whole-file lock on an open descriptor
// of the table file; the locker checks, once it holds the lock, that the name still leads to the
// file it locked (a pack or a restore may have put a new file under it meanwhile) and starts
// again when it does not.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "os.h"
#include "xbase_internal.h"

namespace {

// The seam's calls answer as POSIX calls do: 0 or -1 with errno set.
int AsPosix(int error) {
  if (error == 0)
    return 0;
  errno = error;
  return -1;
}
long RealPwrite(int fd, const void* data, std::size_t size, std::int64_t offset) {
  const long long wrote = OsWriteAt(fd, data, size, offset);
  if (wrote < 0)
    errno = OsLastError();
  return static_cast<long>(wrote);
}
int RealFsync(int fd) {
  return AsPosix(OsSync(fd));
}
int RealFdatasync(int fd) {
  return AsPosix(OsSyncData(fd));
}
int RealFtruncate(int fd, std::int64_t size) {
  return AsPosix(OsTruncate(fd, size));
}
int RealRename(const char* from, const char* to) {
  return AsPosix(OsReplace(from, to));
}

const XdbFileOps kRealOps{RealPwrite, RealFsync, RealFtruncate, RealRename, RealFdatasync};
const XdbFileOps* currentOps = &kRealOps;

// How long an open waits for a table another program holds; set only by XdbSetLockWait.
int lockWaitMilliseconds = kXdbDefaultLockWait;

// Where the name of PATH begins: after its last separator, never inside its root or drive.
std::size_t NameStart(const std::string& path) {
  const std::size_t root = OsRootLength(path);
  for (std::size_t i = path.size(); i > root; --i)
    if (OsIsSeparator(path[i - 1]))
      return i;
  return root;
}

std::string FolderOf(const std::string& path) {
  const std::size_t start = NameStart(path);
  if (start == 0)
    return ".";
  const std::size_t root = OsRootLength(path);
  return start <= root ? path.substr(0, root) : path.substr(0, start - 1);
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
  void* memory = OsAlignedAlloc(kHugePage, rounded);
  if (!memory)
    throw std::bad_alloc();
  OsAdviseHugePages(memory, rounded);  // a hint: without huge pages all still works
  return memory;
}

void FreeLarge(void* memory) {
  OsAlignedFree(memory);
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
  return path.substr(NameStart(path));
}

std::string RandomLettersAndDigits(std::size_t count) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[16] = {};
  if (!OsRandomBytes(random, sizeof random)) {
    // No entropy to be had: the clock and the process still make a name the exclusive create
    // checks.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    for (std::size_t i = 0; i < sizeof random; ++i)
      random[i] = static_cast<unsigned char>((now >> (i % 8 * 8)) ^ (OsProcessId() >> (i % 4 * 8)));
  }
  std::string text;
  for (std::size_t i = 0; i < count; ++i)
    text += kAlphabet[random[i % sizeof random] % (sizeof kAlphabet - 1)];
  return text;
}

void SyncFolderOf(const std::string& path) {
  // The rename itself is made durable by syncing the folder that holds both names, through the
  // seam like every other sync, so that a test sees it in its place among the writes.
  int folder = -1;
  if (OsOpenFolder(FolderOf(path), folder) == 0) {
    FileOps().fsync(folder);
    OsClose(folder);
  }
}

}  // namespace

int OpenRegularFile(const std::string& path, bool forWriting, int& fd) {
  // The open waits on nothing: a FIFO or a device answers at once and is refused here.
  fd = -1;
  if (const int error = OsOpen(path, forWriting ? kOsRead | kOsWrite : kOsRead, fd); error != 0)
    return error == ENOENT ? kXdbFileMissing : error == EISDIR ? kXdbNotAFile : kXdbFileUnreadable;
  OsFileInfo info;
  const int error = OsInfoOfFile(fd, info) != 0 ? kXdbFileUnreadable
                    : !info.regular             ? kXdbNotAFile
                                                : kXdbOk;
  if (error != kXdbOk)
    OsClose(fd);
  return error;
}

namespace {

template <class Buffer>
int ReadAll(int fd, Buffer& bytes) {
  OsFileInfo info;
  if (OsInfoOfFile(fd, info) != 0)
    return kXdbFileUnreadable;
  bytes.resize(static_cast<std::size_t>(info.size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const long long got =
        OsReadAt(fd, bytes.data() + done, bytes.size() - done, std::int64_t(done));
    if (got < 0 && OsLastError() == EINTR)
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
  if (const int error = OpenRegularFile(path, false, fd); error != kXdbOk)
    return error;
  const int error = ReadAll(fd, bytes);
  OsClose(fd);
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
  if (const int error = OpenRegularFile(path, false, fd); error != kXdbOk)
    return error;
  const int error = SignatureOf(fd, signature) ? file.Map(fd, signature.size) : kXdbFileUnreadable;
  OsClose(fd);
  return error;
}

namespace {

FileSignature SignatureOfInfo(const OsFileInfo& info) {
  return {info.device, info.inode, std::uint64_t(info.size), info.modifiedNs, info.changedNs};
}

}  // namespace

bool SignatureOf(int fd, FileSignature& signature) {
  OsFileInfo info;
  if (OsInfoOfFile(fd, info) != 0)
    return false;
  signature = SignatureOfInfo(info);
  return true;
}

bool SignatureOf(const std::string& path, FileSignature& signature) {
  OsFileInfo info;
  if (OsInfoOfPath(path, true, info) != 0 || !info.exists)
    return false;
  signature = SignatureOfInfo(info);
  return true;
}

FileSignature SignatureAfterWrite(int fd, const FileSignature& before) {
  FileSignature after;
  if (!SignatureOf(fd, after))
    return {};  // matches nothing: whoever compares with it reads the file again
  if (after.device == before.device && after.inode == before.inode &&
      after.modified <= before.modified) {
    // Written within the tick the file system's clock last moved on: the time is moved past the
    // one that was seen by one tick of the system's file times, so that it only ever grows with
    // our changes.
    const std::int64_t moved = before.modified + OsFileTimeTickNs();
    if (OsSetModified(fd, moved) != 0 || !SignatureOf(fd, after))
      return {};
  }
  return after;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    Clear();
    view_ = std::exchange(other.view_, OsMapping{});
    held_ = std::move(other.held_);
    other.held_ = Bytes();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void MappedFile::Clear() {
  OsUnmap(view_);
  Bytes().swap(held_);
  data_ = nullptr;
  size_ = 0;
}

int MappedFile::Map(int fd, std::uint64_t size) {
  Clear();
  // Room for a quarter more, at least a megabyte: appends grow into it without a new mapping
  // (where the system lets a view pass the end of the file).
  const std::uint64_t room = std::max(size + size / 4, size + (std::uint64_t(1) << 20));
  if (room > std::numeric_limits<std::size_t>::max() / 2)
    return kXdbOutOfMemory;
  if (OsMapReadOnly(fd, std::size_t(size), std::size_t(room), view_) != 0)
    return kXdbOutOfMemory;
  data_ = view_.data;
  size_ = size;
  return kXdbOk;
}

int MappedFile::Reach(int fd, std::uint64_t size) {
  if constexpr (!kOsViewsPassTheEnd) {
    if (size > view_.size)
      return ReadBeyond(fd, size);
  }
  if ((view_.data || size == 0) && size <= view_.size) {
    size_ = size;
    return kXdbOk;
  }
  return Map(fd, size);
}

int MappedFile::LetGoOfFile() {
  if (view_.data == nullptr)
    return kXdbOk;
  try {
    held_.assign(view_.data, view_.data + size_);
  } catch (const std::bad_alloc&) {
    return kXdbOutOfMemory;
  }
  OsUnmap(view_);
  data_ = held_.data();
  return kXdbOk;
}

// Memory takes over from the view (once), and reads what the file holds past what it has.
int MappedFile::ReadBeyond(int fd, std::uint64_t size) {
  if (size > std::numeric_limits<std::size_t>::max() / 2)
    return kXdbOutOfMemory;
  try {
    if (view_.data != nullptr) {
      held_.reserve(std::size_t(std::max(size + size / 4, size + (std::uint64_t(1) << 20))));
      if (LetGoOfFile() != kXdbOk)
        return kXdbOutOfMemory;
    }
    const std::size_t had = held_.size();
    if (size > had) {
      held_.resize(std::size_t(size));
      if (OsReadAt(fd, held_.data() + had, held_.size() - had, std::int64_t(had)) !=
          static_cast<long long>(held_.size() - had)) {
        held_.resize(had);
        data_ = held_.empty() ? nullptr : held_.data();
        return kXdbOutOfMemory;
      }
    } else {
      held_.resize(std::size_t(size));  // the file was cut: nothing beyond is read from memory
    }
  } catch (const std::bad_alloc&) {
    return kXdbOutOfMemory;
  }
  data_ = held_.empty() ? nullptr : held_.data();
  size_ = size;
  return kXdbOk;
}

void LetGoOfInBackground(MappedFile old) {
  // Small views cost little to let go of, and are let go of at once.
  constexpr std::uint64_t kWorthAThread = std::uint64_t(16) << 20;
  if (old.size() < kWorthAThread)
    return;
  try {
    std::thread([view = std::move(old)]() mutable { view.Clear(); }).detach();
  } catch (const std::system_error&) {  // no thread to be had: let go of here, as it ends
  }
}

void MappedFile::CopyWritten(std::uint64_t offset, std::string_view bytes) {
  if (view_.data != nullptr || offset > held_.size())
    return;  // a view shows it; a write past what memory holds is read by the next Reach
  const std::size_t end = std::size_t(offset) + bytes.size();
  if (end > held_.size()) {
    held_.resize(end);
    data_ = held_.data();
  }
  std::memcpy(held_.data() + offset, bytes.data(), bytes.size());
}

bool ReadAt(int fd, char* data, std::size_t size, std::int64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const long long got =
        OsReadAt(fd, data + done, size - done, offset + static_cast<std::int64_t>(done));
    if (got < 0 && OsLastError() == EINTR)
      continue;
    if (got <= 0)
      return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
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
  OsFileInfo old;
  const bool replacing = OsInfoOfPath(target_, true, old) == 0 && old.regular;
  constexpr unsigned kNew = kOsRead | kOsWrite | kOsCreateExclusive | kOsNoFollow;
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    name_ = stem + RandomLettersAndDigits(6);
    if (OsOpen(name_, kNew, fd_, 0644) != EEXIST)
      break;
  }
  created_ = fd_ >= 0;
  // Held locked while it is written, so that a start-up tidy of another process, which removes
  // only new files nobody holds, leaves it alone; a pack keeps the lock as the table's own.
  if (created_ && OsTryLock(fd_, OsLockKind::kExclusive) != 0)
    OsClose(fd_);
  if (fd_ >= 0 && replacing)
    OsCopyMode(fd_, target_);
}

NewFileBeside::~NewFileBeside() {
  OsClose(fd_);
  if (created_ && !committed_)
    OsRemove(name_);
}

int NewFileBeside::Commit(std::string_view bytes) {
  const int synced = Sync(bytes);
  return synced == kXdbOk ? Replace() : synced;
}

int NewFileBeside::Sync(std::string_view bytes) {
  return fd_ >= 0 && WriteAt(fd_, bytes, 0) && FileOps().fsync(fd_) == 0 ? kXdbOk : kXdbWriteFailed;
}

int NewFileBeside::Replace() {
  if (fd_ < 0 || FileOps().rename(name_.c_str(), target_.c_str()) != 0)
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
  OsUnlock(fd);
}

int LockFile(int fd, bool exclusive) {
  const OsLockKind kind = exclusive ? OsLockKind::kExclusive : OsLockKind::kShared;
  if (lockWaitMilliseconds < 0) {
    for (int error; (error = OsLock(fd, kind)) != 0;)
      if (error != EINTR)
        return kXdbFileUnreadable;
    return kXdbOk;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(lockWaitMilliseconds);
  for (;;) {
    const int error = OsTryLock(fd, kind);
    if (error == 0)
      return kXdbOk;
    if (error != EWOULDBLOCK && error != EINTR)
      return kXdbFileUnreadable;
    if (std::chrono::steady_clock::now() >= deadline)
      return kXdbTableLocked;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool StillNamed(int fd, const std::string& path, FileIdentity& identity) {
  OsFileInfo held, named;
  if (OsInfoOfFile(fd, held) != 0 || OsInfoOfPath(path, true, named) != 0 || !named.exists)
    return false;
  identity = {held.device, held.inode};
  return held.device == named.device && held.inode == named.inode;
}

}  // namespace xdb
