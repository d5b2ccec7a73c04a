// Groups: text outside Windows-1252 typed or pasted into each box, then saved (table, index, log,
// form, focus); pastes holding a line break or longer than the field refused whole, the table
// then read by dbfread; a long value set by Next shown from its start; the tab order through the
// option buttons with neither, Yes or No checked.

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <QToolTip>

#include "forms_internal.h"
#include "peer_records.h"
#include "registry_fixture.h"

namespace {

// Key events and cursor queries go to the QWidget itself, so the control's handle is resolved to
// it here.
QWidget* BoxWidget(WindowHandle dialog, int id) {
  return WidgetOf(GetControl(dialog, id));
}

// A user's hands: the focus in the box, the cursor after its text, then keys or a paste.
std::function<void(WindowHandle)> Typing(int box, const char16_t* text) {
  // The pointer is captured, not the characters, so the text must outlive the returned function;
  // the string literals in the rows do.
  return [box, text](WindowHandle dialog) {
    QWidget* widget = BoxWidget(dialog, box);
    widget->setFocus();
    // End drops a selection and puts the cursor last, so accepted characters are appended to what
    // FillForm typed instead of replacing it.
    QTest::keyClick(widget, Qt::Key_End);
    // Each UTF-16 unit is sent as a key press of its own, so the box accepts or refuses the
    // characters one by one. A character outside the basic plane would arrive as two halves.
    for (const QChar character : QString::fromUtf16(text)) {
      if (character.unicode() < 0x80)
        QTest::keyClick(widget, character.toLatin1());
      else  // a key of a national keyboard: no key code, only its text
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(character),
                            Qt::NoModifier);
    }
  };
}

// Goes through the clipboard and Ctrl+V instead of setting the text, so the box's own handling of
// a paste runs. The text is held by pointer, as in Typing, and stays on the clipboard afterwards.
std::function<void(WindowHandle)> Pasting(int box, const char16_t* text) {
  return [box, text](WindowHandle dialog) {
    QWidget* widget = BoxWidget(dialog, box);
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_End);
    QGuiApplication::clipboard()->setText(QString::fromUtf16(text));
    QTest::keyClick(widget, Qt::Key_V, Qt::ControlModifier);
  };
}

std::vector<ButtonCase> InputCases() {
  // The last two numbers are the Yes and No options. Yes is chosen here, hence the Yes in the
  // expected records and log; a completed save leaves the boxes empty with No chosen.
  const FormState typed = {"Beetle", "b-1", "b@x", 1, 0};
  const FormState cleared = {"", "", "", 0, 1};
  const auto added = [](const std::string& name, const std::string& code,
                        const std::string& email) {
    return AddedEntry("App name = " + name + "   Code/Key = " + code +
                      "   Vendor Email = " + email + "   Rereg = Yes");
  };
  // The same text ends differently by route. Pasted, Жук€é leaves Beetle unchanged, although € and
  // é alone would fit. Typed, it loses only its three Cyrillic letters, and the rest is stored as
  // the Windows-1252 bytes 0x80 and 0xE9. In the last row the name stays empty, so the save stops
  // at the warning: the log stays empty and the form keeps its values.
  std::vector<ButtonCase> cases = {
      {"a paste into the name box holding Cyrillic is refused whole",
       {},
       typed,
       {},
       {},
       {{"Beetle", "b-1", "b@x", "Yes"}},
       added("Beetle", "b-1", "b@x"),
       cleared,
       kNameBox},
      {"Cyrillic typed into the name box is refused key by key, the euro and e acute are kept",
       {},
       typed,
       {},
       {},
       {{"Beetle\x80\xE9", "b-1", "b@x", "Yes"}},
       added("Beetle\x80\xE9", "b-1", "b@x"),
       cleared,
       kNameBox},
      {"Chinese pasted into the code box is refused",
       {},
       typed,
       {},
       {},
       {{"Beetle", "b-1", "b@x", "Yes"}},
       added("Beetle", "b-1", "b@x"),
       cleared,
       kNameBox},
      {"Japanese typed into the e-mail box is refused",
       {},
       typed,
       {},
       {},
       {{"Beetle", "b-1", "b@x", "Yes"}},
       added("Beetle", "b-1", "b@x"),
       cleared,
       kNameBox},
      {"a name of Chinese characters alone cannot be entered, so nothing is saved under it",
       {{"Alpha", "a", "a@x", "No"}},
       {"", "c", "c@x", 1, 0},
       {},
       {{kNameMissing, MB_WARNING}},
       {{"Alpha", "a", "a@x", "No"}},
       "",
       {"", "c", "c@x", 1, 0},
       kNameBox},
  };
  // The input is matched to its row by index, so inserting or moving a row above means renumbering
  // these lines, or a row runs with another row's input.
  cases[0].beforePress = Pasting(kNameBox, u"Жук€é");
  cases[1].beforePress = Typing(kNameBox, u"Жук€é");
  cases[2].beforePress = Pasting(kCodeBox, u"中文");
  cases[3].beforePress = Typing(kEmailBox, u"日本");
  cases[4].beforePress = Pasting(kNameBox, u"日本");
  return cases;
}

