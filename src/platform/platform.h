#pragma once
// The services of the operating system that are built over Qt, each behind a small interface
// with a real implementation and a test double: the credential store and the desktop's open
// action. Those that need no Qt (files, the clock, the desktop's registered programs) are in
// src/services, in the same namespace. No Qt type crosses this header.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// ---- Credential store: one entry of ours per working folder holds its mail-server password ----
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
// The operating system's store keeps one entry of ours per working folder (service "TOVRI", key
// "tovri.mail-server-password:" and the resolved path of the process's current directory; the
// single entry "tovri.mail-server-password" of older versions is taken over by the first folder
// that has none of its own), never falls back to a plain-text file, and reports every failure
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

// Turns core dumps off for the whole process (a core limit of 0, and not dumpable, which also
// keeps other processes of the user from reading its memory), so that the password it holds never
// lands in a core file. Called first thing at start.
void KeepSecretsOutOfCoreDumps();

// ---- The desktop's open action for mail links -------------------------------------------------
// Hands links, one after another, to the program the desktop has registered for mailto: links,
// and learns each one's outcome. One opener serves one batch: the program that opens links is
// looked up when the opener is made, not once per link. The bound below is how long one link, or
// the query, is waited for.
constexpr int kHandOffBoundMilliseconds = 3000;
class DesktopOpener {
 public:
  virtual ~DesktopOpener() = default;
  // Whether a program is registered for mailto: links. On Linux and the other free Unix systems
  // that is what `xdg-mime query default x-scheme-handler/mailto` answers: a name, or nothing.
  // Without xdg-open or xdg-mime the answer is no; a query that gives no answer within the bound
  // counts as yes, so that each link's own outcome tells. On Windows the answer is the shell's
  // association for the mailto protocol, on macOS the default application for it.
  virtual bool MailHandlerExists() = 0;
  // Hands the exact link over and returns whether it was handed off. On Linux and the other free
  // Unix systems the link is the one argument of xdg-open, started with no shell, /dev/null as
  // standard input, none of the program's other open files and a session of its own; the call
  // waits at most the bound for its exit. Exit status 0, or still running at the bound (a mail
  // program that runs until its window closes), is handed off; any other status, or a failed
  // start, is not. A child still running is reaped when it ends. While the call waits, every
  // pending event is handled, user input included, so that the windows repaint and a click made
  // meanwhile takes effect at once instead of being replayed after the call; the caller decides
  // what such a click may do while its links go out. Elsewhere QDesktopServices::openUrl decides.
  // An empty link, or one beginning with "-" (an option to xdg-open), is refused.
  virtual bool Open(const std::string& link) = 0;
};
// The longest link Open can hand over, in bytes. On Linux one argument of a program may hold at
// most MAX_ARG_STRLEN bytes (131072) with its closing zero byte, so a longer link could never reach
// xdg-open; elsewhere no limit is known and the value is the largest size.
std::size_t LongestDesktopLink();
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

}  // namespace platform
