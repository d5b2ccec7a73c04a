#pragma once
// The services of the operating system that need no Qt, for the Qt-free core (the activity log,
// tovri-tables) as for the program: file copies and lookups, the activity log's file, the clock,
// and the desktop's registered programs. They share the namespace of src/platform, which holds
// the services built over Qt (the credential store, the desktop's open action), so that a
// caller sees one set of services. Files and time go through the table of calls in src/os; the
// desktop's registered programs ask the system themselves (xdg-mime and xdg-open started with
// posix_spawn, the shell's association): nothing else in the core starts a program or reads an
// association.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---- Files --------------------------------------------------------------------------------------
// The process's current directory, without a trailing separator (so the root is the empty text,
// and CurrentDirectory() + "/" + name is always a path). Also empty when the folder is gone.
std::string CurrentDirectory();
// The working folder is the process's current directory, which the kernel holds for the process:
// names relative to it ("./User.dbf") resolve in the folder the program started in even after it
// was renamed, and once it has been removed every open and every create in it fails, so nothing
// is ever written anywhere else. RememberStartFolder keeps its path for messages (the first call
// wins); StartFolder gives it back ("" before the first call).
void RememberStartFolder();
const std::string& StartFolder();
// True when the current directory has been removed since the program started.
bool WorkingFolderIsGone();
// The path of the entry of `folder` whose name equals `name` without regard to case; an exact
// match wins. When none exists, folder + "/" + name. Letters A to Z match their lower case; among
// several case variants with none spelled exactly as asked, the lowest in byte order wins, so a
// name asked in one spelling always finds the same file. `name` may hold "/"-separated folders
// ("BNG/application.idx"): each is matched in turn, and the part from the first one not found on
// is kept as given.
std::string FindIgnoringCase(const std::string& folder, const std::string& name);
// The entry a symbolic link at `path` names, following a chain of links (at most 16); a relative
// link is read from the link's own folder. Any other path comes back as it is. Writers use it so
// that a link a user made on purpose keeps pointing at the file it names.
std::string FollowLinks(const std::string& path);
// The folder part and the last name of a path, split at every separator of the system ('/', and
// '\\' on Windows) and never inside a root ("/", "C:\\"): "." for a bare name.
std::string FolderOf(const std::string& path);
std::string BaseNameOf(const std::string& path);
bool FileExists(const std::string& path);   // a regular file, links followed
bool EntryExists(const std::string& path);  // any entry at all, a link itself included
bool DirectoryExists(const std::string& path);
// An existing entry that this process may not write (made read-only, or on a read-only file
// system), as a copy onto it would find it. A missing entry is not write-protected.
bool IsWriteProtected(const std::string& path);
// Creates a new empty file from `pattern`, whose last six characters "XXXXXX" become random
// letters and digits, opened for reading and writing with O_CREAT | O_EXCL | O_NOFOLLOW (mode
// 0600): never an existing file, never through a link. Returns the descriptor, or -1 with
// `pattern` unchanged; on success `pattern` holds the name made.
int CreateUniqueFile(std::string& pattern);

// Temporary copies are named "." + the target's name + ".copy-" + six random characters, in the
// target's own folder. CopyTemporaryTarget gives the target's name of such an entry name, or ""
// when the name is not one of ours.
std::string CopyTemporaryTarget(const std::string& entryName);

// A complete copy of a file, made durable in a temporary beside its target and waiting to be
// renamed over it. The target is followed through symbolic links first, so the copy replaces the
// file a link names and the link stays. While the object lives it holds an exclusive advisory
// lock on the temporary, so that RemoveAbandonedFile never takes it; destroying it uncommitted
// removes the temporary.
class StagedCopy {
 public:
  StagedCopy() = default;
  // Copies every byte of `from` (a regular file) into a temporary beside `to` and syncs it. A
  // replaced file keeps its permissions; a new one gets the source's. ok() tells the outcome.
  StagedCopy(const std::string& from, const std::string& to);
  StagedCopy(StagedCopy&& other) noexcept;
  StagedCopy& operator=(StagedCopy&& other) noexcept;
  StagedCopy(const StagedCopy&) = delete;
  StagedCopy& operator=(const StagedCopy&) = delete;
  ~StagedCopy();
  bool ok() const { return fd_ >= 0; }
  const std::string& temporary() const { return temporary_; }
  const std::string& target() const { return target_; }  // links followed
  // Renames the temporary over the target and syncs the folder. Returns false (and removes the
  // temporary) when the rename fails; the target is then as it was.
  bool Commit();

 private:
  void Discard();
  int fd_ = -1;
  std::string temporary_, target_;
};

