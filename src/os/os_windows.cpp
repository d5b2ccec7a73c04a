// The Windows side of the operating-system calls. Paths are UTF-8 and go to the wide-character
// calls; every file is opened binary, not inherited, with read, write and delete sharing, so that
// other programs read our tables while we hold them and a replace can rename over a file that a
// reader still has open.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which defines the types they use.
#include <bcrypt.h>
#include <shellapi.h>

#include <malloc.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <mutex>

#include "os.h"

namespace {

// Gives the Os functions their Windows form: paths and names are converted between UTF-8 and wide
// characters, and system errors are turned into errno values by ErrnoOf. Callers hold C runtime
// descriptors, and Handle fetches the system handle beneath one for each call. SystemOpen, OsClose
// and OsInfoOfFile share a map of file identities under one mutex, so a descriptor from OsOpen has
// to be closed with OsClose. Failed reads and writes leave their error in the per-thread
// lastError, which a later success does not clear.
thread_local int lastError = 0;

// The byte that carries every lock: far past any end of file, so that the locked range never
// covers data (Windows locks are mandatory: a locked data byte could not be read by others).
constexpr DWORD kLockOffsetHigh = 0x7FFF0000;
// File times count 100 ns steps from 1601; this is the count at the start of 1970, where Unix time
// begins.
constexpr std::int64_t kUnixEpochIn100ns = 116444736000000000LL;

// The handle is only borrowed: the descriptor still owns it, so it must not be passed to
// CloseHandle.
HANDLE Handle(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// Several system errors share one errno value, so code that must tell them apart has to look at
// GetLastError itself, as OsListFolder does.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_LOCK_VIOLATION:
    case ERROR_IO_PENDING:
      // Both mean that a lock is held by someone else, which callers see as the same EWOULDBLOCK
      // that flock gives.
      return EWOULDBLOCK;
    case ERROR_SHARING_VIOLATION:
      // Kept apart from a lock conflict: here another program's sharing mode refuses the open.
      return EBUSY;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    default:
      // Whatever is not listed becomes a general I/O error, and the system's own code is lost.
      return EIO;
  }
}

// Call it before any other system call, cleanup included, since that may overwrite the thread's
// last error.
int LastErrno() {
  return ErrnoOf(::GetLastError());
}

int ErrnoUnless(BOOL ok) {
  return ok ? 0 : LastErrno();
}

// Converts in two passes, the first measuring and the second filling. The size is explicit, so no
// terminator is needed or counted; an empty text returns early because the system call rejects
// length 0.
std::string Narrow(const wchar_t* text, std::size_t size) {
  if (size == 0)
    return {};
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text, int(size), nullptr, 0, nullptr, nullptr);
  std::string narrow(std::size_t(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, int(size), narrow.data(), length, nullptr, nullptr);
  return narrow;
}

std::int64_t Nanoseconds(std::int64_t fileTime) {
  // Moves the origin to 1970, then turns 100 ns steps into nanoseconds: 10'000'000 steps after the
  // epoch give 1'000'000'000, one second.
  return (fileTime - kUnixEpochIn100ns) * 100;
}

