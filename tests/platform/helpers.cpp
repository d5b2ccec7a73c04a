/*
 * Makes scratch folders, reads files whole and, outside Windows, gives a test a desktop
 * environment rooted in a scratch folder. The PrivateDesktop constructor makes the folder and
 * points the home and XDG variables into it through Set, which notes in saved_ what each variable
 * held before. The destructor puts those values back and then deletes the folder. The environment
 * belongs to the whole process, so two such desktops must not overlap in disorder.
 */
#include "helpers.h"

#include <fstream>
#include <iterator>

#include "os.h"

std::string MakeTemporaryFolder(const std::string& prefix) {
  std::string folder;
  return OsMakeUniqueFolder(prefix + "-", folder) == 0 ? folder : std::string();
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

#ifndef _WIN32
#include <cstdlib>
#include <filesystem>

PrivateDesktop::PrivateDesktop(const std::string& prefix) : folder_(MakeTemporaryFolder(prefix)) {
  // Returning before the first Set leaves saved_ empty, so the destructor has nothing to restore
  // or remove.
  if (folder_.empty())
    return;
  std::filesystem::create_directories(folder_ + "/system/share");
  std::filesystem::create_directories(folder_ + "/system/etc");
  Set("HOME", folder_);
  Set("XDG_DATA_HOME", folder_ + "/data");
  Set("XDG_CONFIG_HOME", folder_ + "/config");
  Set("XDG_DATA_DIRS", folder_ + "/system/share");
  Set("XDG_CONFIG_DIRS", folder_ + "/system/etc");
  Set("DISPLAY", ":97");
  for (const char* name : {"WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                           "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
    Set(name, std::nullopt);
}

PrivateDesktop::~PrivateDesktop() {
  for (const auto& [name, value] : saved_)
    value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  if (!folder_.empty()) {
    // With an error_code, remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

void PrivateDesktop::Set(const std::string& name, const std::optional<std::string>& value) {
  const char* old = std::getenv(name.c_str());
  // emplace keeps an entry that is already there, so a second Set of HOME still restores the value
  // from before the constructor. The old text is copied before setenv can invalidate the pointer
  // from getenv.
  saved_.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
  value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
}

bool PrivateDesktop::RegisterSchemeHandler(const std::string& name, const std::string& exec,
                                           const std::string& scheme) {
  std::filesystem::create_directories(folder_ + "/data/applications");
  std::filesystem::create_directories(folder_ + "/config");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before xdg-mime runs.
  std::ofstream(folder_ + "/data/applications/" + name + ".desktop")
      << "[Desktop Entry]\nType=Application\nName=" << name << "\nNoDisplay=true\nExec=" << exec
      << " %u\nMimeType=x-scheme-handler/" << scheme << ";\n";
  ChildOptions options;
  options.argv = {"xdg-mime", "default", name + ".desktop", "x-scheme-handler/" + scheme};
  return RunChild(options).exitStatus == 0;
}
#endif
