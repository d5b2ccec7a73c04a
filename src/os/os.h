#pragma once
// The operating system, behind one small table of calls: files, locks, syncs, mappings, folders,
// time and randomness. One side for POSIX systems (os_posix.cpp) and one for Windows
// (os_windows.cpp) implement it; nothing else in the Qt-free core calls the system for these.
// The one other caller is services/desktop_handler.cpp, which asks the desktop which program
// handles a kind of link and starts that program: a question for each desktop (xdg-mime, the
// shell's associations), not for the kernel, kept beside the only service that asks it.
//
// ---- Errors ----
// Calls that can fail answer 0 on success and an errno value on failure (ENOENT, EACCES, EEXIST,
// ELOOP, EISDIR, ENOSPC, EWOULDBLOCK, ...). The Windows side maps its own error codes to these,
// so that callers test and report one set of numbers on every system.
//
// ---- Files ----
// A file is opened in binary mode, never inherited by child processes, and without waiting on it:
// a FIFO or a device answers at once (and is then refused by the caller on OsFileInfo::regular).
// kOsNoFollow refuses a name that is a symbolic link (Windows: a reparse point) instead of opening
// what it points to. Offsets and sizes are 64-bit on every system.
//
// ---- Locks ----
// A lock is held by an open file and covers the whole file for every process that asks for one
// through this interface. POSIX: flock. Windows: LockFileEx on one byte far past any end of file,
// because Windows locks are mandatory and the data bytes must stay readable by programs that take
// no lock.
//
// ---- Replacing ----
// OsReplace renames FROM over TO in one step, replacing TO when it exists; on Windows with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, which refuses to replace a file that is open
// or mapped without delete sharing: close and unmap a file before another is renamed over it.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// An open file is a descriptor (an int, -1 for none): the system's own on POSIX systems, the C
// runtime's over the file's HANDLE on Windows, so that code holding files is the same on both.

enum OsOpenFlags : unsigned {
  kOsRead = 1u << 0,
  kOsWrite = 1u << 1,
  kOsCreate = 1u << 2,           // create when missing
  kOsCreateExclusive = 1u << 3,  // create, and fail with EEXIST when the name is taken
  kOsNoFollow = 1u << 4,         // refuse a symbolic link (ELOOP) instead of following it
  kOsAppend = 1u << 5,           // every write goes to the end of the file
};

// Opens PATH; the new file's permission bits are MODE where the system has them (read-write for
// the owner, read for others, is the usual 0644).
int OsOpen(const std::string& path, unsigned flags, int& fd, unsigned mode = 0644);
// Closes FD and sets it to -1 (does nothing for -1); a late write error shows in the answer.
int OsClose(int& fd);
// Reads or writes at OFFSET, without moving a shared file position; answers the bytes moved, or
// -1 with OsLastError() telling why.
long long OsReadAt(int fd, void* data, std::size_t size, std::int64_t offset);
long long OsWriteAt(int fd, const void* data, std::size_t size, std::int64_t offset);
// Appends through a file opened with kOsAppend; answers the bytes written or -1.
long long OsWrite(int fd, const void* data, std::size_t size);
// The errno value of the last OsReadAt, OsWriteAt or OsWrite that answered -1 on this thread.
int OsLastError();
// Brings the file's bytes (and, for OsSync, its size and times) to the disk before it answers.
int OsSync(int fd);
int OsSyncData(int fd);
// Starts writing the file's changed pages to the disk without waiting, so that a later sync has
// less to wait for (a hint: does nothing where the system has no such call).
void OsStartWriteback(int fd);
int OsTruncate(int fd, std::int64_t size);
// Takes SIZE bytes of room on the disk from OFFSET without changing the file's size, so that a
// later write there cannot fail for want of space (0 where the system or file system has no such
// call: the write then finds out).
int OsReserve(int fd, std::int64_t offset, std::int64_t size);
// Copies the permission bits of SOURCE to FD, or sets them to MODE, where the system has them.
int OsCopyMode(int fd, const std::string& source);
int OsSetMode(int fd, unsigned mode);

// ---- What a file is ----
struct OsFileInfo {
  bool exists = false;
  bool regular = false;
  bool folder = false;
  bool link = false;  // only from OsInfoOfPath with followLinks false
  bool readOnly = false;
  std::uint64_t device = 0;  // with inode, the file's identity (Windows: volume serial, file index)
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;  // nanoseconds since 1970 (Windows: in steps of 100 ns)
  std::int64_t changedNs = 0;   // POSIX: the inode's change time; Windows: the change time too
};
int OsInfoOfFile(int fd, OsFileInfo& info);
// An answer of 0 with info.exists false means there is no such name.
int OsInfoOfPath(const std::string& path, bool followLinks, OsFileInfo& info);
// The smallest step by which the system's file times move (1 ns on Linux, 100 ns on Windows).
std::int64_t OsFileTimeTickNs();
// Sets the file's modification time (the access time is left to the system).
int OsSetModified(int fd, std::int64_t modifiedNs);

