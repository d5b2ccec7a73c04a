#pragma once
// Faults of the table engine's file calls through its file seam, as a full or failing disk shows
// them: every call of one kind fails (errno set) once `succeeding` calls of that kind have gone
// through; with `onFilesNamed`, only calls on files whose name holds that text count and fail.

#include <cerrno>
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

// Every write, truncation, sync and rename of the engine, recorded as it passes to the real
// calls, with the name of the file each one touches (the name it has at that moment, without
// its folder: a rename's new name is `target`; a sync of a folder names the folder itself).
struct FileCall {
  enum Kind { kWrite, kTruncate, kSync, kRename } kind = kWrite;
  std::string file, target;
  long long offset = 0;  // a write's place; a truncation's new size
  std::string bytes;     // a write's
};

class ScopedFileCallRecorder {
 public:
  ScopedFileCallRecorder();
  ~ScopedFileCallRecorder();
  ScopedFileCallRecorder(const ScopedFileCallRecorder&) = delete;
  ScopedFileCallRecorder& operator=(const ScopedFileCallRecorder&) = delete;
  const std::vector<FileCall>& calls() const;
};
