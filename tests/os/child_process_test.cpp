// The tests' child processes on the system they run on: arguments arrive as given (blanks,
// quotes, backslashes), the environment and the working folder are the test's choice, standard
// input, output and error carry bytes unchanged, and the exit status comes back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "helpers.h"
#include "os.h"

namespace {

TEST(ChildProcess, ArgumentsEnvironmentFolderStreamsAndStatusGoThroughUnchanged) {
  const std::string folder = MakeTemporaryFolder("tovri-child");
  ASSERT_FALSE(folder.empty());
  ChildOptions options;
  options.argv = {TOVRI_CHILD_ECHO, "3", "two words", "a \"quoted\" one", "C:\\tovri\\",
                  "trailing\\\\",   ""};
  options.folder = folder;
  options.setEnv = {{"TOVRI_CHILD_VALUE", "x = \"y\" z"}};
  options.input = std::string("line one\r\nline two\n\x1A end", 23);
  const ChildResult result = RunChild(options);
  EXPECT_EQ(result.exitStatus, 3);
  OsFileInfo expected, reported;
  ASSERT_EQ(OsInfoOfPath(folder, true, expected), 0);
  const std::string out = result.out;
  const std::string lines =
      "3\ntwo words\na \"quoted\" one\nC:\\tovri\\\ntrailing\\\\\n\nx = \"y\" z\n";
  ASSERT_EQ(out.substr(0, lines.size()), lines);
  std::string reportedFolder = out.substr(lines.size());
  ASSERT_FALSE(reportedFolder.empty());
  reportedFolder.pop_back();  // its line end
  ASSERT_EQ(OsInfoOfPath(reportedFolder, true, reported), 0);
  EXPECT_EQ(reported.inode, expected.inode) << reportedFolder << " is not " << folder;
  EXPECT_EQ(result.err, options.input);
}

TEST(ChildProcess, AVariableOfTheTestsCanBeTakenAwayAndAMissingProgramSaysSo) {
#ifdef _WIN32
  ASSERT_EQ(::_putenv_s("TOVRI_CHILD_VALUE", "inherited"), 0);
#else
  ASSERT_EQ(::setenv("TOVRI_CHILD_VALUE", "inherited", 1), 0);
#endif
  ChildOptions options;
  options.argv = {TOVRI_CHILD_ECHO};
  EXPECT_EQ(RunChild(options).out.substr(0, 10), "inherited\n");
  options.unsetEnv = {"TOVRI_CHILD_VALUE"};
  EXPECT_EQ(RunChild(options).out.substr(0, 8), "<unset>\n");
  options.argv = {"tovri-no-such-program"};
  EXPECT_EQ(RunChild(options).exitStatus, 127);
}

}  // namespace
