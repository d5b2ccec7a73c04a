#pragma once
// Helpers of the platform tests: scratch folders, whole-file reads, and child processes run with
// an environment and a working folder of the test's choosing.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct ChildResult {
  int exitStatus = -1;  // -1 when the child did not exit normally
  std::string out, err;
};

struct ChildOptions {
  std::vector<std::string> argv;
  std::string folder;                         // working folder; empty keeps the test's
  std::map<std::string, std::string> setEnv;  // added to or replacing the test's environment
  std::vector<std::string> unsetEnv;          // removed from it
  bool clearEnv = false;                      // start from an empty environment instead
  std::string input;                          // the child's standard input
};

ChildResult RunChild(const ChildOptions& options);

// A child started and not yet waited for, for a test that works beside it or ends it.
struct ChildState;
using StartedChild = std::shared_ptr<ChildState>;
StartedChild StartChild(const ChildOptions& options);
// Waits for the child's end and answers its status and all it wrote.
ChildResult WaitChild(const StartedChild& child);
// Ends the child at once, as a power cut or the task manager ends a program; WaitChild then
// answers kKilledExitStatus (on POSIX systems -1, as for any end by a signal).
void KillChild(const StartedChild& child);
#ifdef _WIN32
constexpr int kKilledExitStatus = 137;
#else
constexpr int kKilledExitStatus = -1;
#endif
// The file this program runs from.
std::string ThisProgram();

// A fresh folder under the system's temporary folder; the caller removes it.
std::string MakeTemporaryFolder(const std::string& prefix);
// Every byte of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

#ifndef _WIN32
// A desktop of the test's own under a private home in a fresh folder: the user's folders of
// applications and defaults, and the system's, empty (a program installed on the machine is none
// of this desktop's); DISPLAY set as on a desktop (xdg-mime and xdg-open look at it to tell the
// desktop; no display is opened) and no desktop named. Every variable it changes is put back, and
// the folder removed, when it ends.
class PrivateDesktop {
 public:
  explicit PrivateDesktop(const std::string& prefix);
  ~PrivateDesktop();
  PrivateDesktop(const PrivateDesktop&) = delete;
  PrivateDesktop& operator=(const PrivateDesktop&) = delete;
  // Empty when no folder could be made (and nothing was changed).
  const std::string& folder() const { return folder_; }
  // Sets the variable, or removes it for nullopt, until the desktop ends.
  void Set(const std::string& name, const std::optional<std::string>& value);
  // Makes the desktop entry NAME.desktop, which runs EXEC with the link, the handler of SCHEME's
  // links with xdg-mime; false when xdg-mime refuses.
  bool RegisterSchemeHandler(const std::string& name, const std::string& exec,
                             const std::string& scheme);

 private:
  std::string folder_;
  std::map<std::string, std::optional<std::string>> saved_;
};
#endif
