// A save, an overwrite and a delete whose activity log cannot be written: the change is stored,
// and the user sees one box saying so and naming the log and the reason. The FIFO is never
// waited on: a hang ends the test at the bound.

#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace
