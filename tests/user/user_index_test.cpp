// user.idx after each kind of user save, checked by tovri-tables and walked by Perl's XBase: a
// first save, an overwrite, and saves over a missing or a damaged user.idx.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "user_setup_fixture.h"
#include "xbase.h"

namespace {

namespace fs = std::filesystem;

// Runs a fixed command line in the working folder; its exit status and first line of output.
std::pair<int, std::string> RunCommand(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr)
    return {-1, ""};
  char line[512] = {0};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, got ? line : ""};
}

struct IndexCase {
  const char* name;
  std::function<void()> arrange;
  bool overwrite;  // the save asks and is answered Yes
};

TEST_F(UserSetupTest, UserIdxHoldsTheSavedRecordAfterEverySave) {
  const std::vector<IndexCase> rows = {
      {"first save", [] {}, false},
      {"overwrite", [] { StoreUsers({Bob()}); }, true},
      {"user.idx missing", [] { fs::remove("user.idx"); }, false},
      {"user.idx damaged",
       [] {
         StoreUsers({Bob()});
         fs::resize_file("user.idx", 100);
       },
       true},
  };
  for (const IndexCase& row : rows) {
    SCOPED_TRACE(row.name);
    row.arrange();
    if (row.overwrite)
      answers = {IDYES};
    WithUserSetupOpen([&](WindowHandle dialog) { TypeAndSave(dialog, Alice()); });
    ASSERT_EQ(UserRecordCount(), 1);

    const auto [checkStatus, checkOutput] =
        RunCommand(std::string(TOVRI_TABLES) + " check User.dbf user.idx 2>&1");
    EXPECT_EQ(checkStatus, 0) << checkOutput;
    const auto [perlStatus, walked] = RunCommand(
        "perl -MXBase -e 'my $t = XBase->new(shift) or die XBase->errstr;"
        " my $c = $t->prepare_select_with_index(shift, \"LNAME\") or die $t->errstr;"
        " while (my @r = $c->fetch) { print \"$r[0]\\n\" }' User.dbf user.idx 2>&1");
    EXPECT_EQ(perlStatus, 0) << walked;
    EXPECT_EQ(walked, Alice().LNAME + "\n");

    TearDown();
    SetUp();
  }
}

}  // namespace
