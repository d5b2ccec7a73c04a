// Groups: names that share their first 25 characters (two and three of them, stored so that
// record-number order differs from name order): Next and Previous walked both ways with
// wrap-around, from every record; the list in the same order; Delete of each, of a short prefix,
// and of a longer text that begins none of them.

#include <QApplication>

#include "registry_fixture.h"

namespace {

// The first three share "A VERY LONG APPLICATION N" as their key. In name order (whole upper-cased
// name) the run is Exceeding, Exceeding 2, Third; in record order it is Exceeding 2, Exceeding.
const ApplicationRecord kExceeding2 = {"A very long application name exceeding 2", "code-e2",
                                       "two@long.example", "Yes"};
// This whole name is also the beginning of kExceeding2's name, so a lookup that accepts the first
// name starting with the text could confuse the two.
const ApplicationRecord kExceeding = {"A very long application name exceeding", "code-e",
                                      "one@long.example", "No"};
// Sorts last in the run because after "NAME" it has a comma, which comes after the blank that the
// other two have there. Its capitals also check that case plays no part in the order.
const ApplicationRecord kThird = {"A VERY LONG APPLICATION NAME, third", "code-t",
                                  "three@long.example", "No"};
// A digit sorts before letters, so this record stands ahead of the run and "Zeta" behind it. Walks
// therefore have to enter and leave the run at both ends.
const ApplicationRecord kBefore = {"1st Tool", "code-1", "first@tool.example", "No"};
const ApplicationRecord kAfter = {"Zeta", "code-z", "z@zeta.example", "Yes"};

const std::vector<ApplicationRecord> kTwoSharing = {kExceeding2, kAfter, kExceeding, kBefore};
// The record numbers are 1 for kExceeding2, 2 for kThird, 3 for kAfter, 4 for kExceeding and 5 for
// kBefore. Name order visits them as 5, 4, 1, 2, 3, so a walk in record order cannot pass by
// chance.
const std::vector<ApplicationRecord> kThreeSharing = {kExceeding2, kThird, kAfter, kExceeding,
                                                      kBefore};

// Gives the form expected for a stored record: "Yes" checks the Yes option, and other text checks
// No, so exactly one of the two is set.
FormState Shown(const ApplicationRecord& record) {
  const bool yes = record.REQUEST == "Yes";
  return {record.APPNAME, record.REGCODE, record.VEMAIL, yes ? 1 : 0, yes ? 0 : 1};
}

// ---- Next and Previous ------------------------------------------------------------------------

struct WalkCase {
  const char* name;
  // Points at one of the vectors above instead of copying it, so the vector has to outlive the
  // row.
  const std::vector<ApplicationRecord>* stored;
  std::string startName;  // the name box before the first press
  int button;
  // Its length also sets how many times the button is pressed.
  std::vector<ApplicationRecord> shown;  // after each press, in order
};

void PrintTo(const WalkCase& row, std::ostream* out) {
  *out << row.name;
}

// The rows that wrap press once more than there are records: four records give five entries, the
// last equal to the first. A start name that shares the key but matches no whole name counts as
// standing on kExceeding, the first of the run, so Next shows kExceeding2 and Previous shows
// kBefore. The table must stay below the records it copies names from, because objects in one
// source file are initialized in order of definition.
const WalkCase kWalkCases[] = {
    {"two sharing, Next from an empty box reaches every record and wraps",
     &kTwoSharing,
     "",
     kNextButton,
     {kBefore, kExceeding, kExceeding2, kAfter, kBefore}},
    {"two sharing, Previous from an empty box reaches every record and wraps",
     &kTwoSharing,
     "",
     kPreviousButton,
     {kAfter, kExceeding2, kExceeding, kBefore, kAfter}},
    {"three sharing, Next from an empty box reaches every record and wraps",
     &kThreeSharing,
     "",
     kNextButton,
     {kBefore, kExceeding, kExceeding2, kThird, kAfter, kBefore}},
    {"three sharing, Previous from an empty box reaches every record and wraps",
     &kThreeSharing,
     "",
     kPreviousButton,
     {kAfter, kThird, kExceeding2, kExceeding, kBefore, kAfter}},
    {"Next from the middle of the run",
     &kThreeSharing,
     kExceeding2.APPNAME,
     kNextButton,
     {kThird, kAfter}},
    {"Previous from the middle of the run",
     &kThreeSharing,
     kExceeding2.APPNAME,
     kPreviousButton,
     {kExceeding, kBefore}},
    {"Next from the last of the run leaves it",
     &kThreeSharing,
     kThird.APPNAME,
     kNextButton,
     {kAfter}},
    {"Previous from the first of the run leaves it",
     &kThreeSharing,
     kExceeding.APPNAME,
     kPreviousButton,
     {kBefore}},
    {"the whole name is matched without regard to case",
     &kThreeSharing,
     "a very long application NAME EXCEEDING",
     kNextButton,
     {kExceeding2}},
    {"a name matching no whole name steps from the first of its key's run",
     &kThreeSharing,
     "A very long application name nobody stored",
     kNextButton,
     {kExceeding2, kThird}},
    {"a name matching no whole name steps back from its key's run",
     &kThreeSharing,
     "A very long application name nobody stored",
     kPreviousButton,
     {kBefore}},
};

class SharedKeyWalkTest : public RegistryTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(SharedKeyWalkTest, NextAndPreviousMeetEveryRecordInNameOrder) {
  const WalkCase& row = GetParam();
  StoreApplications(*row.stored);
  std::vector<FormState> shown;
  WindowHandle focusBefore = nullptr, focusAfter = nullptr;
  WithDialogOpen([&](WindowHandle dialog) {
    // Only the name box is filled, so the starting point has to come from the name alone.
    SetControlText(dialog, kNameBox, row.startName);
    // The focus goes to a control that stepping has no reason to choose, which makes an unwanted
    // move visible.
    SetControlFocus(dialog, kCodeBox);
    // Pending events are processed so that the focus change has taken effect before it is read.
    QApplication::processEvents();
    focusBefore = GetFocusedWindow();
    // The form is not refilled between presses, so each press goes on from the record the previous
    // one showed.
    for (std::size_t press = 0; press < row.shown.size(); ++press) {
      Click(dialog, row.button);
      shown.push_back(ReadForm(dialog));
    }
    QApplication::processEvents();
    focusAfter = GetFocusedWindow();
  });
  std::vector<FormState> expected;
  for (const ApplicationRecord& record : row.shown)
    expected.push_back(Shown(record));
  EXPECT_EQ(shown, expected);
  EXPECT_TRUE(messages.empty());
  // Stepping only reads: the table, the index and the log must be as they were before.
  EXPECT_EQ(StoredApplications(), *row.stored);
  ExpectIndexCurrent();
  EXPECT_EQ(LogBytes(), "");
  // Without this, two null results would compare equal below and the focus check would prove
  // nothing.
  EXPECT_NE(focusBefore, nullptr);
  EXPECT_EQ(focusAfter, focusBefore) << "stepping leaves the focus where it was";
}

INSTANTIATE_TEST_SUITE_P(Rows, SharedKeyWalkTest, ::testing::ValuesIn(kWalkCases),
                         [](const auto& info) { return CaseName(info.param.name); });

// The list shows the run in the order Next meets it; the codes tell the lines apart, since the
// name column holds only the shared 25 characters.
TEST_F(RegistryTest, TheListShowsNamesSharingAKeyInNameOrder) {
  StoreApplications(kThreeSharing);
  std::string list;
  WithDialogOpen([&](WindowHandle dialog) { list = GetControlText(dialog, kApplicationList); });
  std::vector<std::string> codes;
  // Lines have a fixed length of 81 bytes, CR LF included. The code column starts at 27, after 25
  // characters of name and two blanks, and is 20 wide.
  for (std::size_t line = 0; line + 81 <= list.size(); line += 81) {
    const std::string code = list.substr(line + 27, 20);
    // Cutting at the first blank removes the padding, which works because none of these codes
    // contains a blank.
    codes.push_back(code.substr(0, code.find(' ')));
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"code-1", "code-e", "code-e2", "code-t", "code-z"}));
}