class BoxInputTest : public RegistryTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(BoxInputTest, StoresOnlyWhatTheBoxesShow) {
  PressAndCheck(kSaveButton, GetParam());
}

// googletest accepts only letters, digits and underscores in a parameter name and needs each to be
// unique, so the sentence goes through CaseName.
INSTANTIATE_TEST_SUITE_P(Rows, BoxInputTest, ::testing::ValuesIn(InputCases()),
                         [](const auto& info) { return CaseName(info.param.name); });

// ---- Pastes a one-line box cannot hold ---------------------------------------------------------

struct PasteCase {
  const char* name;
  int box;
  // Owned by the row, so the pointer handed to Pasting stays valid while the test runs.
  std::u16string clipboard;
  const char16_t* told;  // what the tip at the box says
};

// Without this overload googletest would print a failing row as raw bytes.
void PrintTo(const PasteCase& row, std::ostream* out) {
  *out << row.name;
}

class RefusedPasteTest : public RegistryTest, public ::testing::WithParamInterface<PasteCase> {};

// A refused paste must leave no trace: the save that follows has to store and log exactly what
// FillForm typed, and the user must have been told why.
TEST_P(RefusedPasteTest, TheBoxKeepsWhatItShowedAndThatIsStored) {
  const PasteCase& row = GetParam();
  QString told;
  WithDialogOpen([&](WindowHandle dialog) {
    FillForm(dialog, {"Beetle", "b-1", "b@x", 1, 0});
    QToolTip::hideText();
    Pasting(row.box, row.clipboard.c_str())(dialog);
    // Read before Save is clicked, while the tip of the paste can still be up. With no tip the
    // string is empty, so a silent refusal fails the check below.
    told = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    Click(dialog, kSaveButton);
  });
  EXPECT_TRUE(told.contains(QString::fromStdU16String(row.told))) << told.toStdString();
  // Comparing the whole vector also rules out a second record, such as one made from the text
  // after a line break.
  EXPECT_EQ(ReadWithPeer(), std::vector<std::string>{"Beetle|b-1|b@x|Yes"});
  EXPECT_EQ(LogBytes(), AddedEntry("App name = Beetle   Code/Key = b-1   Vendor Email = b@x   "
                                   "Rereg = Yes"));
}

// The breaks cover CR LF, LF alone and CR alone, including one that only ends the text. For
// length, 130 exceeds 128 by itself, while 125 would fit an empty box but makes 131 after the 6
// characters of Beetle.
INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedPasteTest,
    ::testing::Values(
        PasteCase{"two lines into the name box", kNameBox, u"ab\r\ncd", u"line break"},
        PasteCase{"a line and its break into the name box", kNameBox, u"cd\n", u"line break"},
        PasteCase{"two lines into the code box", kCodeBox, u"K1\rK2", u"line break"},
        PasteCase{"two lines into the e-mail box", kEmailBox, u"a@x\r\nb@x", u"line break"},
        PasteCase{"130 characters into the code box of 128", kCodeBox, std::u16string(130, u'K'),
                  u"at most 128 characters"},
        PasteCase{"a paste that would take the name past 128", kNameBox, std::u16string(125, u'n'),
                  u"at most 128 characters"}),
    [](const auto& info) { return CaseName(info.param.name); });

// ---- A long value set by Next -----------------------------------------------------------------

