// A save, an overwrite and a delete whose activity log cannot be written: the change is stored,
// and the user sees one box saying so and naming the log and the reason. The FIFO is never
// waited on: a hang ends the test at the bound. A save killed between its table and its log is
// logged by the next start; one killed before its table write is not.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <functional>

#include "registry_fixture.h"

namespace {

constexpr unsigned kBoundSeconds = 20;

struct UnloggedCase {
  const char* name;
  std::function<void(const std::string& log)> make;
  std::string reason;
};

struct UnloggedChange : RegistryTest {};

TEST_F(UnloggedChange, IsStoredAndToldInOneBox) {
  const std::vector<UnloggedCase> cases{
      {"TOVRI.dat a folder", [](const std::string& log) { std::filesystem::create_directory(log); },
       "Is a directory"},
      {"TOVRI.dat a FIFO no program reads",
       [](const std::string& log) { ::mkfifo(log.c_str(), 0644); }, "No such device or address"},
  };
  for (const UnloggedCase& row : cases) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(PathOf("TOVRI.dat"));
    row.make(PathOf("TOVRI.dat"));
    messages.clear();
    answers = {IDYES, IDYES, IDYES, IDYES, IDYES, IDYES};
    const std::string told =
        "The change is stored, but the activity log could not be written:" + std::string("\r\n") +
        "./TOVRI.dat: " + row.reason;
    ::alarm(kBoundSeconds);  // the default action ends the test: a hang fails it
    // Each press's questions are answered Yes; after them comes exactly one box, the one told.
    const auto press = [&](WindowHandle dialog, int button) {
      const std::size_t before = messages.size();
      Click(dialog, button);
      ASSERT_GT(messages.size(), before);
      EXPECT_EQ(messages.back().text, told);
      for (std::size_t i = before; i + 1 < messages.size(); ++i)
        EXPECT_NE(messages[i].text, told);
    };
    WithDialogOpen([&](WindowHandle dialog) {
      FillForm(dialog, {"Maps", "M-1", "maps@vendor.example", 1, 0});
      press(dialog, kSaveButton);
      EXPECT_EQ(StoredApplications(),
                (std::vector<ApplicationRecord>{{"Maps", "M-1", "maps@vendor.example", "Yes"}}));
      FillForm(dialog, {"Maps", "M-2", "maps@vendor.example", 1, 0});
      press(dialog, kSaveButton);
      EXPECT_EQ(StoredApplications(),
                (std::vector<ApplicationRecord>{{"Maps", "M-2", "maps@vendor.example", "Yes"}}));
      press(dialog, kDeleteButton);
      EXPECT_TRUE(StoredApplications().empty());
    });
    ::alarm(0);
  }
}

// A running program (the real dialog's save, in its own process) is killed with a real SIGKILL,
// injected by strace as it enters a chosen system call on a chosen file; then the program's start
// runs here.
struct KillPoint {
  const char* name;
  const char* file;   // the call is on this file
  const char* call;   // and is this one
  bool tableChanged;  // the save's record was stored before the kill
};

int SaveKilledAt(const KillPoint& point) {
  // The file by the name the program opens it; none: the process's first such call.
  const std::string paths =
      std::string(point.file).empty() ? "" : std::string(" -P ./") + point.file;
  const std::string command = "echo | strace -f -qq -o /dev/null" + paths +
                              " -e trace=" + point.call + " -e inject=" + point.call +
                              ":signal=SIGKILL:when=1 " TOVRI_SAVE_INSTANCE
                              " Killed 1 >/dev/null 2>&1";
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(UnloggedChange, ASaveKilledBetweenItsTableAndItsLogIsLoggedAtTheNextStart) {
  const KillPoint points[] = {
      {"killed as it opens the log, the record stored", "TOVRI.dat", "openat", true},
      {"killed at its first write to the table, the record's", "Application.dbf", "pwrite64",
       false},
  };
  for (const KillPoint& point : points) {
    SCOPED_TRACE(point.name);
    std::filesystem::remove(PathOf("TOVRI.dat"));
    for (const char* name : {"Application.dbf", "Application.idx"})
      std::filesystem::copy_file(DatasetFolder() + "/" + name, PathOf(name),
                                 std::filesystem::copy_options::overwrite_existing);
    const std::vector<ApplicationRecord> before = StoredApplications();
    EXPECT_EQ(SaveKilledAt(point), 128 + SIGKILL);
    const bool stored = StoredApplications().size() == before.size() + 1;
    EXPECT_EQ(stored, point.tableChanged);
    EXPECT_EQ(LogBytes(), "");  // the kill came before the entry
    EXPECT_TRUE(std::filesystem::exists(PathOf(".TOVRI.dat.Application.dbf.pending")));

    TidyWorkingFolder();
    const std::string log = LogBytes();
    const std::string named = "App name = Killed 0   Code/Key = code of Killed 0";
    EXPECT_EQ(log.find(named) != std::string::npos, point.tableChanged) << log;
    EXPECT_EQ(log.find(named), log.rfind(named));  // once
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      EXPECT_FALSE(entry.path().filename().string().ends_with(".pending")) << entry.path();
    }
    TidyWorkingFolder();  // a second start appends nothing more
    EXPECT_EQ(LogBytes(), log);
  }
}

}  // namespace
