// The activity log TOVRI.dat: one quoted entry per saved change or generated message, appended
// under an exclusive lock and never read back by the program.

#include <cstdio>
#include <string>
#include <vector>

#include "activity_log.h"
#include "services.h"

namespace {
constexpr const char* kCrLf = "\r\n";
constexpr const char* kGap = "   ";

// The fixed wording of one kind of entry; the order of the labels decides which value each one is
// printed with.
struct EntryShape {
  const char* heading;
  std::vector<const char*> labels;  // one per value, in the order the values come
};

// The labels of UserModified that start its second line; the others run on after kGap.
constexpr int kUserSecondLineStart = 3;

EntryShape ShapeOf(LogKind kind) {
  switch (kind) {
    case LogKind::UserModified:
      return {"User Record Modified:  ",
              {"fname = ", "lname = ", "user email = ", "PIN = ", "new PIN = ", "server name = "}};
    case LogKind::ApplicationEdited:
      return {"Application Record Edited ",
              {"App name = ", "Code/Key = ", "Vendor Email = ", "Rereg = "}};
    case LogKind::ApplicationAdded:
      return {"Application Record Added ",
              {"App name = ", "Code/Key = ", "Vendor Email = ", "Rereg = "}};
    case LogKind::ApplicationDeleted:
      return {"Application Deleted by User ", {"Application Deleted was ", "Code/Key was "}};
    case LogKind::EmailAllGenerated:
      return {"Email All Reregistration request generated ", {"Email to ", "Application Name = "}};
    case LogKind::EmailSelectGenerated:
      return {"Select Reregistration request generated ", {"Email to ", "Application Name = "}};
    case LogKind::TestEmailGenerated:
      return {"Test Email generated ", {"Test Email to "}};
  }
  // Reached only by a value outside the cases above; the entry then holds just its time stamp.
  return {"", {}};
}

// Pads but never cuts: 7 gives "07" and 123 stays "123".
std::string TwoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

std::string HeadingStamp() {
  const platform::LocalTime now = platform::Now();
  char year[16];
  std::snprintf(year, sizeof year, "%04d", now.year);
  return TwoDigits(now.month) + "-" + TwoDigits(now.day) + "-" + year + kGap + TwoDigits(now.hour) +
         ":" + TwoDigits(now.minute) + ":" + TwoDigits(now.second);
}

// Why the last append failed ("" after one that succeeded).
std::string lastFailure;

// The new PIN and the server of a user entry read "N/A" when empty or spaces only.
std::string OrNotApplicable(const std::string& value) {
  return value.find_first_not_of(' ') == std::string::npos ? "N/A" : value;
}
}  // namespace

// The time is read on each call, so formatting the same values twice can give different bytes. A
// caller that wants to append an entry only once has to keep the bytes of the first call and pass
// those again.
std::string FormatLogEntry(LogKind kind, const std::vector<std::string>& values) {
  const EntryShape shape = ShapeOf(kind);
  const bool user = kind == LogKind::UserModified;
  std::string text = std::string(kCrLf) + shape.heading + HeadingStamp() + kCrLf;
  // The labels set the count: a missing value is printed as empty, and values beyond the last
  // label are ignored.
  for (std::size_t i = 0; i < shape.labels.size(); ++i) {
    std::string value = i < values.size() ? values[i] : "";
    // Indexes 4 and 5, the new PIN and the server name; an empty value before them stays empty.
    if (user && i >= kUserSecondLineStart + 1)
      value = OrNotApplicable(value);
    if (i > 0)
      text += (user && i == kUserSecondLineStart) ? kCrLf : kGap;
    text += shape.labels[i] + value;
  }
  if (user)
    text += kCrLf;
  return "\"" + text + "\"" + kCrLf;
}