// Copies `from` (a plain file: a FIFO or a device is refused without waiting on it) over `to` so
// that `to` is never left half-written: a StagedCopy, committed.
// Returns false and leaves `to` as it was when anything fails; no temporary is left behind.
bool ReplaceFileWithCopy(const std::string& from, const std::string& to);
// Writes `bytes` as the whole new content of `path` the same way (temporary, sync, rename).
bool ReplaceFileWithBytes(const std::string& path, const std::string& bytes);
// Renames an entry over another and syncs the folder of the new name.
bool RenameFile(const std::string& from, const std::string& to);
// Removes a file or link (never a folder); true when it is gone afterwards.
bool RemoveFile(const std::string& path);
// Creates a folder unless one exists; true when a folder is there afterwards.
bool MakeFolder(const std::string& path);
// The names of a folder's entries, "." and ".." left out; empty when it cannot be read.
std::vector<std::string> FolderEntries(const std::string& folder);
// Removes a regular file (never a link, never a folder) that no process holds an advisory lock
// on: a temporary whose writer has ended. Returns whether it was removed.
bool RemoveAbandonedFile(const std::string& path);
// Renames such a file over `to` (syncing the folder); false when it is held, absent or a link.
bool RenameAbandonedFile(const std::string& from, const std::string& to);
// Appends bytes to a file (created when missing) while holding an exclusive advisory lock, so
// that a second process appending to the same file never interleaves within an entry. The file is
// opened, locked (flock), written in full and closed within the call. Returns false when the file
// cannot be opened, locked or written; never throws.
bool AppendLocked(const std::string& path, const std::string& bytes);
// The activity log's file, opened as the tables are: never waited on (O_NONBLOCK, so a FIFO fails
// at once), no link followed (the caller resolves the links it means to follow), a plain file
// only, created only when `create`. Then its exclusive lock is taken, waiting at most two seconds
// for another appender. Returns the descriptor, or -1 with `reason` saying why in a few words.
int OpenLogFile(const std::string& path, bool create, std::string& reason);
long long LogFileSize(int fd);  // -1 when it cannot be told
// Each returns false with `reason` set when the call failed.
bool AppendToLogFile(int fd, std::string_view bytes, std::string& reason);
bool SyncLogFile(int fd, std::string& reason);
// Brings the log's folder to the disk, so that a log the append created keeps its name.
bool SyncLogFolder(const std::string& folder, std::string& reason);
bool CutLogFile(int fd, long long size, std::string& reason);
bool CloseLogFile(int fd, std::string& reason);  // also releases the lock
// Takes room for `size` more bytes at `offset` from the disk without changing the file's size,
// so that a later append of them cannot find the disk full (where the file system can).
bool ReserveLogSpace(int fd, long long offset, long long size, std::string& reason);
// At most `size` bytes of a plain file from `offset` (fewer at its end); false when it cannot be
// read or is not a plain file.
bool ReadFileRange(const std::string& path, long long offset, std::size_t size, std::string& bytes);
// Reads at most maxBytes from the start of a plain file; empty when it cannot be read or is not a
// plain file (a symbolic link, a FIFO, a device or a folder), which is never waited on.
std::string ReadFilePrefix(const std::string& path, std::size_t maxBytes);
// What a path names itself, links not followed.
enum class EntryKind { Missing, PlainFile, Other };
EntryKind KindOfEntry(const std::string& path);

// ---- Clock --------------------------------------------------------------------------------------
struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
LocalTime Now();
// Replaces the clock (tests); an empty function restores the real local time.
void SetClock(std::function<LocalTime()> clock);

// ---- The desktop's registered programs ---------------------------------------------------------
// Whether the desktop has a program registered for links of `scheme` ("mailto"). On Linux and
// the other free Unix systems that is what `xdg-mime query default x-scheme-handler/SCHEME`
// answers: a name, or nothing; without xdg-mime the answer is no, and a query that gives no
// answer within `boundMilliseconds` counts as yes (it and whatever it started are then killed).
// On Windows the answer is the shell's association for the protocol, on macOS the default
// application for it. `whileWaiting`, when set, is called every few tens of milliseconds while
// the query runs (the program repaints its windows there).
bool SchemeHandlerExists(const std::string& scheme, int boundMilliseconds,
                         const std::function<void()>& whileWaiting = {});

#if defined(__unix__)
// The first executable regular file named `program` in the folders of PATH; "" when none is.
std::string FindOnPath(const std::string& program);
// Starts `program` with `arguments` and no shell, /dev/null as standard input, none of this
// process's other open files, default signal handling and a session of its own, and waits at
// most `boundMilliseconds`, calling `whileWaiting` as SchemeHandlerExists does. True when it
// exits with status 0 within the bound, or still runs at the bound (it is then left to run, and a
// thread of its own reaps it when it ends); false for any other status or a failed start.
bool RunUntilBound(const std::string& program, const std::vector<std::string>& arguments,
                   int boundMilliseconds, const std::function<void()>& whileWaiting = {});
#endif

}  // namespace platform
