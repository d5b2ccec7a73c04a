#pragma once
// Faults of the table engine's file calls through its file seam, as a full or failing disk shows
// them: every call of one kind fails (errno set) once `succeeding` calls of that kind have gone
// through; with `onFilesNamed`, only calls on files whose name holds that text count and fail.
// Only the engine's calls count (XdbFileOps), not the activity log's or a copy's: the recorder
// below sees those too, through the operating system's table of calls.

#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct FileFault {
  enum Kind { kWrite, kSync, kRename } kind = kWrite;
  int succeeding = 0;
  std::string onFilesNamed;
  int error = ENOSPC;
};

// Installs the fault for its lifetime; the real calls come back when it ends.
class ScopedFileFault {
 public:
  explicit ScopedFileFault(const FileFault& fault);
  ~ScopedFileFault();
  ScopedFileFault(const ScopedFileFault&) = delete;
  ScopedFileFault& operator=(const ScopedFileFault&) = delete;
  bool fired() const;  // whether a call failed
};

// Every call of the whole core that changes a file under one folder (the engine's, an import's,
// a backup's, the activity log's), recorded as it passes to the system through the operating
// system's table of calls (os.h). Names are relative to the folder ("Application.dbf",
// "BNG/User.dbf"; the folder itself is "."). `id` tells files apart as the disk does: a file
// keeps its id through renames, and each file created gets a new one.
struct FileCall {
  enum Kind { kWrite, kTruncate, kSync, kRename, kCreate, kRemove, kSyncFolder } kind = kWrite;
  std::string file;      // a rename's old name; a folder sync's folder; empty for a write or sync
  std::string target;    // a rename's new name
  long long offset = 0;  // a write's place (an append's: the end it found); a truncation's size
  std::string bytes;     // a write's
  std::uint64_t id = 0;  // the file written, cut, synced, created, removed or renamed
};

// A file under the folder when the recording starts.
struct RecordedFile {
  std::uint64_t id = 0;
  std::string bytes;
};
using RecordedFiles = std::map<std::string, RecordedFile>;

class ScopedFileCallRecorder {
 public:
  explicit ScopedFileCallRecorder(const std::string& folder);
  ~ScopedFileCallRecorder();
  ScopedFileCallRecorder(const ScopedFileCallRecorder&) = delete;
  ScopedFileCallRecorder& operator=(const ScopedFileCallRecorder&) = delete;
  // The files under the folder as the recording found them, by name.
  const RecordedFiles& start() const;
  const std::vector<FileCall>& calls() const;
};
