#pragma once
// Faults of the table engine's file calls through its file seam, as a full or failing disk shows
// them: every call of one kind fails (errno set) once `succeeding` calls of that kind have gone
// through; with `onFilesNamed`, only calls on files whose name holds that text count and fail.

#include <cerrno>
#include <string>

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