// ---- Names and folders ----
int OsReplace(const std::string& from, const std::string& to);
int OsRemove(const std::string& path);
int OsMakeFolder(const std::string& path);
// Brings FOLDER's entries (a rename, a new name) to the disk; nothing to do on Windows, where the
// file system keeps its names in its own journal.
int OsSyncFolder(const std::string& folder);
// A descriptor of FOLDER that OsSync brings to the disk as OsSyncFolder does, for callers that
// sync through a table of their own; ENOSYS on Windows, which needs no folder sync.
int OsOpenFolder(const std::string& folder, int& fd);
// The names in FOLDER, without "." and "..", in no particular order.
int OsListFolder(const std::string& folder, std::vector<std::string>& names);
// The target a symbolic link names, as written in the link.
int OsReadLink(const std::string& path, std::string& target);
// The process's working folder; ENOENT when it has been removed.
int OsCurrentFolder(std::string& folder);
// Whether this process may write FILE (0), as the effective user: EACCES, EROFS or EPERM when not.
// The owner's read-only mode stops a writer that is not an administrator; root ignores it here as
// every write of root does.
int OsMayWrite(const std::string& path);
// A new empty folder under the system's temporary folder whose name begins with PREFIX.
int OsMakeUniqueFolder(const std::string& prefix, std::string& folder);
// Whether C separates folders in a path: '/' everywhere, '\\' too on Windows.
bool OsIsSeparator(char c);
// The length of the part of PATH that names a root or a drive ("/", "C:", "C:\\", "\\\\server\\").
std::size_t OsRootLength(const std::string& path);

// ---- Locks ----
enum class OsLockKind { kShared, kExclusive };
// Takes the lock, or answers EWOULDBLOCK at once when another file holds one that excludes it.
int OsTryLock(int fd, OsLockKind kind);
// Takes the lock, waiting as long as another file holds one that excludes it.
int OsLock(int fd, OsLockKind kind);
int OsUnlock(int fd);

// ---- Mapping ----
// A read-only view of the first SIZE bytes of a file (SIZE no larger than the file), shared
// with it: later writes through a descriptor show in it. Where the system allows a view to reach
// past the end of the file (POSIX), it reaches ROOM bytes, so that a file that grows stays
// readable through it up to there; on Windows a view never passes the end. size tells how far the
// view reaches.
// Whether a view may reach past the end of its file, and a file this process holds open or
// mapped may be renamed over or removed: both on POSIX systems; neither on Windows, where a file
// is closed and unmapped before it is replaced, and bytes past a view are read, not mapped.
#ifdef _WIN32
inline constexpr bool kOsViewsPassTheEnd = false;
inline constexpr bool kOsReplacesHeldFiles = false;
#else
inline constexpr bool kOsViewsPassTheEnd = true;
inline constexpr bool kOsReplacesHeldFiles = true;
#endif
struct OsMapping {
  const char* data = nullptr;
  std::size_t size = 0;
  std::intptr_t handle = 0;  // the mapping object on Windows
};
int OsMapReadOnly(int fd, std::size_t size, std::size_t room, OsMapping& mapping);
void OsUnmap(OsMapping& mapping);
// Tells the system that the view will be read from start to end (a hint; may do nothing).
void OsAdviseSequential(const OsMapping& mapping);

// ---- Time, randomness, memory, processes ----
std::tm OsLocalTime(std::time_t when);
bool OsRandomBytes(void* data, std::size_t size);
void* OsAlignedAlloc(std::size_t alignment, std::size_t size);
// Asks for huge pages under a large block from OsAlignedAlloc (a hint: may do nothing).
void OsAdviseHugePages(void* block, std::size_t size);
void OsAlignedFree(void* block);
long OsProcessId();
// Standard input and output carry bytes as they are (Windows: no CR added or taken away).
void OsBinaryStandardStreams();

// ---- The seam of the calls that change files ----
// OsOpen, OsWriteAt, OsWrite, OsSync, OsSyncData, OsTruncate, OsReplace, OsRemove, OsMakeFolder
// and OsSyncFolder call the system through this table, so that a test can see every write, cut,
// sync, create, remove and rename of the whole core in its order (the engine's, an import's, a
// backup's), or fail one as a full or failing disk would. Each entry answers as its function
// does; one that answers -1 for a write first sets the error with OsSetLastError. The system's
// own table is used until a test installs another.
struct OsFileCalls {
  int (*open)(const std::string& path, unsigned flags, int& fd, unsigned mode);
  long long (*writeAt)(int fd, const void* data, std::size_t size, std::int64_t offset);
  long long (*write)(int fd, const void* data, std::size_t size);
  int (*sync)(int fd);
  int (*syncData)(int fd);
  int (*truncate)(int fd, std::int64_t size);
  int (*replace)(const std::string& from, const std::string& to);
  int (*remove)(const std::string& path);
  int (*makeFolder)(const std::string& path);
  int (*syncFolder)(const std::string& folder);
};
extern const OsFileCalls kOsSystemFileCalls;
// Installs CALLS (nullptr: the system's own again). Only while no other thread changes files.
void OsSetFileCalls(const OsFileCalls* calls);
void OsSetLastError(int error);

// The program's arguments after its name, in UTF-8: on POSIX systems argv as it is; on Windows
// the wide command line split as the C runtime splits it, whatever the ANSI code page (which
// argv arrives in, and which cannot hold every name a user gives).
#ifdef _WIN32
std::vector<std::string> OsArguments(int argc, char** argv);
#else
inline std::vector<std::string> OsArguments(int argc, char** argv) {
  return {argv + 1, argv + argc};
}
#endif

#ifdef _WIN32
// A UTF-8 path or text as the wide-character calls of Windows take it.
std::wstring OsWide(const std::string& utf8);
#endif
