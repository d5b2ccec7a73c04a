#pragma once
// Narrow services of the operating system, each behind a small interface with a real
// implementation and a test double: the credential store, the desktop's open action, file
// copies and lookups, the locked append of the activity log, and the clock.
// No Qt type crosses this header.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// ---- Credential store: one entry of ours holds the mail-server password ----------------------
enum class CredentialStatus {
  Ok,           // the call did what it was asked
  NotFound,     // Read/Remove: there is no entry
  Unavailable,  // no credential store can be reached; nothing was kept anywhere
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual CredentialStatus Read(std::string& secret) = 0;
  virtual CredentialStatus Write(const std::string& secret) = 0;
  virtual CredentialStatus Remove() = 0;
};

// The store the program uses: the operating system's (QtKeychain) unless a test replaced it.
// The operating system's store keeps one entry of ours (service "TOVRI", key
// "tovri.mail-server-password"), never falls back to a plain-text file, and reports every failure
// other than a missing entry (no Secret Service, no session bus, a locked or refused store) as
// Unavailable. Each call waits for the store's answer in a local event loop that holds user input
// back; it needs the program's QApplication (without one it reports Unavailable).
// Secrets are Windows-1252 bytes, kept in the store as the text they spell.
CredentialStore& Credentials();
// Replaces the store (tests); nullptr restores the operating system's.
void SetCredentialStore(CredentialStore* store);
// The real store, for tests that exercise it against a running Secret Service.
std::unique_ptr<CredentialStore> MakeSystemCredentialStore();

// In-memory double; `reachable == false` behaves like a machine with no store.
class MemoryCredentialStore : public CredentialStore {
 public:
  CredentialStatus Read(std::string& secret) override;
  CredentialStatus Write(const std::string& secret) override;
  CredentialStatus Remove() override;
  bool reachable = true;
  bool hasEntry = false;
  std::string entry;
};

// ---- The desktop's open action for mail links -------------------------------------------------
// Hands links, one after another, to the program the desktop has registered for mailto: links,
// and learns each one's outcome. One opener serves one batch: the program that opens links is
// looked up when the opener is made, not once per link.
constexpr int kHandOffBoundMilliseconds = 3000;
class DesktopOpener {
 public:
  virtual ~DesktopOpener() = default;
  // Whether a program is registered for mailto: links. On Linux and the other free Unix systems
  // that is what `xdg-mime query default x-scheme-handler/mailto` answers: a name, or nothing.
  // Without xdg-open or xdg-mime the answer is no; a query that gives no answer within
  // kHandOffBoundMilliseconds counts as yes, so that each link's own outcome tells. On Windows the
  // answer is the shell's association for the mailto protocol, on macOS the default application for
  // it.
  virtual bool MailHandlerExists() = 0;
  // Hands the exact link over and returns whether it was handed off. On Linux and the other free
  // Unix systems the link is the one argument of xdg-open, started with no shell, /dev/null as
  // standard input, none of the program's other open files and a session of its own; the call
  // waits at most kHandOffBoundMilliseconds for its exit. Exit status 0, or still running at the
  // bound (a mail program that runs until its window closes), is handed off; any other status, or a
  // failed start, is not. A child still running is reaped when it ends. While the call waits,
  // the program's windows keep repainting: pending events other than user input are handled.
  // Elsewhere QDesktopServices::openUrl decides. An empty link, or one beginning with "-" (an
  // option to xdg-open), is refused.
  virtual bool Open(const std::string& link) = 0;
};
// Double: answers the query with `handlerExists` and each link with `answer` (true when unset),
// and counts how often a batch looked it up and asked it.
class DesktopOpenerDouble : public DesktopOpener {
 public:
  bool MailHandlerExists() override;
  bool Open(const std::string& link) override;
  bool handlerExists = true;
  std::function<bool(const std::string& link)> answer;
  int lookUps = 0;
  int queries = 0;
};

// The opener for one batch: the desktop's, looked up now, or the test's double.
std::unique_ptr<DesktopOpener> LookUpDesktopOpener();
// Replaces the desktop's opener for every later batch (tests); nullptr restores it.
void SetDesktopOpener(DesktopOpenerDouble* opener);

// ---- Files --------------------------------------------------------------------------------------
// The process's current directory, without a trailing separator (so the root is the empty text,
// and CurrentDirectory() + "/" + name is always a path). Also empty when the folder is gone.
std::string CurrentDirectory();
// The path of the entry of `folder` whose name equals `name` without regard to case; an exact
// match wins. When none exists, folder + "/" + name. Letters A to Z match their lower case; among
// several case variants the lowest in byte order wins. `name` may hold "/"-separated folders
// ("BNG/application.idx"): each is matched in turn, and the part from the first one not found on
// is kept as given.
std::string FindIgnoringCase(const std::string& folder, const std::string& name);
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Copies `from` over `to` so that `to` is never left half-written: the bytes go to a temporary
// file beside `to`, are flushed, and are renamed over it. Returns false and leaves `to` as it
// was when anything fails; no temporary is left behind. A replaced file keeps its permissions;
// a new one gets the source's.
bool ReplaceFileWithCopy(const std::string& from, const std::string& to);
// Appends bytes to a file (created when missing) while holding an exclusive advisory lock, so
// that a second process appending to the same file never interleaves within an entry. The file is
// opened, locked (flock), written in full and closed within the call. Returns false when the file
// cannot be opened, locked or written; never throws.
bool AppendLocked(const std::string& path, const std::string& bytes);
// Reads at most maxBytes from the start of a file; empty when it cannot be read.
std::string ReadFilePrefix(const std::string& path, std::size_t maxBytes);

// ---- Clock --------------------------------------------------------------------------------------
struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
LocalTime Now();
// Replaces the clock (tests); an empty function restores the real local time.
void SetClock(std::function<LocalTime()> clock);

}  // namespace platform