// ---- Delete -----------------------------------------------------------------------------------

std::string Deleted(const std::string& name, const std::string& code) {
  // Deletion entries hold the name and code in capitals, unlike the entries for additions and
  // edits, and the name is not cut to the key's 25 characters.
  return DeletedEntry("Application Deleted was " + AnsiUpper(name) + "   Code/Key was " +
                      AnsiUpper(code));
}

// The message repeats the text as it was typed, at full length and in its own case.
std::string NotFound(const std::string& name) {
  return "No stored application has a name beginning with \"" + name +
         "\".\r\nNothing was deleted.";
}

std::vector<ButtonCase> SharedKeyDeleteCases() {
  // The second question comes only after a record has been found: the rows that find nothing
  // expect the first question and then the warning.
  const std::vector<ExpectedMessage> bothConfirmations = {{kBackupFirstQuestion, MB_CONFIRM},
                                                          {kPermanentDeleteQuestion, MB_CONFIRM}};
  const auto typed = [](const ApplicationRecord& record) { return Shown(record); };
  // A deletion empties the boxes and unchecks No but leaves Yes as it was, so the expected form
  // depends on which option was checked before.
  const FormState cleared = {"", "", "", 0, 0};
  const FormState clearedYes = {"", "", "", 1, 0};
  // Has the same 25-character key as the stored run and differs from kExceeding2 only in its last
  // character, so a comparison of keys alone would delete a wrong record.
  const std::string longer = "A very long application name exceeding 3";
  // Used where kExceeding2 is no longer stored but kExceeding is. The typed code even belongs to
  // kExceeding, and still nothing may be deleted.
  const std::string issueText = kExceeding2.APPNAME;
  // The rows end at formAfter, so focus is not checked and no fault is simulated. In the last row
  // "a very long" fits the whole run, and kExceeding goes because it is first by name, although
  // kExceeding2 has the lower record number.
  return {
      {"each of two: the longer name deletes only itself",
       kTwoSharing,
       typed(kExceeding2),
       {IDYES, IDYES},
       bothConfirmations,
       {kAfter, kExceeding, kBefore},
       Deleted(kExceeding2.APPNAME, kExceeding2.REGCODE),
       clearedYes},
      {"each of two: the shorter name, which begins the longer, deletes itself",
       kTwoSharing,
       typed(kExceeding),
       {IDYES, IDYES},
       bothConfirmations,
       {kExceeding2, kAfter, kBefore},
       Deleted(kExceeding.APPNAME, kExceeding.REGCODE),
       cleared},
      {"each of three: the third deletes only itself",
       kThreeSharing,
       typed(kThird),
       {IDYES, IDYES},
       bothConfirmations,
       {kExceeding2, kAfter, kExceeding, kBefore},
       Deleted(kThird.APPNAME, kThird.REGCODE),
       cleared},
      {"each of three: the middle one deletes only itself",
       kThreeSharing,
       typed(kExceeding2),
       {IDYES, IDYES},
       bothConfirmations,
       {kThird, kAfter, kExceeding, kBefore},
       Deleted(kExceeding2.APPNAME, kExceeding2.REGCODE),
       clearedYes},
      {"a longer text that begins none of them deletes nothing",
       kThreeSharing,
       {longer, kExceeding.REGCODE, "", 0, 1},
       {IDYES},
       {{kBackupFirstQuestion, MB_CONFIRM}, {NotFound(longer), MB_WARNING}},
       kThreeSharing,
       "",
       {longer, kExceeding.REGCODE, "", 0, 1}},
      {"the longer name of a pair no longer stored deletes nothing",
       {kAfter, kExceeding, kBefore},
       {issueText, kExceeding.REGCODE, "", 1, 0},
       {IDYES},
       {{kBackupFirstQuestion, MB_CONFIRM}, {NotFound(issueText), MB_WARNING}},
       {kAfter, kExceeding, kBefore},
       "",
       {issueText, kExceeding.REGCODE, "", 1, 0}},
      {"a text of 25 characters or fewer deletes the first of the run in name order",
       kThreeSharing,
       {"a very long", "", "", 0, 1},
       {IDYES},
       {{kBackupFirstQuestion, MB_CONFIRM}},
       {kExceeding2, kThird, kAfter, kBefore},
       Deleted(kExceeding.APPNAME, kExceeding.REGCODE),
       cleared},
  };
}

class SharedKeyDeleteTest : public RegistryTest,
                            public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(SharedKeyDeleteTest, DeletesOnlyARecordWhoseWholeNameBeginsWithTheText) {
  // The list check inside looks for 25 characters only and cannot tell kExceeding from
  // kExceeding2; the comparison with storedAfter shows which of them was deleted.
  PressAndCheck(kDeleteButton, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, SharedKeyDeleteTest, ::testing::ValuesIn(SharedKeyDeleteCases()),
                         [](const auto& info) { return CaseName(info.param.name); });

}  // namespace
