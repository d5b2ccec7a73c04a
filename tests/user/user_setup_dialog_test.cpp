// The User Setup form as a user meets it: text limits of the boxes, upper-casing and masking,
// the tab order, the bold frames; the callback's commands and focus memory; and its screenshot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include "user_setup_fixture.h"
#include "xbase.h"

namespace {

struct LimitCase {
  const char* name;
  int id;
  int accepted;  // how many of the typed characters the box keeps
};
// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in failure
// messages.
void PrintTo(const LimitCase& row, std::ostream* out) {
  *out << row.name;
}

class TextLimitTest : public UserSetupTest, public ::testing::WithParamInterface<LimitCase> {};

// Typing past a table field's width is refused key by key; the PIN boxes take anything, since
// the save admits only eight characters, and the password goes to the credential store.
TEST_P(TextLimitTest, BoxesFeedingAFieldAcceptNoMoreThanItHolds) {
  const LimitCase& row = GetParam();
  // More characters than a field's width must be typed for a refusal to show. The 200 in the last
  // three rows below is this same number, so the two change together.
  constexpr int kTyped = 200;
  WithUserSetupOpen([&](WindowHandle dialog) {
    // The digit 7 has no lower case, so the boxes that upper-case what is typed leave it alone and
    // one form of expected string serves each row.
    TypeInto(dialog, row.id, std::string(kTyped, '7'));
    EXPECT_EQ(GetControlText(dialog, row.id), std::string(row.accepted, '7'));
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, TextLimitTest,
                         ::testing::Values(LimitCase{"FirstName", kFirstNameBox, kFirstNameWidth},
                                           LimitCase{"LastName", kLastNameBox, kLastNameWidth},
                                           LimitCase{"Email", kUserEmailBox, kUserEmailWidth},
                                           LimitCase{"Server", kServerBox, kServerWidth},
                                           LimitCase{"Pin", kPinBox, 200},
                                           LimitCase{"NewPin", kNewPinBox, 200},
                                           LimitCase{"Password", kPasswordBox, 200}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                           // The row's name becomes the end of the test's name, so it must be
                           // unique among the rows and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

TEST_F(UserSetupTest, PinBoxesUpperCaseAsTypedAndThePasswordIsMasked) {
  WithUserSetupOpen([&](WindowHandle dialog) {
    TypeInto(dialog, kPinBox, "ab12cd34");
    TypeInto(dialog, kNewPinBox, "z9y8x7w6");
    TypeInto(dialog, kPasswordBox, "secret");
    TypeInto(dialog, kFirstNameBox, "mixed Case");
    EXPECT_EQ(GetControlText(dialog, kPinBox), "AB12CD34");
    EXPECT_EQ(GetControlText(dialog, kNewPinBox), "Z9Y8X7W6");
    EXPECT_EQ(GetControlText(dialog, kFirstNameBox), "mixed Case");
    EXPECT_EQ(GetControlText(dialog, kPasswordBox), "secret");
    // A failed ASSERT here leaves only the lambda, so WithUserSetupOpen still gets to press Cancel
    // and the modal loop ends.
    auto* password = qobject_cast<QLineEdit*>(ControlWidget(dialog, kPasswordBox));
    ASSERT_NE(password, nullptr);
    // GetControlText above gives the real text, while displayText gives what is drawn: six mask
    // characters for "secret", with no s among them.
    EXPECT_EQ(password->displayText().size(), 6);
    EXPECT_FALSE(password->displayText().contains(QLatin1Char('s')));
  });
}

TEST_F(UserSetupTest, TheTwoTitledFramesAreBoldAndTheirFontIsFreedWithTheDialog) {
  // Fonts are counted as a difference, since others may already be alive. One more while the
  // dialog is open means that both frames share a single bold font.
  const int fontsBefore = LiveFontCount();
  WithUserSetupOpen([&](WindowHandle dialog) {
    EXPECT_EQ(LiveFontCount(), fontsBefore + 1);
    for (const int id : {1030, 1031})
      EXPECT_TRUE(ControlWidget(dialog, id)->font().bold()) << id;
    for (const int id : {1064, 1025, kFirstNameBox}) {
      EXPECT_FALSE(ControlWidget(dialog, id)->font().bold()) << id;
    }
  });
  EXPECT_EQ(LiveFontCount(), fontsBefore);
}

TEST_F(UserSetupTest, TabRunsThroughTheBoxesThenSaveAndCancel) {
  // The first box stands again at the end to check that Tab wraps around: ten entries make nine
  // key presses.
  const int order[] = {kFirstNameBox,     kLastNameBox, kUserEmailBox, kPinBox,
                       kNewPinBox,        kServerBox,   kPasswordBox,  kUserSaveButton,
                       kUserCancelButton, kFirstNameBox};
  WithUserSetupOpen([&](WindowHandle dialog) {
    SetControlFocus(dialog, order[0]);
    for (std::size_t step = 1; step < std::size(order); ++step) {
      // The key goes to whichever widget has the focus now, not to order[step - 1], so one wrong
      // stop can shift the steps after it too.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      EXPECT_TRUE(HasFocus(dialog, order[step])) << "after Tab number " << step;
    }
  });
}

// ---- The callback -------------------------------------------------------------------------------

struct CommandCase {
  const char* name;
  int id;
  unsigned notification;
  bool acts;
};
void PrintTo(const CommandCase& row, std::ostream* out) {
  *out << row.name;
}

class CommandTest : public UserSetupTest, public ::testing::WithParamInterface<CommandCase> {};

// Buttons act on notification codes 0 and 1 only; other controls' commands do nothing.
TEST_P(CommandTest, ButtonsActOnCodesZeroAndOne) {
  const CommandCase& row = GetParam();
  WithUserSetupOpen([&](WindowHandle dialog) {
    // Valid entries are typed first, so that a save that runs goes through; clearing the messages
    // leaves only those the command itself brings.
    TypeEntries(dialog, Alice());
    messages.clear();
    SendDialogMessage(dialog, WM_COMMAND, MakeCommand(row.id, row.notification), 0);
    const bool saved = row.id == kUserSaveButton && row.acts;
    EXPECT_EQ(ShownMessages(), saved ? std::vector<Shown>{kSavedNotice} : std::vector<Shown>{});
    EXPECT_EQ(UserRecordCount(), saved ? 1 : 0);
    // Only an acting Cancel closes the dialog; after a save it stays open. The window is looked up
    // by caption because the handle no longer names an open dialog once Cancel has worked.
    const bool closed = row.id == kUserCancelButton && row.acts;
    EXPECT_EQ(FindWindowByCaption(kUserSetupCaption) == nullptr, closed);
  });
}

// The EditBox row uses code 0, which works on a button, to show that the control's id counts as
// well as the code.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandTest,
    ::testing::Values(CommandCase{"SaveClicked", kUserSaveButton, 0, true},
                      CommandCase{"SaveCode1", kUserSaveButton, 1, true},
                      CommandCase{"SaveCode2", kUserSaveButton, 2, false},
                      CommandCase{"CancelClicked", kUserCancelButton, 0, true},
                      CommandCase{"CancelCode1", kUserCancelButton, 1, true},
                      CommandCase{"CancelEditChange", kUserCancelButton, EN_CHANGE, false},
                      CommandCase{"EditBox", kFirstNameBox, 0, false}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST_F(UserSetupTest, FocusComesBackToWhereItWasWhenTheDialogIsReactivated) {
  WithUserSetupOpen([&](WindowHandle dialog) {
    SetControlFocus(dialog, kServerBox);
    SendDialogMessage(dialog, WM_NCACTIVATE, 0, 0);
    // The focus is moved away in between, so that finding it in the server box afterwards can only
    // come from the restore.
    SetControlFocus(dialog, kFirstNameBox);
    SendDialogMessage(dialog, WM_NCACTIVATE, 1, 0);
    EXPECT_TRUE(HasFocus(dialog, kServerBox));
    // The memory is spent once used.
    SetControlFocus(dialog, kFirstNameBox);
    // No deactivation came before this activation, so there is nothing to restore and the focus
    // must stay.
    SendDialogMessage(dialog, WM_NCACTIVATE, 1, 0);
    EXPECT_TRUE(HasFocus(dialog, kFirstNameBox));
  });
}

// ---- Screenshot ---------------------------------------------------------------------------------

TEST_F(UserSetupTest, ScreenshotWithMaskedPasswordAndUpperCasedPin) {
  // The table record has an empty PASSWORD and the store double holds the password, the split a
  // save leaves behind, so the dialog opens with a stored user.
  StoreUsers({AsStored(Alice())});
  store.hasEntry = true;
  store.entry = Alice().PASSWORD;
  const QString folderName = qEnvironmentVariable(
      "TOVRI_SCREENSHOT_DIR", QCoreApplication::applicationDirPath() + "/screenshots");
  ASSERT_TRUE(QDir().mkpath(folderName));
  const QString path = QDir(folderName).filePath("user-setup.png");
  WithUserSetupOpen([&](WindowHandle dialog) {
    TypeInto(dialog, kPinBox, "2a4b6c8d");
    TypeInto(dialog, kNewPinBox, "9f8e7d6c");
    TypeInto(dialog, kPasswordBox, "typed-secret");
    QApplication::processEvents();
    const QImage image = UserSetupWindow()->grab().toImage();
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(path));
  });
  EXPECT_TRUE(QFile::exists(path));
}

}  // namespace