std::int64_t Nanoseconds(const FILETIME& time) {
  return Nanoseconds((std::int64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// Carries a 64-bit offset in two halves: 0x100000005 gives OffsetHigh 1 and Offset 5. Reads and
// writes given such a place start there and not at the file position.
OVERLAPPED At(std::int64_t offset) {
  OVERLAPPED place{};
  place.Offset = DWORD(std::uint64_t(offset) & 0xFFFFFFFFu);
  place.OffsetHigh = DWORD(std::uint64_t(offset) >> 32);
  return place;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Asks only for the attributes, so it needs no right to read the contents. Without followLinks the
// link itself is opened. The caller closes the handle.
HANDLE OpenForQuery(const std::string& path, bool followLinks) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;  // folders open too
  if (!followLinks)
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  return ::CreateFileW(OsWide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                       OPEN_EXISTING, flags, nullptr);
}

// A file's identity (volume serial and file index) does not change while it is open, and the
// volume's serial is slow to ask for on some systems (about a millisecond a call under wine, where
// it made every append of a record cost two): it is asked once per descriptor of OsOpen, which
// the engine describes after each of its writes, and kept until OsClose.
struct Identity {
  // Stays false until OsInfoOfFile has described the descriptor as a regular file.
  bool known = false;
  std::uint64_t device = 0, inode = 0;
};
// Held around each use of Identities. As a static inside a function it is built on first use, so
// it is ready for calls made while other globals are still being set up.
std::mutex& IdentitiesGuard() {
  static std::mutex guard;
  return guard;
}
std::map<int, Identity>& Identities() {  // by descriptor of OsOpen
  // The map is never destroyed, so files can still be closed while static objects are being torn
  // down at exit.
  static auto& identities = *new std::map<int, Identity>;
  return identities;
}

void DescribeKind(HANDLE handle, DWORD attributes, OsFileInfo& info) {
  info.exists = true;
  const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A link counts as neither folder nor regular file, so a link to a folder has link set and
  // folder clear, as with lstat.
  info.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  info.folder = isFolder && !info.link;
  // The file type check keeps pipes and consoles from passing for regular files.
  info.regular = !isFolder && !info.link && ::GetFileType(handle) == FILE_TYPE_DISK;
  info.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// With the identity known, from the basic and standard information alone.
bool DescribeKnown(HANDLE handle, const Identity& identity, OsFileInfo& info) {
  // Both queries come before the first write to info, so on false it is untouched and the caller
  // can fall back to Describe.
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
    return false;
  DescribeKind(handle, basic.FileAttributes, info);
  info.device = identity.device;
  info.inode = identity.inode;
  info.size = standard.EndOfFile.QuadPart;
  info.modifiedNs = Nanoseconds(basic.LastWriteTime.QuadPart);
  info.changedNs = Nanoseconds(basic.ChangeTime.QuadPart);
  return true;
}

int Describe(HANDLE handle, OsFileInfo& info) {
  info = {};
  BY_HANDLE_FILE_INFORMATION about{};
  if (!::GetFileInformationByHandle(handle, &about)) {
    // A pipe or a console has no such information: it exists and is not a regular file.
    info.exists = true;
    // Device and inode stay as reset here, and info.regular too, which keeps OsInfoOfFile from
    // remembering an identity.
    return 0;
  }
  DescribeKind(handle, about.dwFileAttributes, info);
  info.device = about.dwVolumeSerialNumber;
  // The file index comes in two 32-bit halves; together with the volume serial it tells whether
  // two handles lead to the same file.
  info.inode = (std::uint64_t(about.nFileIndexHigh) << 32) | about.nFileIndexLow;
  info.size = (std::int64_t(about.nFileSizeHigh) << 32) | about.nFileSizeLow;
  info.modifiedNs = Nanoseconds(about.ftLastWriteTime);
  // The change time is not part of the information read above, so it takes a second query; the
  // time of the last write stands in when that fails.
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
    info.changedNs = Nanoseconds(basic.ChangeTime.QuadPart);
  else
    info.changedNs = info.modifiedNs;
  return 0;
}

}  // namespace

static int SystemOpen(const std::string& path, unsigned flags, int& opened, unsigned mode) {
  (void)mode;  // the new file takes its folder's access rules
  // kOsAppend is not looked at here: SystemWrite itself sends its data to the end of the file.
  DWORD access = 0;
  if (flags & kOsRead)
    access |= GENERIC_READ;
  if (flags & kOsWrite)
    access |= GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  // Exclusive creation is tested first and so wins when both flags are given: CREATE_NEW fails on
  // an existing file, while OPEN_ALWAYS opens it or creates it.
  if (flags & kOsCreateExclusive)
    disposition = CREATE_NEW;
  else if (flags & kOsCreate)
    disposition = OPEN_ALWAYS;
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  // Opens a link itself in place of its target, so that the check after the open can see it and
  // refuse it.
  if (flags & kOsNoFollow)
    attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = ::CreateFileW(OsWide(path).c_str(), access, kShareAll, nullptr, disposition,
                                attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Saved first, because asking for the attributes below may overwrite the last error.
    const DWORD error = ::GetLastError();
    // A folder does not open as a file: say what it is, as POSIX systems do.
    const DWORD kind = ::GetFileAttributesW(OsWide(path).c_str());
    if (error == ERROR_ACCESS_DENIED && kind != INVALID_FILE_ATTRIBUTES &&
        (kind & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return EISDIR;
    return ErrnoOf(error);
  }
  if (flags & kOsNoFollow) {
    // The check runs on the open handle and not on the path, so the name cannot be exchanged
    // between check and use. ELOOP is what Linux gives for O_NOFOLLOW.
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      ::CloseHandle(handle);
      return ELOOP;
    }
  }
  // The C runtime's descriptor over the handle, binary; closing it closes the handle.
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle),
                                   _O_BINARY | ((flags & kOsWrite) ? 0 : _O_RDONLY));
  // Until a descriptor exists the handle still belongs to this function, so it has to be closed
  // here.
  if (fd < 0) {
    ::CloseHandle(handle);
    return EMFILE;
  }
  opened = fd;
  const std::lock_guard<std::mutex> lock(IdentitiesGuard());
  // Descriptor numbers are used again after a close, so each open starts with an unknown identity
  // and nothing of an earlier file remains.
  Identities()[fd] = Identity{};
  return 0;
}

int OsClose(int& fd) {
  const int closing = fd;
  fd = -1;
  if (closing != -1) {
    // The entry goes before the descriptor is closed. The other way round, another thread could be
    // given the same number by an open in between, and its new entry would be erased.
    const std::lock_guard<std::mutex> lock(IdentitiesGuard());
    Identities().erase(closing);
  }
  return closing == -1 || ::_close(closing) == 0 ? 0 : EIO;
}

// Reads on until size bytes or the end of the file, so a short count means the end or an error
// after some bytes had arrived.
long long OsReadAt(int fd, void* data, std::size_t size, std::int64_t offset) {
  auto* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    // ReadFile takes a 32-bit count, so large reads go in parts of at most 1 GiB: 2.5 GiB takes
    // parts of 1, 1 and 0.5.
    const DWORD part = DWORD(std::min<std::size_t>(size - done, 1u << 30));
    OVERLAPPED place = At(offset + std::int64_t(done));
    DWORD got = 0;
    if (!::ReadFile(Handle(fd), bytes + done, part, &got, &place)) {
      // Reading at or past the end is reported as an error when an offset is given; here it just
      // ends the loop with what has been read.
      if (::GetLastError() == ERROR_HANDLE_EOF)
        break;
      lastError = LastErrno();
      // Bytes already read are not thrown away: the caller gets their count, and -1 only when
      // nothing was read. lastError is set in both cases.
      return done > 0 ? (long long)done : -1;
    }
    if (got == 0)
      break;
    done += got;
  }
  return (long long)done;
}

// Works in parts like OsReadAt, each at its own offset, so the file position does not matter.
// After a failure partway the count tells how much was written, and lastError says why it stopped.
static long long SystemWriteAt(int fd, const void* data, std::size_t size, std::int64_t offset) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const DWORD part = DWORD(std::min<std::size_t>(size - done, 1u << 30));
    OVERLAPPED place = At(offset + std::int64_t(done));
    DWORD wrote = 0;
    if (!::WriteFile(Handle(fd), bytes + done, part, &wrote, &place)) {
      lastError = LastErrno();
      return done > 0 ? (long long)done : -1;
    }
    done += wrote;
  }
  return (long long)done;
}