// Returns an open descriptor that the caller must close, or -1 with the reason in failure, which
// is left untouched on success.
int OpenActivityLog(const std::string& folder, std::string& failure) {
  const std::string found = platform::FindIgnoringCase(folder, ActivityLog);
  const bool missing = platform::KindOfEntry(found) == platform::EntryKind::Missing;
  // A link the user made keeps leading to the file it names; only that file is opened.
  const std::string path = missing ? found : platform::FollowLinks(found);
  // The two paths differ only when an existing entry was followed as a link, so a missing target
  // here means a dangling link. Stopping now keeps it from reaching the open call.
  if (path != found && platform::KindOfEntry(path) == platform::EntryKind::Missing) {
    failure = found + ": it is a link to " + path + ", which does not exist";
    return -1;
  }
  std::string reason;
  const int fd = platform::OpenLogFile(path, missing, reason);
  if (fd < 0)
    failure = path + ": " + reason;
  return fd;
}

std::string LogPathIn(const std::string& folder) {
  return platform::FollowLinks(platform::FindIgnoringCase(folder, ActivityLog));
}

namespace {

// kPlain appends without syncing. kSynced also syncs the file, and the folder too when the log did
// not exist before. kSyncedUnlessLast does the same, but writes nothing when the log already ends
// with the entry.
enum class Append { kPlain, kSynced, kSyncedUnlessLast };

// Whether the open log already ends with `entry`.
bool EndsWith(int fd, const std::string& folder, const std::string& entry) {
  // The size comes from the open descriptor, but the tail is read through the path, which
  // LogPathIn resolves by the same lookup and link following as the open. For a log of 100 bytes
  // and an entry of 40, the last 40 are read from offset 60. A shorter log or a failed read counts
  // as no match, so the entry is then appended.
  const long long size = platform::LogFileSize(fd);
  const long long length = static_cast<long long>(entry.size());
  std::string tail;
  return size >= length &&
         platform::ReadFileRange(LogPathIn(folder), size - length, entry.size(), tail) &&
         tail == entry;
}

bool AppendBytes(const std::string& folder, const std::string& entry, Append how) {
  const bool synced = how != Append::kPlain;
  // Has to be asked before the open, which may create the file and so hide that its folder needs
  // syncing.
  const bool creating = synced && platform::KindOfEntry(platform::FindIgnoringCase(
                                      folder, ActivityLog)) == platform::EntryKind::Missing;
  const int fd = OpenActivityLog(folder, lastFailure);
  if (fd < 0)
    return false;
  std::string reason, closeReason;
  // The steps stop at the first failure, whose text stays in reason. An entry already at the end
  // counts as written, with no append or sync.
  const bool written = (how == Append::kSyncedUnlessLast && EndsWith(fd, folder, entry)) ||
                       (platform::AppendToLogFile(fd, entry, reason) &&
                        (!synced || (platform::SyncLogFile(fd, reason) &&
                                     (!creating || platform::SyncLogFolder(folder, reason)))));
  // Closed whether or not the write worked, and a failed close fails the whole append.
  const bool closed = platform::CloseLogFile(fd, closeReason);
  if (!written || !closed) {
    // When both the write and the close failed, the reason of the write is the one reported.
    lastFailure =
        platform::FindIgnoringCase(folder, ActivityLog) + ": " + (written ? closeReason : reason);
    return false;
  }
  lastFailure.clear();
  return true;
}

}  // namespace

bool AppendLogEntryIn(const std::string& folder, LogKind kind,
                      const std::vector<std::string>& values) {
  return AppendBytes(folder, FormatLogEntry(kind, values), Append::kPlain);
}

bool AppendLogEntryBytesIn(const std::string& folder, const std::string& entry) {
  return AppendBytes(folder, entry, Append::kSynced);
}

// Compares with the end of the log only: once another entry follows, the same bytes are appended
// again.
bool AppendLogEntryBytesOnceIn(const std::string& folder, const std::string& entry) {
  return AppendBytes(folder, entry, Append::kSyncedUnlessLast);
}

// Writes to the log in the current working directory.
bool AppendLogEntry(LogKind kind, const std::vector<std::string>& values) {
  return AppendLogEntryIn(".", kind, values);
}

// Refers to the shared text itself, which the next append changes; copy it to keep it.
const std::string& LastLogFailure() {
  return lastFailure;
}

// Call it right after the failed append, since a later success empties the reason.
std::string UnloggedChangeMessage() {
  return "The change is stored, but the activity log could not be written:\r\n" + lastFailure;
}
