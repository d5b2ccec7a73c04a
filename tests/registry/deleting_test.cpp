// Groups: every delete path (empty table, empty box, each confirmation, code match or not, prefix
// name, no match, long name) with the table, index, log (naming the record deleted), form and
// option buttons afterwards; the last record deleted empties the status line too; a delete after
// a failed open.

#include <filesystem>

#include "registry_fixture.h"

namespace {

// Presses the Delete button against prepared tables and compares everything the press may change.
// Most cases are rows that give the records stored, the form typed, the answers to the
// confirmations and the expected outcome, and one parameterised test hands each row to
// PressAndCheck. Two more tests drive the dialog step by step, because one reads controls before
// and after the press and the other removes the table file before opening. Stored names and codes
// are in mixed case while the expected log lines are in capitals.
const ApplicationRecord kAlpha = {"alpha", "a-1", "a@alpha.example", "Yes"};
const ApplicationRecord kAlps = {"Alps", "p-7", "p@alps.example", "No"};
const ApplicationRecord kBravo = {"Bravo", "b-2", "b@bravo.example", "No"};
const ApplicationRecord kBookkeeping = {"Bookkeeping Assistant Professional Edition", "bk-1",
                                        "r@book.example", "Yes"};

// The name goes between the quotes exactly as typed, so the row with two blanks expects two blanks
// there, not a trimmed name.
std::string NotFound(const std::string& name) {
  return "No stored application has a name beginning with \"" + name +
         "\".\r\nNothing was deleted.";
}

std::vector<ButtonCase> DeleteCases() {
  // The last two numbers are the Yes and No options. "ALPHA" and "A-1" are typed against a stored
  // "alpha" and "a-1", and the rows still expect a match with two confirmations, so name and code
  // are both compared without regard to case.
  const FormState alphaYes = {"ALPHA", "A-1", "a@alpha.example", 1, 0};
  const FormState alphaNo = {"alpha", "", "a@alpha.example", 0, 1};
  // The table order differs from the name order, which is alpha, Alps, Bravo when case is ignored.
  // The prefix "Al" therefore has to pick alpha, although Alps is stored before it, and the
  // records left over keep their table order.
  const std::vector<ApplicationRecord> three = {kBravo, kAlps, kAlpha};
  // Values follow the member order of ButtonCase: name, stored, typed, answers, messages, stored
  // afterwards, log, form afterwards. Only the last row goes on to further members. Where a record
  // is deleted, the text boxes empty and a checked No is cleared, but a checked Yes stays: 0, 1
  // becomes 0, 0 while 1, 0 remains. Where nothing is deleted, the form stays as typed.
  return {
      {"empty table", {}, alphaYes, {}, {{kNothingToDelete, MB_NOTICE}}, {}, "", alphaYes},
      {"empty name box",
       three,
       {"", "a-1", "x", 1, 0},
       {},
       {{kNothingSelected, MB_WARNING}},
       three,
       "",
       {"", "a-1", "x", 1, 0}},
      {"No to the first confirmation",
       three,
       alphaYes,
       {IDNO},
       {{kBackupFirstQuestion, MB_CONFIRM}},
       three,
       "",
       alphaYes},
      {"matching code: two confirmations, Yes stays checked",
       three,
       alphaYes,
       {IDYES, IDYES},
       {{kBackupFirstQuestion, MB_CONFIRM}, {kPermanentDeleteQuestion, MB_CONFIRM}},
       {kBravo, kAlps},
       DeletedEntry("Application Deleted was ALPHA   Code/Key was A-1"),
       {"", "", "", 1, 0}},
      {"a name typed in part logs the whole name and code of the record deleted",
       {{"bravo", "B-2", "b@bravo.example", "No"}, kAlpha},
       {"b", "", "", 0, 1},
       {IDYES},
       {{kBackupFirstQuestion, MB_CONFIRM}},
       {kAlpha},
       DeletedEntry("Application Deleted was BRAVO   Code/Key was B-2"),
       {"", "", "", 0, 0}},
      {"matching code: No to the second confirmation",
       three,
       alphaYes,
       {IDYES, IDNO},
       {{kBackupFirstQuestion, MB_CONFIRM}, {kPermanentDeleteQuestion, MB_CONFIRM}},
       three,
       "",
       alphaYes},
      {"code box differs: one confirmation, neither option checked afterwards",
       three,
       alphaNo,
       {IDYES},
       {{kBackupFirstQuestion, MB_CONFIRM}},
       {kBravo, kAlps},
       DeletedEntry("Application Deleted was ALPHA   Code/Key was A-1"),
       {"", "", "", 0, 0}},
      {"prefix name deletes the first match in name order",
       three,
       {"Al", "p-7", "", 0, 1},
       {IDYES},
       {{kBackupFirstQuestion, MB_CONFIRM}},
       {kBravo, kAlps},
       DeletedEntry("Application Deleted was ALPHA   Code/Key was A-1"),
       {"", "", "", 0, 0}},
      {"no stored name begins with the box",
       three,
       {"Zulu", "z", "z@z", 1, 0},
       {IDYES},
       {{kBackupFirstQuestion, MB_CONFIRM}, {NotFound("Zulu"), MB_WARNING}},
       three,
       "",
       {"Zulu", "z", "z@z", 1, 0}},
      {"a blank name box is not empty but matches nothing",
       three,
       {"  ", "", "", 0, 1},
       {IDYES},
       {{kBackupFirstQuestion, MB_CONFIRM}, {NotFound("  "), MB_WARNING}},
       three,
       "",
       {"  ", "", "", 0, 1}},
      {"a name longer than 25 characters as Next shows it",
       {kBravo, kBookkeeping},
       {kBookkeeping.APPNAME, kBookkeeping.REGCODE, kBookkeeping.VEMAIL, 1, 0},
       {IDYES, IDYES},
       {{kBackupFirstQuestion, MB_CONFIRM}, {kPermanentDeleteQuestion, MB_CONFIRM}},
       {kBravo},
       DeletedEntry("Application Deleted was BOOKKEEPING ASSISTANT PROFESSIONAL EDITION   "
                    "Code/Key was BK-1"),
       {"", "", "", 1, 0}},
      {"a failed write keeps the form and logs nothing",
       three,
       alphaYes,
       {IDYES, IDYES},
       {{kBackupFirstQuestion, MB_CONFIRM},
        {kPermanentDeleteQuestion, MB_CONFIRM},
        {"Error:  7 deleting the application record: write failed.", MB_WARNING}},
       three,
       "",
       alphaYes,
       0,
       true},
  };
}

class DeleteTest : public RegistryTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(DeleteTest, DeletesOnlyWhatTheUserConfirmed) {
  PressAndCheck(kDeleteButton, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, DeleteTest, ::testing::ValuesIn(DeleteCases()),
                         [](const auto& info) { return CaseName(info.param.name); });

TEST_F(RegistryTest, DeletingTheLastRecordEmptiesListCountAndStatusLine) {
  StoreApplications({kAlpha});
  // The seeds differ from the empty text expected below, so the checks cannot pass when the
  // controls were not read.
  std::string list = "not read", count = "not read", statusWhileOpen;
  WithDialogOpen([&](WindowHandle dialog) {
    statusWhileOpen = StatusLine();
    Click(dialog, kNextButton);
    // Two answers are needed, because Next has put the stored code into the box and a matching
    // code brings the second confirmation.
    answers = {IDYES, IDYES};
    Click(dialog, kDeleteButton);
    list = GetControlText(dialog, kApplicationList);
    count = GetControlText(dialog, kCountLine);
  });
  EXPECT_EQ(statusWhileOpen, CountText(1));
  EXPECT_EQ(list, "");
  EXPECT_EQ(count, "");
  EXPECT_EQ(StatusLine(), "");
  EXPECT_TRUE(StoredApplications().empty());
  ExpectIndexCurrent();
}

TEST_F(RegistryTest, DeleteAfterAFailedOpenEndsWithTheEmptyTableNotice) {
  std::filesystem::remove(PathOf("Application.dbf"));
  WithDialogOpen([&](WindowHandle dialog) {
    FillForm(dialog, {"alpha", "a-1", "a@alpha.example", 1, 0});
    // Drops what the failed open reported, so the two messages counted below come from the Delete
    // press alone: first the database error, then the empty-table notice.
    messages.clear();
    Click(dialog, kDeleteButton);
  });
  // Stops here on a wrong count, since the next lines index both messages.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].title, "TOVRI Application Database");
  EXPECT_EQ(messages[1].text, kNothingToDelete);
  EXPECT_FALSE(std::filesystem::exists(PathOf("TOVRI.dat")));
}

}  // namespace