// Appends whether or not the file was opened with kOsAppend, and does so in one system call.
static long long SystemWrite(int fd, const void* data, std::size_t size) {
  // Offset and OffsetHigh both 0xFFFFFFFF: the write goes to the end of the file, as O_APPEND.
  OVERLAPPED end{};
  end.Offset = 0xFFFFFFFF;
  end.OffsetHigh = 0xFFFFFFFF;
  DWORD wrote = 0;
  if (!::WriteFile(Handle(fd), data, DWORD(size), &wrote, &end)) {
    lastError = LastErrno();
    return -1;
  }
  return wrote;
}

int OsLastError() {
  return lastError;
}

// The descriptor must have been opened for writing, or the flush is refused.
static int SystemSync(int fd) {
  return ErrnoUnless(::FlushFileBuffers(Handle(fd)));
}

// The same full flush as SystemSync, so here it saves nothing over it.
static int SystemSyncData(int fd) {
  return ErrnoUnless(::FlushFileBuffers(Handle(fd)));
}

// Does nothing, which is allowed because starting the writeback promises no durability.
void OsStartWriteback(int fd) {
  (void)fd;
}

// Reserves nothing and reports success, as the POSIX side does where the file system cannot
// reserve.
int OsReserve(int fd, std::int64_t offset, std::int64_t size) {
  (void)fd, (void)offset, (void)size;
  return 0;
}

