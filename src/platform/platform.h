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

// ---- The desktop's open action ----------------------------------------------------------------
// Hands the exact link to the desktop's URL handler, with no shell in between. Returns whether the
// hand-off was accepted; callers may ignore it. On Linux the link is the one argument of xdg-open,
// started detached: the call returns once xdg-open runs, without waiting for it or for the mail
// program, and true means it was started. Elsewhere QDesktopServices::openUrl decides. An empty
// link, or one beginning with "-" (an option to xdg-open), is refused.
bool OpenWithDesktop(const std::string& link);
// Replaces the opener (tests); an empty function restores the desktop's.
void SetDesktopOpener(std::function<bool(const std::string& link)> opener);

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
// Copies `from` (a plain file: a FIFO or a device is refused without waiting on it) over `to` so
// that `to` is never left half-written: the bytes go to a temporary
// file beside `to`, are flushed, and are renamed over it. Returns false and leaves `to` as it
// was when anything fails; no temporary is left behind. A replaced file keeps its permissions;
// a new one gets the source's.
bool ReplaceFileWithCopy(const std::string& from, const std::string& to);
// Appends bytes to a file (created when missing) while holding an exclusive advisory lock, so
// that a second process appending to the same file never interleaves within an entry. The file is
// opened, locked (flock), written in full and closed within the call. Returns false when the file
// cannot be opened, locked or written; never throws.
bool AppendLocked(const std::string& path, const std::string& bytes);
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

}  // namespace platform
