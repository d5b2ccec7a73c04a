// File helpers of the engine: whole-file reads, writes through the fault seam, whole-file
// replacement by a new file beside the old one.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "xbase_internal.h"

namespace {

long RealPwrite(int fd, const void* data, std::size_t size, std::int64_t offset) {
  return static_cast<long>(::pwrite(fd, data, size, static_cast<off_t>(offset)));
}
int RealFsync(int fd) {
  return ::fsync(fd);
}
int RealFtruncate(int fd, std::int64_t size) {
  return ::ftruncate(fd, static_cast<off_t>(size));
}
int RealRename(const char* from, const char* to) {
  return std::rename(from, to);
}

const XdbFileOps kRealOps{RealPwrite, RealFsync, RealFtruncate, RealRename};
const XdbFileOps* currentOps = &kRealOps;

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
const XdbFileOps& XdbRealFileOps() {
  return kRealOps;
}

namespace xdb {

const XdbFileOps& FileOps() {
  return *currentOps;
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

template <class Buffer>
int ReadInto(const std::string& path, Buffer& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT ? kXdbFileMissing : kXdbFileUnreadable;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return kXdbFileUnreadable;
  }
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);  // a file that shrank while being read is read as it stands
  ::close(fd);
  return kXdbOk;
}

}  // namespace

int ReadWholeFile(const std::string& path, std::string& bytes) {
  return ReadInto(path, bytes);
}
int ReadWholeFile(const std::string& path, Bytes& bytes) {
  return ReadInto(path, bytes);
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

int ReplaceFile(const std::string& path, std::string_view bytes) {
  const std::string fresh = path + ".new";
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return kXdbWriteFailed;
  bool ok = WriteAt(fd, bytes, 0) && FileOps().fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok || FileOps().rename(fresh.c_str(), path.c_str()) != 0) {
    ::unlink(fresh.c_str());
    return kXdbWriteFailed;
  }
  // The rename itself is made durable by syncing the folder that holds both names.
  const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    FileOps().fsync(folder);
    ::close(folder);
  }
  return kXdbOk;
}

}  // namespace xdb
