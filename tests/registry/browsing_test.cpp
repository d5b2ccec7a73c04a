// Groups: Next and Previous (empty box, first, last, wrap-around, one record, letter case, names
// longer than 25, the request flag, whole values in the boxes, no records); New.

#include <QApplication>
#include <filesystem>

#include "registry_fixture.h"

namespace {

// Stored out of name order, so a walk in file order would fail. The mixed case matters too: by
// plain bytes alpha would come after Charlie, while the tests expect alpha, Bravo, Charlie.
const std::vector<ApplicationRecord> kThree = {
    {"Bravo", "b-2", "b@bravo.example", "No"},
    {"alpha", "a-1", "a@alpha.example", "Yes"},
    {"Charlie", "c-3", "c@charlie.example", "yes"},
};
const std::vector<ApplicationRecord> kOne = {{"Solo", "s-1", "s@solo.example", ""}};
// In name order these are Aardvark, Bookkeeping, Zebra, so the long name has a neighbour on each
// side and a step from it gives a different record for Next and for Previous.
const std::vector<ApplicationRecord> kLongName = {
    {"Zebra", "z", "z@zebra.example", "No"},
    {"Bookkeeping Assistant Professional Edition", "ABCDE-FGHIJ-KLMNO-PQRST", "r@book.example",
     "Yes"},
    {"Aardvark", "a", "a@aardvark.example", "No"},
};

struct StepCase {
  const char* name;
  // Points at one of the vectors above, which live as long as the program, so the row stays valid
  // when the test runs.
  const std::vector<ApplicationRecord>* stored;
  const char* nameBox;
  int button;
  FormState shown;
};

// The last two numbers are the Yes and No options. Only a stored "Yes" turns the first on:
// Charlie's "yes" and Solo's empty value are both expected to show as No.
const FormState kAlpha = {"alpha", "a-1", "a@alpha.example", 1, 0};
const FormState kBravo = {"Bravo", "b-2", "b@bravo.example", 0, 1};
const FormState kCharlie = {"Charlie", "c-3", "c@charlie.example", 0, 1};
const FormState kSolo = {"Solo", "s-1", "s@solo.example", 0, 1};
const FormState kBookkeeping = {"Bookkeeping Assistant Professional Edition",
                                "ABCDE-FGHIJ-KLMNO-PQRST", "r@book.example", 1, 0};
const FormState kZebra = {"Zebra", "z", "z@zebra.example", 0, 1};
const FormState kAardvark = {"Aardvark", "a", "a@aardvark.example", 0, 1};

// The rows copy the FormState constants, so those must be defined earlier in this file to be
// initialised first. For the long names, "Bookkeeping Assistant Pro" is exactly 25 characters (11
// + 1 + 9 + 1 + 3); the row ending in TYPO differs from the stored name only after that point and
// in letter case, so it still finds the record and Next gives Zebra.
const StepCase kStepCases[] = {
    {"empty box Next shows the first", &kThree, "", kNextButton, kAlpha},
    {"empty box Previous shows the last", &kThree, "", kPreviousButton, kCharlie},
    {"blank box counts as empty for Next", &kThree, "   ", kNextButton, kAlpha},
    {"blank box counts as empty for Previous", &kThree, "   ", kPreviousButton, kCharlie},
    {"Next from the first", &kThree, "alpha", kNextButton, kBravo},
    {"Previous from the first wraps to the last", &kThree, "alpha", kPreviousButton, kCharlie},
    {"Next from the last wraps to the first", &kThree, "Charlie", kNextButton, kAlpha},
    {"Previous from the last", &kThree, "Charlie", kPreviousButton, kBravo},
    {"Next from a name in upper case", &kThree, "BRAVO", kNextButton, kCharlie},
    {"Previous from a name in lower case", &kThree, "bravo", kPreviousButton, kAlpha},
    {"Next with one record shows it again", &kOne, "Solo", kNextButton, kSolo},
    {"Previous with one record shows it again", &kOne, "Solo", kPreviousButton, kSolo},
    {"Next from an empty box with one record", &kOne, "", kNextButton, kSolo},
    {"long name found by its first 25 characters, Next", &kLongName,
     "bookkeeping assistant proFESSIONAL TYPO", kNextButton, kZebra},
    {"long name found by its first 25 characters, Previous", &kLongName,
     "Bookkeeping Assistant Pro", kPreviousButton, kAardvark},
    {"long values are shown whole in the boxes", &kLongName, "Aardvark", kNextButton, kBookkeeping},
};

// GoogleTest finds this overload through the type's namespace and prints the row's name for the
// parameter in its output.
void PrintTo(const StepCase& row, std::ostream* out) {
  *out << row.name;
}

class StepTest : public RegistryTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(StepTest, ShowsTheNeighbourInNameOrder) {
  const StepCase& row = GetParam();
  StoreApplications(*row.stored);
  FormState shown;
  std::string listBefore, listAfter, countBefore, countAfter;
  WithDialogOpen([&](WindowHandle dialog) {
    listBefore = GetControlText(dialog, kApplicationList);
    countBefore = GetControlText(dialog, kCountLine);
    // The code and email typed here match no stored record and both options are off, so a box or
    // option the step fails to fill shows up in the comparison.
    FillForm(dialog, {row.nameBox, "typed code", "typed email", 0, 0});
    Click(dialog, row.button);
    shown = ReadForm(dialog);
    listAfter = GetControlText(dialog, kApplicationList);
    countAfter = GetControlText(dialog, kCountLine);
  });
  EXPECT_EQ(shown, row.shown);
  EXPECT_TRUE(messages.empty());
  // A step may change the form only; the list and the count line must read as they did before the
  // press.
  EXPECT_EQ(listAfter, listBefore);
  EXPECT_EQ(countAfter, countBefore);
}

INSTANTIATE_TEST_SUITE_P(Rows, StepTest, ::testing::ValuesIn(kStepCases),
                         [](const auto& info) { return CaseName(info.param.name); });

TEST_F(RegistryTest, SteppingWalksEveryRecordAndComesBackAround) {
  StoreApplications(kThree);
  std::vector<std::string> forward, backward;
  WithDialogOpen([&](WindowHandle dialog) {
    // Four presses over three records include the wrap-around. The first starts from the empty box
    // of a newly opened dialog and so shows alpha.
    for (int i = 0; i < 4; ++i) {
      Click(dialog, kNextButton);
      forward.push_back(GetControlText(dialog, kNameBox));
    }
    // The walk back starts from alpha, where the fourth Next ended, so the first Previous wraps
    // straight to Charlie.
    for (int i = 0; i < 4; ++i) {
      Click(dialog, kPreviousButton);
      backward.push_back(GetControlText(dialog, kNameBox));
    }
  });
  EXPECT_EQ(forward, (std::vector<std::string>{"alpha", "Bravo", "Charlie", "alpha"}));
  EXPECT_EQ(backward, (std::vector<std::string>{"Charlie", "Bravo", "alpha", "Charlie"}));
}

TEST_F(RegistryTest, SteppingWithNoRecordsSaysSoAndChangesNothing) {
  const FormState typed = {"typed", "code", "mail", 1, 0};
  for (int button : {kNextButton, kPreviousButton}) {
    SCOPED_TRACE(button);
    // Messages gathered for the first button would otherwise be counted again for the second.
    messages.clear();
    FormState after;
    WithDialogOpen([&](WindowHandle dialog) {
      FillForm(dialog, typed);
      Click(dialog, button);
      after = ReadForm(dialog);
    });
    ExpectMessages({{kNoRecordsToDisplay, MB_NOTICE}});
    EXPECT_EQ(after, typed);
  }
}

TEST_F(RegistryTest, SteppingWithoutTheDialogSaysSo) {
  StoreApplications(kThree);
  // These are called directly because there are no buttons to click without a dialog. Each call
  // must give one warning.
  ApplicationNext();
  ApplicationPrevious();
  ApplicationNew();
  ExpectMessages(
      {{kDialogMissing, MB_WARNING}, {kDialogMissing, MB_WARNING}, {kDialogMissing, MB_WARNING}});
}

TEST_F(RegistryTest, NewClearsTheFormAndLeavesListAndTableAlone) {
  struct Row {
    const char* name;
    bool removeTable;
  };
  // The row without a table has to come last, because the check after the loop looks at the folder
  // as that row leaves it.
  for (const Row& row : {Row{"with a table", false}, Row{"without a table", true}}) {
    SCOPED_TRACE(row.name);
    StoreApplications(row.removeTable ? std::vector<ApplicationRecord>{} : kThree);
    if (row.removeTable)
      std::filesystem::remove(PathOf("Application.dbf"));
    FormState after;
    std::string listBefore, listAfter;
    bool focusInNameBox = false;
    WithDialogOpen([&](WindowHandle dialog) {
      Click(dialog, kNextButton);
      // Gives New something to clear in the row without a table too, where Next has no record to
      // show.
      SetOptionState(dialog, kYesOption, 1);
      listBefore = GetControlText(dialog, kApplicationList);
      // Drops whatever the Next press reported, so the check below sees only messages from New.
      messages.clear();
      Click(dialog, kNewButton);
      after = ReadForm(dialog);
      listAfter = GetControlText(dialog, kApplicationList);
      QApplication::processEvents();  // the focus moves once the window is active
      focusInNameBox = GetFocusedWindow() == GetControl(dialog, kNameBox);
    });
    // Both options end up off, a state that differs from any stored record shown, where one of the
    // two is on.
    EXPECT_EQ(after, (FormState{"", "", "", 0, 0}));
    EXPECT_EQ(listAfter, listBefore);
    EXPECT_TRUE(focusInNameBox);
    EXPECT_TRUE(messages.empty());
  }
  // The last row removed the table, so this shows that neither opening the dialog nor pressing
  // Next or New created it again.
  EXPECT_FALSE(std::filesystem::exists(PathOf("Application.dbf")));
}

}  // namespace
