#pragma once
// Crash states of one change, from its recorded file calls (file_faults.h): each kill (every
// prefix of the calls, all of it kept) and each power cut (every prefix, with each file's writes
// up to its last completed sync kept, a create, rename or remove kept once its folder was synced,
// and any subset of the other calls of the prefix; on Windows, whose file system journals name
// changes in order, a name change is kept by any later sync, and the kept ones are the first).
// Subsets: all of them while at most 10 calls are unsynced; beyond that, those that drop at most 2
// of them and those that keep at most 2 (a few hundred per prefix instead of 2^n). Identical states
// are judged once.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "file_faults.h"

// The files of a state by their names under the recorded folder.
using FileTree = std::map<std::string, std::string>;

struct CrashReplay {
  int judged = 0, bad = 0;
  std::string firstFault;  // which state, and what is wrong with it
};

// Calls `judge` for each distinct state and `phase` of its prefix (the number of calls made
// before the crash; a state is judged once per phase), and counts the states it finds at fault
// (it answers what is wrong, or "").
CrashReplay ReplayCrashStates(const RecordedFiles& start, const std::vector<FileCall>& calls,
                              const std::function<int(std::size_t prefix)>& phase,
                              const std::function<std::string(const FileTree&, int phase)>& judge);

// The state a kill leaves after the first PREFIX calls.
FileTree KilledAfter(const RecordedFiles& start, const std::vector<FileCall>& calls,
                     std::size_t prefix);

// The files under FOLDER as they are now.
FileTree ReadFiles(const std::string& folder);

// Writes the state's files into FOLDER (which must exist), making the folders they lie in.
void LayOutFiles(const FileTree& files, const std::string& folder);

// Replays every state of a recorded change (ReplayCrashStates), telling the judge whether the
// change had reported done (the state after its last call); prints under NAME how many calls and
// distinct states there were and how many were bad, and fails the test on a bad state or on
// fewer than the two states every change has, the old and the new.
void ExpectEveryCrashStateSound(
    const std::string& name, const RecordedFiles& start, const std::vector<FileCall>& calls,
    const std::function<std::string(const FileTree&, bool reportedDone)>& judge);

// A new folder under the system's temporary folder, removed with all it holds when this ends.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& stem);  // named STEM-XXXXXX
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }
  // A folder of its own in here ("state-N") holding the state's files; answers its path.
  std::string LayOut(const FileTree& files);

 private:
  std::string path_;
  int laidOut_ = 0;
};
