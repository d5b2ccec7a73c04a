#pragma once
// The activity log TOVRI.dat: the entry kinds, their text, and the one append. Needs no Qt, so
// that tools outside the program log what they write exactly as the program's dialogs do.

#include <string>
#include <vector>

// ---- The activity log TOVRI.dat -----------------------------------------------------------------
// The log's file name in the working folder; only ever appended to, never read by the program.
constexpr const char* ActivityLog = "TOVRI.dat";
enum class LogKind {
  UserModified,          // first name, last name, e-mail, PIN, new PIN, server
  ApplicationEdited,     // name, code, vendor e-mail, request
  ApplicationAdded,      // name, code, vendor e-mail, request
  ApplicationDeleted,    // name, code
  EmailAllGenerated,     // vendor e-mail, application name
  EmailSelectGenerated,  // vendor e-mail, application name
  TestEmailGenerated,    // vendor e-mail
};
// Builds the entry with the current local date and time and appends it to the log in the working
// folder. A failure is silent.
void AppendLogEntry(LogKind kind, const std::vector<std::string>& values);
// The same for the log in `folder` (a tool working on tables outside its current directory).
// Returns whether the entry was written.
bool AppendLogEntryIn(const std::string& folder, LogKind kind,
                      const std::vector<std::string>& values);
// The entry's bytes as AppendLogEntry writes them (quotes and final CR LF included).
std::string FormatLogEntry(LogKind kind, const std::vector<std::string>& values);
