/*
 * Swaps the tables of functions through which the engine and the core reach the disk, so that a
 * test can make calls fail or keep a list of them. A ScopedFileFault puts kFaulty in place, where
 * FailsNow counts the matching calls and chooses between an error and the real call. A
 * ScopedFileCallRecorder first reads the folder's files, then installs kRecording, whose entries
 * pass the call on and note it if it succeeded. The state lives in globals, not in the objects, so
 * only one fault and one recorder can be in use at a time.
 */
#include "file_faults.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "os.h"
#include "xbase.h"

namespace {

// A pack writes its indexes' new files on threads of their own while it writes the table's: every
// call through these seams takes this lock, so that the fault's count and the record stay whole.
std::recursive_mutex seamLock;
// Held as a local for the length of a call; the mutex is recursive, so a call that reaches another
// of these seams on the same thread does not block itself.
struct Serialized {
  std::lock_guard<std::recursive_mutex> guard{seamLock};
};

// The fault in force; one at a time.
FileFault active;
int seen = 0;
bool failed = false;

// The path an open descriptor leads to, with '/' between its parts; "" when unknown.
std::string NameOf(int fd) {
#ifdef _WIN32
  wchar_t target[32768] = {};
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const DWORD length = ::GetFinalPathNameByHandleW(handle, target, 32767, FILE_NAME_NORMALIZED);
  // A path too long for the buffer gives the size needed instead of 0, so a length of 32767 or
  // more is a failure too.
  if (length == 0 || length >= 32767)
    return "";
  std::wstring name(target, length);
  // The system answers in the form \\?\C:\data\a.dbf; without its first four characters this
  // becomes the ordinary C:/data/a.dbf.
  if (name.starts_with(L"\\\\?\\"))
    name.erase(0, 4);
  return std::filesystem::path(name).generic_string();
#else
  std::string target;
  return OsReadLink("/proc/self/fd/" + std::to_string(fd), target) == 0 ? target : "";
#endif
}

// Counts the call if it matches and tells whether to fail it. With succeeding = 2 the first two
// matching calls see 0 and 1 and pass; the third sees 2 and fails, as do those after it, since the
// count only grows. The text is sought in the whole path, so a folder's name can match as well.
bool FailsNow(FileFault::Kind kind, const std::string& name) {
  const Serialized serialized;
  if (kind != active.kind ||
      (!active.onFilesNamed.empty() && name.find(active.onFilesNamed) == std::string::npos))
    return false;
  if (seen++ < active.succeeding)
    return false;
  failed = true;
  // Set last, so that the caller finds this value in errno beside the -1 it gets.
  errno = active.error;
  return true;
}

// The entries stand in the order of XdbFileOps' fields. The lock is released when FailsNow
// returns, so the real calls run outside it. Truncations go straight through and are not counted.
const XdbFileOps kFaulty = {
    [](int fd, const void* data, std::size_t size, std::int64_t offset) -> long {
      return FailsNow(FileFault::kWrite, NameOf(fd))
                 ? -1
                 : XdbRealFileOps().pwrite(fd, data, size, offset);
    },
    [](int fd) { return FailsNow(FileFault::kSync, NameOf(fd)) ? -1 : XdbRealFileOps().fsync(fd); },
    XdbRealFileOps().ftruncate,
    [](const char* from, const char* to) {
      // A rename is matched by its new name, not the old one.
      return FailsNow(FileFault::kRename, to) ? -1 : XdbRealFileOps().rename(from, to);
    },
};

// ---- The recorder, on the operating system's table of calls ----
std::vector<FileCall> recorded;
RecordedFiles startFiles;
std::string recordedFolder;  // canonical, without a final '/'
std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> ids;
std::uint64_t lastId = 0;

// The name of PATH relative to the recorded folder, or "" when it lies outside it.
std::string Relative(const std::string& path) {
  if (path == recordedFolder)
    return ".";
  const std::string prefix = recordedFolder + "/";
  // The slash in the prefix keeps neighbours out: with /tmp/a recorded, /tmp/a/BNG/User.dbf gives
  // BNG/User.dbf, but /tmp/ab/User.dbf gives an empty name.
  return path.starts_with(prefix) ? path.substr(prefix.size()) : "";
}

// An entry's name as the system resolves it, without following a link in the last step.
std::string RelativeName(const std::string& path) {
  std::error_code failure;
  const std::filesystem::path whole = std::filesystem::absolute(path, failure);
  // Only the parent is resolved: resolving the whole path would name a link's target when it is
  // the link that is renamed or removed.
  const std::filesystem::path folder =
      std::filesystem::weakly_canonical(whole.parent_path(), failure);
  return Relative((folder / whole.filename()).generic_string());
}

std::uint64_t IdOf(const OsFileInfo& status, bool created = false) {
  std::uint64_t& id = ids[{status.device, status.inode}];
  // A created file may be given the inode of one removed earlier, so it gets a new number even
  // when the pair is already known.
  if (id == 0 || created)
    id = ++lastId;
  return id;
}

// The recorded file an open descriptor leads to: its id, and whether it is a folder (its name
// then) or a file under the folder at all.
struct Described {
  bool recorded = false, folder = false;
  std::uint64_t id = 0;
  std::string name;
  long long size = 0;
};
Described Describe(int fd) {
  Described file;
  OsFileInfo status;
  const std::string name = Relative(NameOf(fd));
  if (name.empty() || OsInfoOfFile(fd, status) != 0)
    return file;
  file.recorded = true;
  file.folder = status.folder;
  file.id = IdOf(status);
  file.name = name;
  file.size = static_cast<long long>(status.size);
  return file;
}

// Has to run before a rename or removal, while the name still leads to the file; 0 when nothing is
// there.
std::uint64_t IdOfName(const std::string& path) {
  OsFileInfo status;
  return OsInfoOfPath(path, false, status) == 0 && status.exists ? IdOf(status) : 0;
}

void RecordWrite(const Described& file, const void* data, long long wrote, long long offset) {
  // A short write is recorded with the bytes that went through: 100 of 512 give 100. Failed writes
  // leave no entry.
  if (file.recorded && wrote > 0)
    recorded.push_back({FileCall::kWrite, "", "", offset,
                        std::string(static_cast<const char*>(data), std::size_t(wrote)), file.id});
}

// Serves both sync calls, which give the same kind of entry; a descriptor open on a folder gives a
// folder sync with its name.
int RecordSync(int fd, int (*real)(int)) {
  const Described file = Describe(fd);
  const int error = real(fd);
  if (file.recorded && error == 0)
    recorded.push_back(file.folder ? FileCall{FileCall::kSyncFolder, file.name, "", 0, "", file.id}
                                   : FileCall{FileCall::kSync, "", "", 0, "", file.id});
  return error;
}

const OsFileCalls kRecording = {
    [](const std::string& path, unsigned flags, int& fd, unsigned mode) {
      const Serialized serialized;
      const bool creating = (flags & (kOsCreate | kOsCreateExclusive)) != 0;
      OsFileInfo before, status;
      // Asked before the open, which would itself make the file exist; a create flag on a file
      // already there is not a creation.
      const bool existed = OsInfoOfPath(path, false, before) == 0 && before.exists;
      const int error = kOsSystemFileCalls.open(path, flags, fd, mode);
      const std::string name = RelativeName(path);
      if (error == 0 && creating && !existed && !name.empty() && OsInfoOfFile(fd, status) == 0)
        recorded.push_back({FileCall::kCreate, name, "", 0, "", IdOf(status, true)});
      return error;
    },
    [](int fd, const void* data, std::size_t size, std::int64_t offset) {
      const Serialized serialized;
      const Described file = Describe(fd);
      const long long wrote = kOsSystemFileCalls.writeAt(fd, data, size, offset);
      RecordWrite(file, data, wrote, offset);
      return wrote;
    },
    [](int fd, const void* data, std::size_t size) {
      const Serialized serialized;
      const Described file = Describe(fd);  // the end the append goes to
      const long long wrote = kOsSystemFileCalls.write(fd, data, size);
      RecordWrite(file, data, wrote, file.size);
      return wrote;
    },
    [](int fd) {
      const Serialized serialized;
      return RecordSync(fd, kOsSystemFileCalls.sync);
    },
    [](int fd) {
      const Serialized serialized;
      return RecordSync(fd, kOsSystemFileCalls.syncData);
    },
    [](int fd, std::int64_t size) {
      const Serialized serialized;
      const Described file = Describe(fd);
      const int error = kOsSystemFileCalls.truncate(fd, size);
      if (file.recorded && error == 0)
        recorded.push_back({FileCall::kTruncate, "", "", size, "", file.id});
      return error;
    },
    [](const std::string& from, const std::string& to) {
      const Serialized serialized;
      const std::uint64_t id = IdOfName(from);
      const std::string name = RelativeName(from), target = RelativeName(to);
      const int error = kOsSystemFileCalls.replace(from, to);
      if (error == 0 && !name.empty() && !target.empty())
        recorded.push_back({FileCall::kRename, name, target, 0, "", id});
      return error;
    },
    [](const std::string& path) {
      const Serialized serialized;
      const std::uint64_t id = IdOfName(path);
      const std::string name = RelativeName(path);
      const int error = kOsSystemFileCalls.remove(path);
      if (error == 0 && !name.empty())
        recorded.push_back({FileCall::kRemove, name, "", 0, "", id});
      return error;
    },
    kOsSystemFileCalls.makeFolder,
    [](const std::string& folder) {
      const Serialized serialized;
      std::error_code failure;  // a folder is named as the system resolves it, links and all
      const std::string name =
          Relative(std::filesystem::weakly_canonical(folder.empty() ? "." : folder, failure)
                       .generic_string());
      const int error = kOsSystemFileCalls.syncFolder(folder);
      // No descriptor is at hand here, so the entry has id 0, unlike a folder synced through one.
      if (error == 0 && !name.empty())
        recorded.push_back({FileCall::kSyncFolder, name, "", 0, "", 0});
      return error;
    },
};

}  // namespace

