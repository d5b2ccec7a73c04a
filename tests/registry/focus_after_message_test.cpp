// Groups: after each message of a refused save (name, code, e-mail, a field the table cannot
// hold) the real message box is answered and the focus is in the box the message names, not on
// Save, where the user had pressed. Run offscreen and, by window_manager_focus_test.sh, under
// openbox, where the dialog's activation comes back from the window manager after the box.

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "form_test_support.h"
#include "peer_tables.h"
#include "registry_fixture.h"

namespace {

struct FocusCase {
  const char* name;
  FormState typed;
  bool narrowTable;  // the table is narrowed by another tool while the dialog is open
  int focus;         // the box the message names
};

void PrintTo(const FocusCase& row, std::ostream* out) {
  *out << row.name;
}

const std::string k40(40, 'w');

const FocusCase kFocusCases[] = {
    {"the name message", {"", "c-1", "c@x", 0, 1}, false, kNameBox},
    {"the code message", {"Beetle", "", "c@x", 0, 1}, false, kCodeBox},
    {"the e-mail message", {"Beetle", "c-1", " ", 0, 1}, false, kEmailBox},
    {"the field-width message", {"Beetle", k40, "c@x", 0, 1}, true, kCodeBox},
};

// The message box that is open, when there is one on screen.
QMessageBox* OpenMessageBox() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
      return box;
  }
  return nullptr;
}

int FocusedId(WindowHandle dialog) {
  for (int id : {kNameBox, kCodeBox, kEmailBox, kYesOption, kNoOption, kNewButton, kSaveButton,
                 kNextButton, kPreviousButton, kDeleteButton, kCancelButton}) {
    if (GetFocusedWindow() == GetControl(dialog, id))
      return id;
  }
  return 0;
}

class FocusAfterMessageTest : public RegistryTest,
                              public ::testing::WithParamInterface<FocusCase> {};

TEST_P(FocusAfterMessageTest, TheBoxTheMessageNamesHasTheFocus) {
  const FocusCase& row = GetParam();
  SetMessageResponder(nullptr);  // the real box, activated and closed by the window system
  int focusBefore = 0, focusAfter = 0;
  bool boxAnswered = false, dialogActiveAgain = false;
  WithDialogOpen([&](WindowHandle dialog) {
    QWidget* window = WidgetOf(dialog);
    FillForm(dialog, row.typed);
    if (row.narrowTable)
      WritePeerApplicationTable(30);  // narrower than the code typed
    // The user has pressed Save: the focus is on it.
    SetControlFocus(dialog, kSaveButton);
    WaitUntil([&] { return window->isActiveWindow() && FocusedId(dialog) == kSaveButton; });
    focusBefore = FocusedId(dialog);
    std::function<void()> answer = [&] {
      QMessageBox* box = OpenMessageBox();
      if (box == nullptr || !box->isActiveWindow()) {
        QTimer::singleShot(20, answer);
        return;
      }
      boxAnswered = true;
      box->button(QMessageBox::Ok)->click();
    };
    QTimer::singleShot(20, answer);
    Click(dialog, kSaveButton);
    dialogActiveAgain = WaitUntil([&] { return window->isActiveWindow(); });
    QApplication::processEvents();
    focusAfter = FocusedId(dialog);
  });
  EXPECT_EQ(focusBefore, kSaveButton);
  EXPECT_TRUE(boxAnswered);
  EXPECT_TRUE(dialogActiveAgain);
  EXPECT_EQ(focusAfter, row.focus);
  EXPECT_TRUE(StoredApplications().empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, FocusAfterMessageTest, ::testing::ValuesIn(kFocusCases),
                         [](const auto& info) { return CaseName(info.param.name); });

}  // namespace
