// Groups: every save path with its checks, confirmations in order, and what the table, the index,
// the log and the form hold afterwards; a save after a failed open.

#include <filesystem>

#include "registry_fixture.h"

namespace {

// The mixed-case name and lower-case code let a form typed in capitals test matching without
// regard to case.
const ApplicationRecord kAlpha = {"Alpha", "abc-1", "a@alpha.example", "No"};
const ApplicationRecord kBravo = {"Bravo", "b-2", "b@bravo.example", "Yes"};
// The name is longer than the 25-character index key, and its first 25 characters, "Bookkeeping
// Assistant Pro", serve as a separate name in one of the rows.
const ApplicationRecord kBookkeeping = {"Bookkeeping Assistant Professional Edition", "bk",
                                        "r@book.example", "Yes"};

// Besides skipping the check, this fills the focus position in rows that go on to set failWrites,
// since the fields are given by position.
constexpr int kNoFocusCheck = 0;

// A successful add empties the boxes and checks No. A successful overwrite does not use this
// state: its rows expect the form to stay as typed.
const FormState kCleared = {"", "", "", 0, 1};

// Rows fill ButtonCase by position: name, stored, typed, answers, messages, storedAfter, log,
// formAfter, focusAfter, failWrites. Trailing fields that are left out keep their defaults, so a
// new field belongs at the end of the struct or it shifts these values.
std::vector<ButtonCase> SaveCases() {
  const FormState newDelta = {"Delta", "D-4", "sales@delta.example", 1, 0};
  const ApplicationRecord deltaYes = {"Delta", "D-4", "sales@delta.example", "Yes"};
  // Differs from kAlpha's name and code only in case, which is enough to count as both the same
  // name and the same code, so both questions are asked.
  const FormState alphaSameCode = {"ALPHA", "ABC-1", "new@alpha.example", 1, 0};
  // An overwrite also takes over the typed case, and the record keeps its place in the table:
  // after kBravo it is still the second one.
  const ApplicationRecord alphaOverwritten = {"ALPHA", "ABC-1", "new@alpha.example", "Yes"};
  const std::string alphaDetails =
      "App name = ALPHA   Code/Key = ABC-1   Vendor Email = new@alpha.example   Rereg = Yes";
  // The code differs from the stored "abc-1", so the question about name and code is skipped and
  // only the one about the name is asked.
  const FormState alphaOtherCode = {"alpha", "xyz-9", "a@alpha.example", 0, 1};
  // Shows the order of the checks for a stored name: the overwrite question comes first, and the
  // empty code is reported only after Yes.
  const FormState alphaNoCode = {"alpha", "", "a@alpha.example", 0, 1};
  // The request is passed separately because it does not follow from the form's yes field alone in
  // the log text: a form with neither option checked is logged as "No". Names and codes go in as
  // typed, so " Echo" keeps its leading blank.
  const auto added = [](const FormState& f, const char* request) {
    return AddedEntry("App name = " + f.name + "   Code/Key = " + f.code +
                      "   Vendor Email = " + f.email + "   Rereg = " + request);
  };
  // The rows run from refused input through additions and overwrites to failed writes. The
  // refusals show one message per press, for the first box found wanting, and move the focus
  // there. The rows with "Alphabet" and "Bookkeeping Assistant Pro" pin down that a name matches
  // only as a whole: a shared beginning, or even a shared index key, still leads to an addition
  // without a question.
  return {
      {"empty name box",
       {kAlpha},
       {"", "D-4", "d@x", 1, 0},
       {},
       {{kNameMissing, MB_WARNING}},
       {kAlpha},
       "",
       {"", "D-4", "d@x", 1, 0},
       kNameBox},
      {"name box holding only blanks",
       {kAlpha},
       {"   ", "D-4", "d@x", 0, 1},
       {},
       {{kNameMissing, MB_WARNING}},
       {kAlpha},
       "",
       {"   ", "D-4", "d@x", 0, 1},
       kNameBox},
      {"new name with an empty code box",
       {kAlpha},
       {"Delta", "", "d@x", 1, 0},
       {},
       {{kCodeMissing, MB_WARNING}},
       {kAlpha},
       "",
       {"Delta", "", "d@x", 1, 0},
       kCodeBox},
      {"new name with a blank e-mail box",
       {kAlpha},
       {"Delta", "D-4", "  ", 1, 0},
       {},
       {{kEmailMissing, MB_WARNING}},
       {kAlpha},
       "",
       {"Delta", "D-4", "  ", 1, 0},
       kEmailBox},
      {"new name is added and the form cleared",
       {kAlpha},
       newDelta,
       {},
       {},
       {kAlpha, deltaYes},
       added(newDelta, "Yes"),
       kCleared,
       kNameBox},
      {"first record of an empty table",
       {},
       newDelta,
       {},
       {},
       {deltaYes},
       added(newDelta, "Yes"),
       kCleared,
       kNameBox},
      {"neither option checked stores No",
       {kAlpha},
       {"Delta", "D-4", "sales@delta.example", 0, 0},
       {},
       {},
       {kAlpha, {"Delta", "D-4", "sales@delta.example", "No"}},
       added({"Delta", "D-4", "sales@delta.example", 0, 0}, "No"),
       kCleared,
       kNameBox},
      {"e-mail without an at sign and leading blanks are stored as typed",
       {kAlpha},
       {" Echo", " e-5", "call the vendor", 0, 1},
       {},
       {},
       {kAlpha, {" Echo", " e-5", "call the vendor", "No"}},
       added({" Echo", " e-5", "call the vendor", 0, 1}, "No"),
       kCleared,
       kNameBox},
      {"a prefix of a stored name is a new record",
       {{"Alphabet", "x", "x@x", "No"}},
       {"Alpha", "abc-1", "a@alpha.example", 0, 1},
       {},
       {},
       {{"Alphabet", "x", "x@x", "No"}, kAlpha},
       added({"Alpha", "abc-1", "a@alpha.example", 0, 1}, "No"),
       kCleared,
       kNameBox},
      {"a name equal to a stored name's first 25 characters is a new record",
       {kBookkeeping},
       {"Bookkeeping Assistant Pro", "bk", "r@book.example", 0, 1},
       {},
       {},
       {kBookkeeping, {"Bookkeeping Assistant Pro", "bk", "r@book.example", "No"}},
       added({"Bookkeeping Assistant Pro", "bk", "r@book.example", 0, 1}, "No"),
       kCleared,
       kNameBox},
      {"same name in another case and same code: both confirmations, Yes Yes overwrites",
       {kBravo, kAlpha},
       alphaSameCode,
       {IDYES, IDYES},
       {{kSameNameAndCodeQuestion, MB_CONFIRM}, {kSameNameQuestion, MB_CONFIRM}},
       {kBravo, alphaOverwritten},
       EditedEntry(alphaDetails),
       alphaSameCode,
       kNoFocusCheck},
      {"same name and code: No to the first stops",
       {kBravo, kAlpha},
       alphaSameCode,
       {IDNO},
       {{kSameNameAndCodeQuestion, MB_CONFIRM}},
       {kBravo, kAlpha},
       "",
       alphaSameCode,
       kNoFocusCheck},
      {"same name and code: No to the second stops",
       {kBravo, kAlpha},
       alphaSameCode,
       {IDYES, IDNO},
       {{kSameNameAndCodeQuestion, MB_CONFIRM}, {kSameNameQuestion, MB_CONFIRM}},
       {kBravo, kAlpha},
       "",
       alphaSameCode,
       kNoFocusCheck},
      {"same name with another code: only the second confirmation",
       {kAlpha, kBravo},
       alphaOtherCode,
       {IDYES},
       {{kSameNameQuestion, MB_CONFIRM}},
       {{"alpha", "xyz-9", "a@alpha.example", "No"}, kBravo},
       EditedEntry("App name = alpha   Code/Key = xyz-9   Vendor Email = a@alpha.example   "
                   "Rereg = No"),
       alphaOtherCode,
       kNoFocusCheck},
      {"same name with another code: No stops",
       {kAlpha, kBravo},
       alphaOtherCode,
       {IDNO},
       {{kSameNameQuestion, MB_CONFIRM}},
       {kAlpha, kBravo},
       "",
       alphaOtherCode,
       kNoFocusCheck},
      {"same name with an empty code box: the confirmation, then the code message",
       {kAlpha},
       alphaNoCode,
       {IDYES},
       {{kSameNameQuestion, MB_CONFIRM}, {kCodeMissing, MB_WARNING}},
       {kAlpha},
       "",
       alphaNoCode,
       kCodeBox},
      {"a failed write on the add path keeps the form and logs nothing",
       {kAlpha},
       {"Delta", "D-4", "sales@delta.example", 1, 0},
       {},
       {{"Error:  7 adding the application record: write failed.", MB_WARNING}},
       {kAlpha},
       "",
       {"Delta", "D-4", "sales@delta.example", 1, 0},
       kNoFocusCheck,
       true},
      {"a failed write on the edit path logs nothing",
       {kAlpha},
       alphaOtherCode,
       {IDYES},
       {{kSameNameQuestion, MB_CONFIRM},
        {"Error:  7 saving the application record: write failed.", MB_WARNING}},
       {kAlpha},
       "",
       alphaOtherCode,
       kNoFocusCheck,
       true},
  };
}

class SaveTest : public RegistryTest, public ::testing::WithParamInterface<ButtonCase> {};

// PressAndCheck covers the dialog and the files; the main window's status line is added here.
// Refused and failed saves must show the old count, so one stored record still reads as 1.
TEST_P(SaveTest, StoresLogsAndShowsWhatTheFormAsks) {
  PressAndCheck(kSaveButton, GetParam());
  if (!GetParam().storedAfter.empty()) {
    EXPECT_EQ(StatusLine(), CountText(int(GetParam().storedAfter.size())));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, SaveTest, ::testing::ValuesIn(SaveCases()),
                         [](const auto& info) { return CaseName(info.param.name); });

TEST_F(RegistryTest, SaveAfterAFailedOpenStopsAfterTheOpensMessage) {
  struct Row {
    const char* missingFile;
    const char* title;
    const char* textEnd;
  };
  // Each row removes one of the two files, so the open fails once at the table and once at the
  // index, each with its own title and ending.
  for (const Row& row : {Row{"Application.dbf", "TOVRI Application Database", " opening database."},
                         Row{"Application.idx", "Application Name Index", " opening index."}}) {
    SCOPED_TRACE(row.missingFile);
    std::filesystem::remove(PathOf(row.missingFile));
    const FormState typed = {"Delta", "D-4", "sales@delta.example", 1, 0};
    FormState after;
    // Drops what the previous row collected.
    messages.clear();
    WithDialogOpen([&](WindowHandle dialog) {
      FillForm(dialog, typed);
      // Opening the dialog may already have reported the missing file. Clearing again here leaves
      // only what Save and the closing Cancel bring up.
      messages.clear();
      Click(dialog, kSaveButton);
      after = ReadForm(dialog);
    });
    // Fatal because the lines below read messages[0].
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, row.title);
    // Finding the text at position 0 means that the message starts with it. Only the beginning and
    // the end are fixed, so the error number and reason between them may vary.
    EXPECT_EQ(messages[0].text.rfind("Error:  ", 0), 0u) << messages[0].text;
    EXPECT_TRUE(messages[0].text.ends_with(row.textEnd)) << messages[0].text;
    EXPECT_EQ(messages[0].uType, MB_WARNING);
    // A save that stops at the open must not cost the user what was typed.
    EXPECT_EQ(after, typed);
    EXPECT_FALSE(std::filesystem::exists(PathOf("TOVRI.dat")));
    // The failed save must not create the file anew. The copy below relies on this too, since
    // copy_file by default reports an error when its target exists.
    EXPECT_FALSE(std::filesystem::exists(PathOf(row.missingFile)));
    // Put the shipped file back for the next row.
    std::filesystem::copy_file(DatasetFolder() + "/" + row.missingFile, PathOf(row.missingFile));
  }
}

// Nothing is stored beforehand: the expected list of exactly two lines relies on the fixture's
// table starting out empty.
TEST_F(RegistryTest, TwoSavesLogTwoEntriesInOrder) {
  std::string secondList;
  WithDialogOpen([&](WindowHandle dialog) {
    FillForm(dialog, {"Bravo", "b-2", "b@bravo.example", 1, 0});
    Click(dialog, kSaveButton);
    // Lower case on purpose: "alpha" sorts before "Bravo" only when case is ignored, as a plain
    // byte comparison puts capitals first.
    FillForm(dialog, {"alpha", "a-1", "a@alpha.example", 0, 1});
    Click(dialog, kSaveButton);
    secondList = GetControlText(dialog, kApplicationList);
  });
  // The log follows the order of the saves, Bravo first, while the list below follows the names.
  EXPECT_EQ(LogBytes(),
            AddedEntry("App name = Bravo   Code/Key = b-2   Vendor Email = b@bravo.example   "
                       "Rereg = Yes") +
                AddedEntry("App name = alpha   Code/Key = a-1   Vendor Email = a@alpha.example   "
                           "Rereg = No"));
  // A line is 81 bytes: name 25, code 20, request 3 and e-mail 25, with two blanks between
  // columns, then CR LF.
  EXPECT_EQ(secondList,
            "alpha                      a-1                   No   a@alpha.example          \r\n"
            "Bravo                      b-2                   Yes  b@bravo.example          \r\n");
  EXPECT_TRUE(messages.empty());
}

}  // namespace