ScopedFileCallRecorder::ScopedFileCallRecorder(const std::string& folder) {
  recorded.clear();
  startFiles.clear();
  ids.clear();
  recordedFolder = std::filesystem::weakly_canonical(folder).generic_string();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(recordedFolder)) {
    OsFileInfo status;
    if (!entry.is_regular_file() || OsInfoOfPath(entry.path().string(), false, status) != 0)
      continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    startFiles[Relative(entry.path().generic_string())] = {IdOf(status), bytes.str()};
  }
  OsSetFileCalls(&kRecording);
}

ScopedFileCallRecorder::~ScopedFileCallRecorder() {
  OsSetFileCalls(nullptr);
}

const RecordedFiles& ScopedFileCallRecorder::start() const {
  return startFiles;
}

// Refers to the shared list, which the next recorder clears: copy what must last longer.
const std::vector<FileCall>& ScopedFileCallRecorder::calls() const {
  return recorded;
}

ScopedFileFault::ScopedFileFault(const FileFault& fault) {
  active = fault;
  seen = 0;
  failed = false;
  XdbSetFileOps(&kFaulty);
}

ScopedFileFault::~ScopedFileFault() {
  XdbSetFileOps(nullptr);
}

bool ScopedFileFault::fired() const {
  return failed;
}