static int SystemTruncate(int fd, std::int64_t size) {
  // Sets the end directly, without first moving the file position there as SetEndOfFile would
  // require.
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = size;
  return ErrnoUnless(::SetFileInformationByHandle(Handle(fd), FileEndOfFileInfo, &end, sizeof end));
}

int OsCopyMode(int fd, const std::string& source) {
  (void)fd;
  (void)source;  // access on Windows follows the folder, not bits copied from a file
  return 0;
}

int OsSetMode(int fd, unsigned mode) {
  (void)fd;
  (void)mode;
  return 0;
}

int OsInfoOfFile(int fd, OsFileInfo& info) {
  const HANDLE handle = Handle(fd);
  // Held to the end of the function, because slot points into the map and an OsClose on another
  // thread would otherwise erase it in the meantime.
  const std::lock_guard<std::mutex> lock(IdentitiesGuard());
  const auto slot = Identities().find(fd);
  // A descriptor that did not come from OsOpen, such as a standard stream, is described in full
  // each time and nothing is remembered for it.
  if (slot == Identities().end())
    return Describe(handle, info);
  info = {};
  // The cheap path after the first call; when its queries fail, the full description below is
  // tried.
  if (slot->second.known && DescribeKnown(handle, slot->second, info))
    return 0;
  const int error = Describe(handle, info);
  // Only a regular file's identity is kept; the fallback for pipes also returns 0 but has no
  // identity to keep.
  if (error == 0 && info.regular)
    slot->second = {true, info.device, info.inode};
  return error;
}

int OsInfoOfPath(const std::string& path, bool followLinks, OsFileInfo& info) {
  info = {};
  HANDLE handle = OpenForQuery(path, followLinks);
  if (handle == INVALID_HANDLE_VALUE) {
    const int error = LastErrno();
    // A missing path is an answer and not an error: 0 with info left as reset.
    return error == ENOENT || error == ENOTDIR ? 0 : error;
  }
  const int error = Describe(handle, info);
  ::CloseHandle(handle);
  return error;
}

// File times here advance in steps of 100 ns, so two times closer than that can read as equal.
std::int64_t OsFileTimeTickNs() {
  return 100;
}