TEST_F(RegistryTest, LongValuesSetByNextAreShownFromTheirStart) {
  // The values are 102, 92 and 82 characters long, with distinct endings that tell which end of
  // the text a box shows.
  const ApplicationRecord longRecord = {std::string(90, 'n') + " end of name",
                                        std::string(80, 'c') + " end of code",
                                        std::string(70, 'e') + "@end.example", "Yes"};
  StoreApplications({longRecord});
  struct Shown {
    int box, cursor;
    bool startVisible;
  };
  std::vector<Shown> shown;
  WithDialogOpen([&](WindowHandle dialog) {
    SetControlFocus(dialog, kNameBox);
    Click(dialog, kNextButton);
    QApplication::processEvents();
    for (int box : {kNameBox, kCodeBox, kEmailBox}) {
      auto* edit = qobject_cast<QLineEdit*>(BoxWidget(dialog, box));
      ASSERT_NE(edit, nullptr);
      // The rectangle is in the box's own pixels, so a left edge below 10 puts the cursor at the
      // left side. The position alone would say nothing about how far the text is scrolled.
      shown.push_back({box, edit->cursorPosition(),
                       edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().left() < 10});
    }
  });
  // A failed ASSERT inside the lambda leaves only the lambda, so the count is checked here before
  // the values are judged.
  ASSERT_EQ(shown.size(), 3u);
  for (const Shown& box : shown) {
    SCOPED_TRACE(box.box);
    EXPECT_EQ(box.cursor, 0);
    EXPECT_TRUE(box.startVisible) << "scrolled away from the start";
  }
}

// ---- Tab order through the option buttons -----------------------------------------------------

struct TabCase {
  const char* name;
  int yes, no;       // the option states while tabbing
  int focusedFirst;  // the option button the user had clicked into before (Qt then skips the other)
};

void PrintTo(const TabCase& row, std::ostream* out) {
  *out << row.name;
}

class TabOrderTest : public RegistryTest, public ::testing::WithParamInterface<TabCase> {};

TEST_P(TabOrderTest, BothOptionButtonsAreTabStopsAsTheFormTableGivesThem) {
  const TabCase& row = GetParam();
  // A closed round: the first entry is where focus is set and each of the other 11 is reached by
  // one Tab, wrapping from Cancel to the name box and back to the e-mail box.
  const std::vector<int> forward = {kEmailBox,     kYesOption,  kNoOption,       kNewButton,
                                    kSaveButton,   kNextButton, kPreviousButton, kDeleteButton,
                                    kCancelButton, kNameBox,    kCodeBox,        kEmailBox};
  std::vector<int> reachedForward, reachedBackward;
  WithDialogOpen([&](WindowHandle dialog) {
    // The focus comes first and the option states after it, so the states in force while tabbing
    // are the row's, whatever the focus did to them.
    SetControlFocus(dialog, row.focusedFirst);
    QApplication::processEvents();
    SetOptionState(dialog, kYesOption, row.yes);
    SetOptionState(dialog, kNoOption, row.no);
    const auto focusedId = [dialog]() {
      for (int id : {kNameBox, kCodeBox, kEmailBox, kYesOption, kNoOption, kNewButton, kSaveButton,
                     kNextButton, kPreviousButton, kDeleteButton, kCancelButton}) {
        if (GetFocusedWindow() == GetControl(dialog, id))
          return id;
      }
      // A stop on a control outside the list is recorded as 0, which matches no expected entry.
      return 0;
    };
    SetControlFocus(dialog, kEmailBox);
    QApplication::processEvents();
    reachedForward.push_back(focusedId());
    for (std::size_t step = 1; step < forward.size(); ++step) {
      // The key goes to whatever has the focus now, so each step starts where the last one landed
      // and one skipped stop shifts all later entries.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      reachedForward.push_back(focusedId());
    }
    SetControlFocus(dialog, kNewButton);
    QApplication::processEvents();
    reachedBackward.push_back(focusedId());
    for (int step = 0; step < 3; ++step) {
      // Shift+Tab reaches Qt as Key_Backtab with Shift held. Three steps from New cross both
      // option buttons and end in the e-mail box.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
      reachedBackward.push_back(focusedId());
    }
  });
  EXPECT_EQ(reachedForward, forward);
  // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(reachedBackward, (std::vector<int>{kNewButton, kNoOption, kYesOption, kEmailBox}));
}

// The last row sets the checked button against the one focused earlier, so neither of them alone
// may decide the tab stops.
INSTANTIATE_TEST_SUITE_P(
    Rows, TabOrderTest,
    ::testing::Values(TabCase{"neither checked after No had the focus", 0, 0, kNoOption},
                      TabCase{"neither checked after Yes had the focus", 0, 0, kYesOption},
                      TabCase{"Yes checked", 1, 0, kYesOption},
                      TabCase{"No checked", 0, 1, kNoOption},
                      TabCase{"No checked after Yes had the focus", 0, 1, kYesOption}),
    [](const auto& info) { return CaseName(info.param.name); });

}  // namespace
