// Groups: what another program does to the application table between two presses of Next is
// seen at the second press, although the engine keeps the table in memory between them.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "registry_fixture.h"

namespace {

struct PressCase {
  const char* name;
  std::function<void()> otherProgram;  // runs in a child process in the working folder
  std::string nextAfterAlpha;
};

void PrintTo(const PressCase& row, std::ostream* out) {
  *out << row.name;
}

class BetweenPressesTest : public RegistryTest, public ::testing::WithParamInterface<PressCase> {};

TEST_P(BetweenPressesTest, NextShowsTheTableAsAnotherProgramLeftIt) {
  const PressCase& row = GetParam();
  StoreApplications({{"Bravo", "b-2", "b@bravo.example", "No"},
                     {"alpha", "a-1", "a@alpha.example", "Yes"},
                     {"Charlie", "c-3", "c@charlie.example", "No"}});
  std::string first, second;
  WithDialogOpen([&](WindowHandle dialog) {
    SetControlText(dialog, kNameBox, "alpha");
    Click(dialog, kNextButton);
    first = GetControlText(dialog, kNameBox);
    // The fork puts the other program in a process of its own: the table changes on disk while
    // this process's memory stays as the first press left it.
    const pid_t child = fork();
    if (child == 0) {
      row.otherProgram();
      // _exit skips the exit handlers and static destructors the child inherited from the test
      // process. The exit status carries the engine's last error back to the parent, which cannot
      // see the child's memory.
      _exit(XDBERROR() == kXdbOk ? 0 : 1);
    }
    int status = -1;
    // Waiting here makes sure the change is finished before the second press.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Both presses must start from alpha; from Bravo, which the box now shows, the second would
    // step past the changed record.
    SetControlText(dialog, kNameBox, "alpha");
    Click(dialog, kNextButton);
    second = GetControlText(dialog, kNameBox);
  });
  EXPECT_EQ(first, "Bravo");
  EXPECT_EQ(second, row.nextAfterAlpha);
}

// The table keeps its three records, so its size gives no hint of the change. Bobcat takes Bravo's
// place between alpha and Charlie, which makes it the next after alpha.
void RenameBravo() {
  const DatabaseHandle table = XDBOPEN("Application.dbf", 0);
  const IndexHandle index = XDBOPENINDEX("Application.idx", table);
  XDBSEEK(table, index, "BRAVO");
  // Taken before the buffer is cleared, this number tells XDBPUTRECORD which record to overwrite.
  int record = XDBRECORDNUMBER(table);
  XDBCLEARBUFFER(table);
  XDBASSIGNFIELD(table, "", 1, "Bobcat");
  XDBPUTRECORD(table, record);
  XDBCLOSE(table);
}

// Beta is stored last but sorts between alpha and Bravo, so Next from alpha must show it.
void AppendBeta() {
  const DatabaseHandle table = XDBOPEN("Application.dbf", 0);  // without the index: it lags
  XDBCLEARBUFFER(table);
  XDBASSIGNFIELD(table, "", 1, "Beta");
  XDBADDRECORD(table);
  XDBCLOSE(table);
}

INSTANTIATE_TEST_SUITE_P(Rows, BetweenPressesTest,
                         ::testing::Values(PressCase{"a name changed, same size", RenameBravo,
                                                     "Bobcat"},
                                           PressCase{"a record appended", AppendBeta, "Beta"}),
                         [](const auto& info) { return CaseName(info.param.name); });

}  // namespace
