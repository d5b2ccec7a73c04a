// Backup, restore and re-index of the Databases dialog.
//
// Backup and Restore copy the four files as they are on disk; the dialog is modal, so no table is
// open meanwhile. Every copy goes through ReplaceFileWithCopy, which writes a whole temporary file
// beside the target and only then renames it over the target: a copy that fails leaves the target
// as it was, so a failed restore never costs the live file. A copy that could not be made is
// named in the closing message, except a missing user.idx source, which nothing reads.

#include <string>
#include <vector>

#include "data.h"
#include "platform.h"

namespace {
constexpr const char* kNotWorthAWarning = "user.idx";

struct FilePair {
  std::string tableName;  // as kDatabaseFileNames gives it
  std::string name;       // as the working folder spells it, for messages
  std::string live, backup;
};

struct CopyOutcome {
  int copied = 0;
  std::vector<std::string> notCopied;  // the names worth telling
};

std::string BaseName(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
}

std::vector<FilePair> DatabaseFiles(bool& backupFolderExists) {
  const std::string folder = platform::CurrentDirectory();
  const std::string backupFolder = platform::FindIgnoringCase(folder, "BNG");
  backupFolderExists = platform::DirectoryExists(backupFolder);
  std::vector<FilePair> files;
  for (const char* name : kDatabaseFileNames) {
    const std::string live = platform::FindIgnoringCase(folder, name);
    files.push_back({name, BaseName(live), live, platform::FindIgnoringCase(backupFolder, name)});
  }
  return files;
}

// Copies every file in order, whatever happened to the ones before.
CopyOutcome CopyAll(const std::vector<FilePair>& files, bool toBackup) {
  CopyOutcome outcome;
  for (const FilePair& file : files) {
    const std::string& from = toBackup ? file.live : file.backup;
    const std::string& to = toBackup ? file.backup : file.live;
    if (platform::ReplaceFileWithCopy(from, to)) {
      ++outcome.copied;
      continue;
    }
    const bool harmless = file.tableName == kNotWorthAWarning && !platform::FileExists(from);
    if (!harmless)
      outcome.notCopied.push_back(file.name);
  }
  return outcome;
}

std::string NotCopiedText(const std::string& heading, const std::string& listIntro,
                          const std::vector<std::string>& names, bool backupFolderExists) {
  std::string text = heading + "\r\n";
  if (!backupFolderExists)
    text += "The BNG folder does not exist in the working folder.\r\n";
  text += listIntro;
  for (const std::string& name : names)
    text += "\r\n   " + name;
  return text;
}
}  // namespace

void BackUpDatabases() {
  bool backupFolderExists = false;
  const std::vector<FilePair> files = DatabaseFiles(backupFolderExists);
  const CopyOutcome outcome = CopyAll(files, true);
  if (outcome.notCopied.empty()) {
    UserMessage("Backup of databases and indexes is complete", kSystemMessageTitle, MB_NOTICE);
  } else {
    UserMessage(NotCopiedText("Backup of databases and indexes is not complete.",
                              "These files were not copied into BNG:", outcome.notCopied,
                              backupFolderExists),
                kSystemMessageTitle, MB_WARNING);
  }
  const WindowHandle dialog = FindWindowByCaption(kDatabaseDialogCaption);
  if (dialog == nullptr) {
    UserMessage("wHandle Error 1005 in Back Up Databases Function", kSystemMessageTitle,
                MB_WARNING);
    return;
  }
  CloseDialog(dialog, 0);
}

void RestoreDatabases() {
  bool backupFolderExists = false;
  const std::vector<FilePair> files = DatabaseFiles(backupFolderExists);
  const CopyOutcome outcome = CopyAll(files, false);
  if (outcome.notCopied.empty()) {
    UserMessage("Databases and indexes have now been\r\nrestored - close and restart TOVRI",
                kSystemMessageTitle, MB_NOTICE);
    return;
  }
  std::string text = NotCopiedText(
      "Restore of databases and indexes is not complete.",
      "These files were not restored and are unchanged:", outcome.notCopied, backupFolderExists);
  if (outcome.copied > 0) {
    text += "\r\nThe other files have been restored - close and restart TOVRI";
  }
  UserMessage(text, kSystemMessageTitle, MB_WARNING);
}

void ReindexDatabases() {
  OpenApplicationDatabase();
  if (!ApplicationDatabaseIsOpen()) {
    // The open has told the user why; a table opened without its index is closed again.
    XDBCLOSE(ApplicationDatabase);
    return;
  }
  XDBREINDEX(ApplicationDatabase, ApplicationIndex, 0);
  // The engine keeps an error until it is reset, so this also catches the open's own rebuild.
  const int error = XDBERROR();
  if (error == 0) {
    UserMessage("Databases have been reindexed", kSystemMessageTitle, MB_NOTICE);
  } else {
    UserMessage("Error: " + NumberText(error) + " rebuilding index.\r\nThe index was not changed.",
                kSystemMessageTitle, MB_WARNING);
    XDBRESETERROR();
  }
  XDBCLOSE(ApplicationDatabase);
}