int OsSetModified(int fd, std::int64_t modifiedNs) {
  // The reverse of Nanoseconds; what is below 100 ns is dropped, so 1'234 ns becomes 12 steps
  // after the epoch. The null arguments below leave the creation and access times alone.
  const std::int64_t ticks = modifiedNs / 100 + kUnixEpochIn100ns;
  FILETIME time{DWORD(std::uint64_t(ticks) & 0xFFFFFFFFu), DWORD(std::uint64_t(ticks) >> 32)};
  return ErrnoUnless(::SetFileTime(Handle(fd), nullptr, nullptr, &time));
}

// Write-through makes the call return only once the move is on disk, which matters because
// SystemSyncFolder does nothing here. Copying is not allowed, so moving a file to another volume
// fails.
static int SystemReplace(const std::string& from, const std::string& to) {
  return ErrnoUnless(::MoveFileExW(OsWide(from).c_str(), OsWide(to).c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

// Does not remove folders. A file that others hold open with delete sharing can still be deleted.
static int SystemRemove(const std::string& path) {
  return ErrnoUnless(::DeleteFileW(OsWide(path).c_str()));
}

// The parent must exist, and an existing name gives EEXIST.
static int SystemMakeFolder(const std::string& path) {
  return ErrnoUnless(::CreateDirectoryW(OsWide(path).c_str(), nullptr));
}

int OsOpenFolder(const std::string& folder, int& fd) {
  (void)folder;
  // Set to -1 so that a later OsClose on it does nothing.
  fd = -1;
  return ENOSYS;
}

// Reports success, so callers can keep the same order of steps on both systems.
static int SystemSyncFolder(const std::string& folder) {
  (void)folder;
  return 0;
}

int OsListFolder(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  WIN32_FIND_DATAW entry{};
  // The search wants a pattern: "data" becomes "data\*", and an empty name means the current
  // folder.
  const std::string pattern = (folder.empty() ? std::string(".") : folder) + "\\*";
  HANDLE search = ::FindFirstFileW(OsWide(pattern).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    const int error = LastErrno();
    // ErrnoOf gives ENOENT both for a folder without entries and for a missing folder. The raw
    // code separates them: file not found means that nothing matched, which is an empty list,
    // while path not found stays an error.
    return error == ENOENT && ::GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : error;
  }
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..")
      names.push_back(Narrow(name.data(), name.size()));
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  return 0;
}

int OsReadLink(const std::string& path, std::string& target) {
  OsFileInfo info;
  if (const int error = OsInfoOfPath(path, false, info); error != 0)
    return error;
  // EINVAL is also what readlink gives for something that is not a link.
  if (!info.link)
    return EINVAL;
  // The link's final target, as a full path: callers resolve a link's target against the link's
  // folder, and a full path needs no resolving.
  HANDLE handle = OpenForQuery(path, true);
  if (handle == INVALID_HANDLE_VALUE)
    return LastErrno();
  std::wstring buffer(32768, L'\0');
  // Returns the length without the terminator, or the size needed when the buffer is too small,
  // hence the two tests below.
  const DWORD length = ::GetFinalPathNameByHandleW(handle, buffer.data(), DWORD(buffer.size()),
                                                   FILE_NAME_NORMALIZED);
  ::CloseHandle(handle);
  if (length == 0 || length >= buffer.size())
    return EIO;
  buffer.resize(length);
  // The system answers with a prefix in front of the path: "\\?\C:\data" becomes "C:\data".
  if (buffer.rfind(L"\\\\?\\", 0) == 0)
    buffer.erase(0, 4);
  target = Narrow(buffer.data(), buffer.size());
  return 0;
}

int OsCurrentFolder(std::string& folder) {
  std::wstring buffer(32768, L'\0');
  const DWORD length = ::GetCurrentDirectoryW(DWORD(buffer.size()), buffer.data());
  // 0 means failure; a value not below the buffer's size is the room that would have been needed.
  if (length == 0 || length >= buffer.size())
    return length == 0 ? LastErrno() : ENAMETOOLONG;
  folder = Narrow(buffer.data(), length);
  // A removed working folder still answers its name here: ask whether it is still there.
  OsFileInfo info;
  if (OsInfoOfPath(folder, true, info) == 0 && !info.exists)
    return ENOENT;
  return 0;
}

int OsMayWrite(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(OsWide(path).c_str());
  // A missing path gives its error here, so 0 also means that the path exists.
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return LastErrno();
  // Only the read-only attribute is looked at, not the access rules, so a write may still be
  // refused after a 0.
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? EACCES : 0;
}

int OsMakeUniqueFolder(const std::string& prefix, std::string& folder) {
  wchar_t base[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
  if (length == 0)
    return LastErrno();
  // The system's temporary path ends in a backslash, so the prefix can follow directly.
  const std::string temporary = Narrow(base, length);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (!OsRandomBytes(random, sizeof random))
      return EIO;
    std::string name = temporary + prefix;
    // The remainder picks one of the 36 characters: byte 40 gives index 4, "e". Six bytes make a
    // suffix of six characters.
    for (unsigned char byte : random)
      name += kLetters[byte % 36];
    // Creating the folder is itself the test for a free name, so no other process can take it
    // between a check and the creation.
    if (::CreateDirectoryW(OsWide(name).c_str(), nullptr)) {
      folder = name;
      return 0;
    }
    // Only a name already taken is worth another try; other errors would come back for each new
    // name.
    if (::GetLastError() != ERROR_ALREADY_EXISTS)
      return LastErrno();
  }
  return EEXIST;
}

bool OsIsSeparator(char c) {
  return c == '/' || c == '\\';
}

std::size_t OsRootLength(const std::string& path) {
  const auto separator = [&](std::size_t i) { return i < path.size() && OsIsSeparator(path[i]); };
  if (separator(0) && separator(1)) {  // \\server\share\ .
    std::size_t end = 2;
    // Passes over the server and then the share, each with its separator: for "\\server\share\x"
    // end goes from 2 to 9 to 15, so the root is "\\server\share\".
    for (int part = 0; part < 2 && end < path.size(); ++part) {
      while (end < path.size() && !OsIsSeparator(path[end]))
        ++end;
      if (end < path.size())
        ++end;
    }
    return end;
  }
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (drive)
    return separator(2) ? 3 : 2;
  // "\a" gives 1 and "a" gives 0.
  return separator(0) ? 1 : 0;
}

// Locks one byte at an offset that OsLock and OsUnlock must share, or the three would not act on
// the same lock. The lock belongs to the handle, so two opens of one file conflict even within a
// process.
int OsTryLock(int fd, OsLockKind kind) {
  OVERLAPPED place{};
  place.OffsetHigh = kLockOffsetHigh;
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY;
  // Without this flag the lock is shared.
  if (kind == OsLockKind::kExclusive)
    flags |= LOCKFILE_EXCLUSIVE_LOCK;
  if (::LockFileEx(Handle(fd), flags, 0, 1, 0, &place))
    return 0;
  const DWORD error = ::GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? EWOULDBLOCK : ErrnoOf(error);
}

// Without the flag to fail at once, the call waits until the lock is free.
int OsLock(int fd, OsLockKind kind) {
  OVERLAPPED place{};
  place.OffsetHigh = kLockOffsetHigh;
  const DWORD flags = kind == OsLockKind::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  return ErrnoUnless(::LockFileEx(Handle(fd), flags, 0, 1, 0, &place));
}

// The range has to match the locked one exactly: one byte at the same offset.
int OsUnlock(int fd) {
  OVERLAPPED place{};
  place.OffsetHigh = kLockOffsetHigh;
  return ErrnoUnless(::UnlockFileEx(Handle(fd), 0, 1, 0, &place));
}

int OsMapReadOnly(int fd, std::size_t size, std::size_t room, OsMapping& mapping) {
  (void)room;  // a view must not pass the end of the file here
  mapping = {};
  // An empty file cannot be mapped, so it succeeds with a mapping that holds nothing.
  if (size == 0)
    return 0;
  // A view must not reach past the end of the file on Windows: the caller asks for no more than
  // the file holds, and the mapping object is sized to exactly that.
  const std::uint64_t length = size;
  HANDLE object = ::CreateFileMappingW(Handle(fd), nullptr, PAGE_READONLY, DWORD(length >> 32),
                                       DWORD(length & 0xFFFFFFFFu), nullptr);
  if (object == nullptr)
    return LastErrno();
  void* view = ::MapViewOfFile(object, FILE_MAP_READ, 0, 0, size);
  if (view == nullptr) {
    // Taken before CloseHandle, which may overwrite the last error.
    const int error = LastErrno();
    ::CloseHandle(object);
    return error;
  }
  mapping.data = static_cast<const char*>(view);
  mapping.size = size;
  // Kept so that OsUnmap can close the mapping object along with the view.
  mapping.handle = reinterpret_cast<std::intptr_t>(object);
  return 0;
}

// Each part is released only if present, so an empty mapping is accepted, and the reset makes a
// second call harmless.
void OsUnmap(OsMapping& mapping) {
  if (mapping.data != nullptr)
    ::UnmapViewOfFile(mapping.data);
  if (mapping.handle != 0)
    ::CloseHandle(reinterpret_cast<HANDLE>(mapping.handle));
  mapping = {};
}

void OsAdviseSequential(const OsMapping& mapping) {
  (void)mapping;
}

std::tm OsLocalTime(std::time_t when) {
  std::tm parts{};
  ::localtime_s(&parts, &when);
  return parts;
}

// No algorithm handle is needed, since the flag picks the system's preferred generator. The buffer
// is filled whole or the call fails, so there is no loop as on Linux.
bool OsRandomBytes(void* data, std::size_t size) {
  return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, static_cast<PUCHAR>(data), ULONG(size),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

// Takes size before alignment, the reverse of aligned_alloc, and needs no rounding of the size.
// Such a block must go back through OsAlignedFree, because plain free cannot release it.
void* OsAlignedAlloc(std::size_t alignment, std::size_t size) {
  return ::_aligned_malloc(size, alignment);
}

void OsAdviseHugePages(void* block, std::size_t size) {
  (void)block;
  (void)size;
}

void OsAlignedFree(void* block) {
  ::_aligned_free(block);
}

long OsProcessId() {
  return long(::GetCurrentProcessId());
}

// In text mode the C runtime would write "\n" as "\r\n" and take a Ctrl-Z in the input for its
// end, which changes binary data. Call it before the streams are used.
void OsBinaryStandardStreams() {
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

// The counterpart of Narrow, measuring first and filling second; an empty string returns early
// because the system call rejects length 0.
std::wstring OsWide(const std::string& utf8) {
  if (utf8.empty())
    return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring wide(std::size_t(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), length);
  return wide;
}

// ---- The seam (os.h): the system's own calls behind the table ----
const OsFileCalls kOsSystemFileCalls{SystemOpen,       SystemWriteAt,   SystemWrite,   SystemSync,
                                     SystemSyncData,   SystemTruncate,  SystemReplace, SystemRemove,
                                     SystemMakeFolder, SystemSyncFolder};

// Lets a replacement behind the table report its error through OsLastError, since lastError is
// private to this file.
void OsSetLastError(int error) {
  lastError = error;
}

std::vector<std::string> OsArguments(int argc, char** argv) {
  int count = 0;
  // argv comes in the process's code page, which may not hold every character, so the wide command
  // line is split again and converted to UTF-8.
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // Falls back to argv as given. Both ways leave out the program's name.
  if (wide == nullptr)
    return {argv + 1, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i)
    arguments.push_back(Narrow(wide[i], std::wcslen(wide[i])));
  ::LocalFree(wide);
  return arguments;
}
