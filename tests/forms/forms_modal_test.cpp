// Groups: the modal run and its messages; closing and the close box; the caption lookup; the
// keyboard; the owner blocked and given back its focus; the focus memory; message boxes.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "form_test_support.h"
#include "forms_text.h"

namespace {

class ModalTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRecording(); }
  void TearDown() override {
    ResetRecording();
    // The responder is shared by all tests and may hold references to a test's local variables, so
    // it must not outlive the test that set it.
    SetMessageResponder(nullptr);
  }
};

// Gives the control ids of the clicks recorded so far, in order. Other notifications, such as an
// edit's EN_CHANGE, arrive as WM_COMMAND too and are told apart by the high word.
std::vector<std::uintptr_t> Commands() {
  std::vector<std::uintptr_t> commands;
  for (const auto& seen : seenMessages) {
    if (seen.message == WM_COMMAND && HighWord(seen.wParam) == BN_CLICKED) {
      commands.push_back(LowWord(seen.wParam));
    }
  }
  return commands;
}

TEST_F(ModalTest, InitDialogThenSizeComeBeforeTheDialogIsShown) {
  WindowHandle dialog = NewTestDialog();
  AddControl(dialog, ControlKind::PushButton, 1005, "&Go", 10, 10, 50, 15, 0, 0);
  // RunModal does not return until the dialog is closed, so what a test does to an open dialog is
  // handed to WhenRunning beforehand. The value given to CloseDialog becomes RunModal's result.
  WhenRunning([dialog] { CloseDialog(dialog, 42); });
  EXPECT_EQ(RunModal(dialog, RecordingCallback), 42);
  ASSERT_GE(seenMessages.size(), 3u);
  EXPECT_EQ(seenMessages[0].message, WM_INITDIALOG);
  EXPECT_EQ(seenMessages[0].wParam, reinterpret_cast<std::uintptr_t>(dialog));
  EXPECT_FALSE(seenMessages[0].visible);
  EXPECT_EQ(seenMessages[1].message, WM_SIZE);
  // The height is in the high word and the width in the low one: 163 * 65536 + 300 = 10,682,668.
  EXPECT_EQ(seenMessages[1].lParam, (163 << 16) | 300) << "client height and width in pixels";
  EXPECT_FALSE(seenMessages[1].visible);
  EXPECT_EQ(seenMessages.back().message, WM_CLOSE);
  EXPECT_EQ(WidgetOf(dialog), nullptr) << "the dialog is destroyed when RunModal returns";
  EXPECT_EQ(GetControlText(dialog, 1005), "") << "a stale handle reads as none";
}

TEST_F(ModalTest, TheCloseBoxLetsTheCallbackSeeScCloseThenEndsWithZero) {
  WindowHandle dialog = NewTestDialog();
  WhenRunning([dialog] { WidgetOf(dialog)->close(); });
  EXPECT_EQ(RunModal(dialog, RecordingCallback), 0);
  // Guards the index size() - 2 below, which would wrap round to a huge number if fewer than two
  // messages had been recorded.
  ASSERT_GE(seenMessages.size(), 2u);
  const auto& last = seenMessages.back();
  const auto& beforeLast = seenMessages[seenMessages.size() - 2];
  EXPECT_EQ(beforeLast.message, WM_SYSCOMMAND);
  EXPECT_EQ(beforeLast.wParam, SC_CLOSE);
  EXPECT_EQ(last.message, WM_CLOSE);
}

TEST_F(ModalTest, ADialogWithoutSystemMenuHasNoCloseBoxAndIgnoresCloseRequests) {
  // Differs from the 0x94C808D4 used elsewhere by the bit 0x00080000, WS_SYSMENU, which is what
  // gives a dialog its close box.
  WindowHandle dialog = NewTestDialog(nullptr, "TOVRI Test", 0x94C008D4);
  AddControl(dialog, ControlKind::PushButton, 1013, "&OK", 10, 10, 50, 15, 0, 0);
  EXPECT_FALSE(WidgetOf(dialog)->windowFlags() & Qt::WindowCloseButtonHint);
  bool stillOpen = false;
  WhenRunning([&] {
    // Asks for the close as a window manager could even without a close box. The events are
    // handled before the dialog is looked at, so a close that was merely delayed would be noticed
    // too.
    WidgetOf(dialog)->close();
    QApplication::processEvents();
    stillOpen = WidgetOf(dialog)->isVisible();
    CloseDialog(dialog, 3);
  });
  EXPECT_EQ(RunModal(dialog, RecordingCallback), 3);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(CountSeen(WM_SYSCOMMAND), 0);
}

TEST_F(ModalTest, CaptionLookupFindsOpenAndNotYetShownDialogsButNotClosedOnes) {
  EXPECT_EQ(FindWindowByCaption("TOVRI Lookup"), nullptr);
  WindowHandle dialog = NewTestDialog(nullptr, "TOVRI Lookup");
  EXPECT_EQ(FindWindowByCaption("TOVRI Lookup"), dialog) << "exists, not yet shown";
  EXPECT_EQ(FindWindowByCaption("TOVRI lookup"), nullptr) << "the caption must match exactly";
  WindowHandle foundAtInit = nullptr;
  WindowHandle foundWhileOpen = nullptr;
  // Set before RunModal, since WM_INITDIALOG comes before the dialog is shown and so before
  // anything given to WhenRunning could look it up.
  onMessage = [&](const SeenMessage& seen) {
    if (seen.message == WM_INITDIALOG)
      foundAtInit = FindWindowByCaption("TOVRI Lookup");
  };
  WhenRunning([&] {
    foundWhileOpen = FindWindowByCaption("TOVRI Lookup");
    CloseDialog(dialog, 0);
    // Still inside the dialog's own run: the lookup has to leave the dialog out from CloseDialog
    // on, not only once its widget is gone.
    EXPECT_EQ(FindWindowByCaption("TOVRI Lookup"), nullptr) << "closed, not yet destroyed";
  });
  RunModal(dialog, RecordingCallback);
  EXPECT_EQ(foundAtInit, dialog);
  EXPECT_EQ(foundWhileOpen, dialog);
  EXPECT_EQ(FindWindowByCaption("TOVRI Lookup"), nullptr);
}

TEST_F(ModalTest, TheCallbackSeesEveryNotificationCodeAndButtonsSendZero) {
  WindowHandle dialog = NewTestDialog();
  AddControl(dialog, ControlKind::PushButton, 1005, "&Go", 10, 10, 50, 15, 0, 0);
  AddControl(dialog, ControlKind::Edit, 1006, "", 10, 30, 50, 13, 0, 0);
  WhenRunning([dialog] {
    // Codes 1 and 0x0300 are sent by hand with a button's id. Both must reach the callback as they
    // are, so that it is the callback that decides, by IsButtonCommand, what counts as a press.
    SendDialogMessage(dialog, WM_COMMAND, MakeCommand(1005, 1), 0);
    SendDialogMessage(dialog, WM_COMMAND, MakeCommand(1005, 0x0300), 0);
    qobject_cast<QPushButton*>(WidgetOf(GetControl(dialog, 1005)))->click();
    // Setting the text from code also tells the callback EN_CHANGE, just as typing would, so a
    // callback that sets an edit's text hears of its own change.
    SetControlText(dialog, 1006, "typed");
    CloseDialog(dialog, 0);
  });
  RunModal(dialog, RecordingCallback);
  std::vector<std::pair<unsigned, unsigned>> commands;
  for (const auto& seen : seenMessages) {
    if (seen.message == WM_COMMAND)
      commands.push_back({LowWord(seen.wParam), HighWord(seen.wParam)});
  }
  const std::vector<std::pair<unsigned, unsigned>> expected = {
      {1005, 1}, {1005, 0x0300}, {1005, BN_CLICKED}, {1006, EN_CHANGE}};
  EXPECT_EQ(commands, expected);
  // Codes 0 and 1 both count as a press of the button. The code alone decides, so EN_CHANGE is
  // refused even with a button's id.
  EXPECT_TRUE(IsButtonCommand(MakeCommand(1005, 0)));
  EXPECT_TRUE(IsButtonCommand(MakeCommand(1005, 1)));
  EXPECT_FALSE(IsButtonCommand(MakeCommand(1005, 2)));
  EXPECT_FALSE(IsButtonCommand(MakeCommand(1005, EN_CHANGE)));
}

// A dialog with two buttons and an edit, run with keys sent through its window, so that focus
// and modality apply as they do to a user's keys.
class KeyboardTest : public ModalTest {
 protected:
  // Keys go to the QWindow and not to a control, so the focus decides who gets them. The results
  // are copied into the members before CloseDialog, because the widgets are gone by the time
  // RunModal returns.
  void Run(const std::function<void(QWindow*)>& keys) {
    WindowHandle dialog = NewTestDialog();
    AddControl(dialog, ControlKind::Edit, 1010, "", 10, 10, 60, 13, 0, 0);
    AddControl(dialog, ControlKind::PushButton, 1011, "&First", 10, 40, 50, 15, 0, 0);
    AddControl(dialog, ControlKind::PushButton, 1012, "&Second", 70, 40, 50, 15, 0, 0);
    // The label is created between two buttons, so a Tab order that did not skip it would show
    // 1013 before 1014.
    AddControl(dialog, ControlKind::Label, 1013, "A label", 10, 60, 50, 10, 0, 0);
    AddControl(dialog, ControlKind::PushButton, 1014, "&Third", 130, 40, 50, 15, 0, 0);
    WhenRunning([&, dialog] {
      QWidget* widget = WidgetOf(dialog);
      // The window must be active before the focus is set and keys are sent, or the keys would not
      // reach the control that the test means.
      EXPECT_TRUE(WaitUntil([widget] { return widget->isActiveWindow(); }));
      SetControlFocus(dialog, 1010);
      keys(widget->windowHandle());
      QApplication::processEvents();
      stillOpen = widget->isVisible();
      // 0 stands for no focused control; none of the ids used here is 0.
      focused = GetFocusedWindow() ? GetFocusedWindow()->id : 0;
      CloseDialog(dialog, 0);
    });
    RunModal(dialog, RecordingCallback);
  }
  bool stillOpen = false;
  int focused = 0;
};

TEST_F(KeyboardTest, EscapeAndEnterInAnEditDoNothing) {
  Run([](QWindow* window) {
    QTest::keyClick(window, Qt::Key_Escape);
    QTest::keyClick(window, Qt::Key_Return);
    // The keypad's Enter is a key of its own in Qt, apart from Return, so it is tried separately.
    QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
  });
  EXPECT_TRUE(stillOpen);
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(focused, 1010);
}

TEST_F(KeyboardTest, TabFollowsCreationOrderAndSkipsLabels) {
  std::vector<int> order;
  Run([&](QWindow* window) {
    // There are three buttons and one edit, so the fourth Tab wraps round from the last button to
    // the edit where the focus began.
    for (int i = 0; i < 4; ++i) {
      QTest::keyClick(window, Qt::Key_Tab);
      order.push_back(GetFocusedWindow() ? GetFocusedWindow()->id : 0);
    }
  });
  EXPECT_EQ(order, (std::vector<int>{1011, 1012, 1014, 1010}));
}

TEST_F(KeyboardTest, EnterOrSpaceOnAFocusedButtonClicksIt) {
  Run([](QWindow* window) {
    QTest::keyClick(window, Qt::Key_Tab);  // First
    QTest::keyClick(window, Qt::Key_Return);
    QTest::keyClick(window, Qt::Key_Tab);  // Second
    QTest::keyClick(window, Qt::Key_Space);
    QTest::keyClick(window, Qt::Key_Tab);  // Third
    QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
  });
  EXPECT_EQ(Commands(), (std::vector<std::uintptr_t>{1011, 1012, 1014}));
  EXPECT_TRUE(stillOpen);
}

TEST_F(KeyboardTest, AltMnemonicClicksItsButtonAtOnce) {
  std::vector<std::uintptr_t> rightAfterKey;
  Run([&](QWindow* window) {
    QTest::keyClick(window, Qt::Key_S, Qt::AltModifier);
    // Read before any further events are handled: a button that clicked only after a short
    // animation would not be in the list yet.
    rightAfterKey = Commands();
    QTest::keyClick(window, Qt::Key_T, Qt::AltModifier);
  });
  EXPECT_EQ(rightAfterKey, (std::vector<std::uintptr_t>{1012}));
  EXPECT_EQ(Commands(), (std::vector<std::uintptr_t>{1012, 1014}));
  // The mnemonic moves the focus to its button as well as clicking it.
  EXPECT_EQ(focused, 1014);
}

// Owner and owned dialog: the owner is blocked, by modality, while the owned one is open.
TEST_F(ModalTest, AnOwnedDialogBlocksItsOwnerAndGivesItsFocusBack) {
  // The callback below has no captures, so that it can be passed as a plain function, and it
  // shares its state with the test through these statics. They are set again on each run, because
  // a static keeps its value when the test is repeated in one process.
  static WindowHandle ownerSaved = nullptr;
  ownerSaved = nullptr;
  WindowHandle owner = NewTestDialog(nullptr, "TOVRI Owner");
  AddControl(owner, ControlKind::PushButton, 1005, "&Open", 10, 10, 50, 15, 0, 0);
  AddControl(owner, ControlKind::PushButton, 1006, "&Other", 70, 10, 50, 15, 0, 0);
  struct Observed {
    // Apart from ownerClickArrived, these start at values the checks reject, so a step that never
    // ran cannot pass for a good result.
    bool ownerEnabledWhileOpen = true, ownerWidgetGreyed = true, ownerClickArrived = false,
         ownerEnabledAfter = false;
    int focusAfter = 0;
  };
  static Observed observed;
  observed = Observed{};
  static WindowHandle ownerHandle = nullptr;
  ownerHandle = owner;
  auto ownerCallback = [](WindowHandle dialog, unsigned message, std::uintptr_t wParam,
                          std::intptr_t lParam) {
    RecordingCallback(dialog, message, wParam, lParam);
    if (message == WM_NCACTIVATE)
      ApplyFocusMemory(wParam, ownerSaved);
    if (message == WM_COMMAND && LowWord(wParam) == 1006)
      observed.ownerClickArrived = true;
    // The child runs inside the owner's own message handler: RunModal returns here only when the
    // child has closed, and until then the owner's handler is still on the stack.
    if (message == WM_COMMAND && LowWord(wParam) == 1005 && IsButtonCommand(wParam)) {
      WindowHandle child = NewDialog(dialog, "TOVRI Child", 0, 0, 100, 50, 0x94C808D4, 0);
      AddControl(child, ControlKind::PushButton, 2001, "&Close", 10, 10, 50, 15, 0, 0);
      // Set after the child is made and before it runs, so that the steps are carried out in the
      // child's run, while the owner is blocked.
      WhenRunning([child] {
        WaitUntil([child] { return WidgetOf(child)->isActiveWindow(); });
        observed.ownerEnabledWhileOpen = IsWindowEnabled(ownerHandle);
        observed.ownerWidgetGreyed = !WidgetOf(ownerHandle)->isEnabled();
        QWidget* other = WidgetOf(GetControl(ownerHandle, 1006));
        // The click goes through the owner's window at the centre of its second button, where
        // modality can stop it. An event sent straight to the button widget would get past the
        // very block being tested.
        QTest::mouseClick(WidgetOf(ownerHandle)->windowHandle(), Qt::LeftButton, {},
                          other->geometry().center());
        QApplication::processEvents();
        CloseDialog(child, 0);
      });
      RunModal(child, RecordingCallback);
    }
    return 0;
  };
  WhenRunning([owner] {
    QWidget* widget = WidgetOf(owner);
    EXPECT_TRUE(WaitUntil([widget] { return widget->isActiveWindow(); }));
    SetControlFocus(owner, 1005);
    QTest::keyClick(widget->windowHandle(), Qt::Key_Space);
    // The owner gets its activation back from the window system, which may take a moment. Its
    // focus is restored on that message, so reading the focus earlier could find none.
    WaitUntil([widget] { return widget->isActiveWindow(); });
    QApplication::processEvents();
    observed.ownerEnabledAfter = IsWindowEnabled(owner);
    observed.focusAfter = GetFocusedWindow() ? GetFocusedWindow()->id : 0;
    CloseDialog(owner, 0);
  });
  RunModal(owner, ownerCallback);
  EXPECT_FALSE(observed.ownerEnabledWhileOpen);
  EXPECT_FALSE(observed.ownerWidgetGreyed) << "blocked by modality, not drawn disabled";
  EXPECT_FALSE(observed.ownerClickArrived) << "a click on the blocked owner reaches nothing";
  EXPECT_TRUE(observed.ownerEnabledAfter);
  EXPECT_EQ(observed.focusAfter, 1005) << "the focus is back on the button that opened it";
  int deactivations = 0;
  for (const auto& seen : seenMessages) {
    // Counts the owner's deactivations, each comparison adding 0 or 1. At least one must have
    // come, or the focus would have returned without the memory having stored anything.
    deactivations += seen.dialog == owner && seen.message == WM_NCACTIVATE && seen.wParam == 0;
  }
  EXPECT_GE(deactivations, 1);
}

TEST_F(ModalTest, FocusMemoryStoresOnDeactivationAndRestoresOnce) {
  WindowHandle dialog = NewTestDialog();
  WindowHandle first = AddControl(dialog, ControlKind::Edit, 1, "", 0, 0, 50, 13, 0, 0);
  WindowHandle second = AddControl(dialog, ControlKind::Edit, 2, "", 0, 20, 50, 13, 0, 0);
  WhenRunning([=] {
    WaitUntil([dialog] { return WidgetOf(dialog)->isActiveWindow(); });
    WindowHandle saved = nullptr;
    SetControlFocus(dialog, 2);
    // With 0 the focused control is stored in the second argument; with 1 a stored control gets
    // the focus back and the store is emptied. The focus is moved to the other edit in between, so
    // that a restore that does nothing is seen.
    ApplyFocusMemory(0, saved);
    EXPECT_EQ(saved, second);
    SetControlFocus(dialog, 1);
    EXPECT_EQ(GetFocusedWindow(), first);
    ApplyFocusMemory(1, saved);
    EXPECT_EQ(GetFocusedWindow(), second);
    EXPECT_EQ(saved, nullptr);
    SetControlFocus(dialog, 1);
    // The store is null by now, so the second activation must leave the focus where it was put and
    // not send it back to the second edit again.
    ApplyFocusMemory(1, saved);
    EXPECT_EQ(GetFocusedWindow(), first) << "nothing stored, nothing restored";
    CloseDialog(dialog, 0);
  });
  RunModal(dialog, RecordingCallback);
  // The handle outlives its dialog, as it can when a dialog closes while a control is stored. It
  // must be dropped, and not given the focus.
  WindowHandle stale = second;
  ApplyFocusMemory(1, stale);  // a control of a destroyed dialog is ignored
  EXPECT_EQ(stale, nullptr);
}

// At namespace scope because FocusMemoryCallback is a plain function and cannot capture a test's
// variables.
WindowHandle boxTestSaved = nullptr;

int FocusMemoryCallback(WindowHandle dialog, unsigned message, std::uintptr_t wParam,
                        std::intptr_t lParam) {
  RecordingCallback(dialog, message, wParam, lParam);
  if (message == WM_NCACTIVATE)
    ApplyFocusMemory(wParam, boxTestSaved);
  return 0;
}

// What the callback was told of its activation, in order: 1 active, 0 not.
std::vector<std::uintptr_t> ActivationsSeen() {
  std::vector<std::uintptr_t> activations;
  for (const auto& seen : seenMessages) {
    if (seen.message == WM_NCACTIVATE)
      activations.push_back(seen.wParam);
  }
  return activations;
}

TEST_F(ModalTest, AfterARealBoxTheDialogIsActiveAgainWithTheFocusItHad) {
  boxTestSaved = nullptr;
  WindowHandle dialog = NewTestDialog();
  AddControl(dialog, ControlKind::Edit, 1, "", 0, 0, 50, 13, 0, 0);
  WindowHandle second = AddControl(dialog, ControlKind::Edit, 2, "", 0, 20, 50, 13, 0, 0);
  WindowHandle focusAfter = nullptr;
  bool activeAfter = false;
  WhenRunning([&] {
    QWidget* widget = WidgetOf(dialog);
    WaitUntil([widget] { return widget->isActiveWindow(); });
    SetControlFocus(dialog, 2);
    // UserMessage does not return until the box is answered, so the answer has to be scheduled
    // before the call and is given from inside the box's own event loop.
    QTimer::singleShot(10, [] {
      // Under a window manager the box is active only once the manager has said so; a key
      // sent before that would answer a box that is not yet the active window.
      WaitUntil([] {
        QWidget* box = QApplication::activeModalWidget();
        return box && box->isActiveWindow();
      });
      QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return);
    });
    UserMessage("Done", kSystemMessageTitle, MB_NOTICE);
    activeAfter = WaitUntil([widget] { return widget->isActiveWindow(); });
    focusAfter = GetFocusedWindow();
    CloseDialog(dialog, 0);
  });
  RunModal(dialog, FocusMemoryCallback);
  EXPECT_TRUE(activeAfter);
  EXPECT_EQ(focusAfter, second);
  // Active when first shown, inactive when the box takes over, active once more after it. An extra
  // 1 or 0 here would make the focus memory store or restore at the wrong time.
  EXPECT_EQ(ActivationsSeen(), (std::vector<std::uintptr_t>{1, 0, 1}));
}

// The window manager may hand the activation back to the dialog while the box is still closing,
// when the dialog still counts as blocked; the dialog is told it is active once the box is gone.
TEST_F(ModalTest, AnActivationThatArrivesWhileTheBoxClosesIsToldAfterIt) {
  WindowHandle dialog = NewTestDialog();
  AddControl(dialog, ControlKind::Edit, 1, "", 0, 0, 50, 13, 0, 0);
  bool activeAfter = false;
  WhenRunning([&] {
    QWidget* widget = WidgetOf(dialog);
    WaitUntil([widget] { return widget->isActiveWindow(); });
    QTimer::singleShot(10, [widget] {
      WaitUntil([] {
        QWidget* box = QApplication::activeModalWidget();
        return box && box->isActiveWindow();
      });
      // The activation comes while the box is still up, and the box ends before anything else
      // is handled.
      QApplication::setActiveWindow(widget);
      QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return);
    });
    UserMessage("Done", kSystemMessageTitle, MB_NOTICE);
    activeAfter =
        WaitUntil([&] { return widget->isActiveWindow() && CountSeen(WM_NCACTIVATE) >= 3; });
    CloseDialog(dialog, 0);
  });
  RunModal(dialog, FocusMemoryCallback);
  EXPECT_TRUE(activeAfter);
  EXPECT_EQ(ActivationsSeen(), (std::vector<std::uintptr_t>{1, 0, 1}));
}

TEST_F(ModalTest, UserMessageGoesToTheResponderWithTheShownTitle) {
  struct Row {
    std::uint32_t uType;
    int answer;
    const char* title;
    const char* shownTitle;
  };
  const std::vector<Row> rows = {
      {MB_WARNING, IDOK, kSystemMessageTitle, kSystemMessageTitle},
      {MB_NOTICE, IDOK, kSystemMessageTitle, kSystemMessageTitle},
      {MB_CONFIRM, IDYES, kSystemMessageTitle, kSystemMessageTitle},
      {MB_CONFIRM_NO_ICON, IDNO, kSystemMessageTitle, kSystemMessageTitle},
      {MB_PLAIN, IDOK, "", kDefaultMessageTitle},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.uType);
    std::string seenText, seenTitle;
    std::uint32_t seenType = 1;
    // A new responder replaces the last on each row, as it refers to that row's variables. No box
    // is shown: its return value becomes the result of UserMessage.
    SetMessageResponder(
        [&](const std::string& text, const std::string& title, std::uint32_t uType) {
          seenText = text;
          seenTitle = title;
          seenType = uType;
          return row.answer;
        });
    EXPECT_EQ(UserMessage("line one\r\nline two", row.title, row.uType), row.answer);
    // The responder gets the text with its CR LF breaks unchanged; a real box shows it with LF
    // breaks, as the next test checks.
    EXPECT_EQ(seenText, "line one\r\nline two");
    EXPECT_EQ(seenTitle, row.shownTitle);
    EXPECT_EQ(seenType, row.uType);
  }
}

// The real boxes, answered by a timer as a user would answer them.
TEST_F(ModalTest, RealBoxesShowTheirKindAndAnswer) {
  struct Row {
    std::uint32_t uType;
    QMessageBox::Icon icon;
    bool modal;
    Qt::Key key;
    int answer;
  };
  // Return on the warning confirm box answers No, so No is its default button. Escape on the
  // notice box counts as OK, while both Yes/No boxes must ignore it.
  const std::vector<Row> rows = {
      {MB_WARNING, QMessageBox::Warning, true, Qt::Key_Return, IDOK},
      {MB_NOTICE, QMessageBox::Information, true, Qt::Key_Escape, IDOK},
      {MB_CONFIRM, QMessageBox::Warning, true, Qt::Key_Return, IDNO},
      {MB_CONFIRM_NO_ICON, QMessageBox::NoIcon, true, Qt::Key_Y, IDYES},
      {MB_PLAIN, QMessageBox::NoIcon, false, Qt::Key_Return, IDOK},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.uType);
    WindowHandle dialog = NewTestDialog(nullptr, "TOVRI Behind");
    bool dialogEnabledDuringBox = !row.modal;
    // Critical is an icon that no row expects, and modal starts as the opposite of the row's
    // value, so neither can match unless the box was really looked at.
    QMessageBox::Icon icon = QMessageBox::Critical;
    bool modal = !row.modal;
    QString title, text;
    bool escapeIgnored = false;
    QTimer::singleShot(10, [&] {
      QMessageBox* box = nullptr;
      WaitUntil([&] {
        // The box is searched for among all the top-level widgets because the plain one is not
        // modal, and activeModalWidget would not find it.
        for (QWidget* top : QApplication::topLevelWidgets()) {
          if (auto* found = qobject_cast<QMessageBox*>(top); found && found->isVisible())
            box = found;
        }
        return box != nullptr;
      });
      ASSERT_TRUE(box);
      dialogEnabledDuringBox = IsWindowEnabled(dialog);
      icon = box->icon();
      modal = box->isModal();
      title = box->windowTitle();
      text = box->text();
      // The low four bits of a message box type give its set of buttons, and 4 is MB_YESNO. Escape
      // is tried first, and the box must still be there for the real answer.
      if ((row.uType & 0xF) == 4) {
        QTest::keyClick(box, Qt::Key_Escape);
        escapeIgnored = box->isVisible();
      }
      if (row.key == Qt::Key_Y) {
        box->button(QMessageBox::Yes)->click();
      } else {
        QTest::keyClick(box, row.key);
      }
    });
    EXPECT_EQ(UserMessage("one\r\ntwo", "", row.uType), row.answer);
    EXPECT_EQ(icon, row.icon);
    EXPECT_EQ(dialogEnabledDuringBox, !row.modal) << "task-modal boxes block every dialog";
    // UserMessage has returned, so the block must already be lifted from the dialog behind.
    EXPECT_TRUE(IsWindowEnabled(dialog));
    CloseDialog(dialog, 0);
    EXPECT_EQ(modal, row.modal);
    EXPECT_EQ(title, QString(kDefaultMessageTitle));
    EXPECT_EQ(text, QStringLiteral("one\ntwo"));
    if ((row.uType & 0xF) == 4) {
      EXPECT_TRUE(escapeIgnored) << "a Yes/No box needs Yes or No";
    }
  }
}

}  // namespace

namespace {

// Sends one key at a time to the window and so to whichever control has the focus at that moment,
// so that each character passes through the control's own key handling as typed text does.
void TypeThroughWindow(QWindow* window, const char* text) {
  for (; *text; ++text)
    QTest::keyClick(window, *text);
}

TEST_F(ModalTest, InAMultiLineBoxEnterDoesNothingAndCtrlEnterStartsALine) {
  WindowHandle dialog = NewTestDialog();
  // 0x50210004 has ES_MULTILINE, 0x4, but not ES_WANTRETURN, 0x1000, the style that would let a
  // plain Enter start a line. The second box has ES_UPPERCASE, 0x8, so "ab12x" becomes "AB12X".
  AddControl(dialog, ControlKind::Edit, 1081, "", 0, 0, 150, 60, 0x50210004, 0x200);
  AddControl(dialog, ControlKind::Edit, 1020, "", 0, 70, 50, 13, 0x50010088, 0x200);
  std::string body, pin;
  bool open = false;
  WhenRunning([&] {
    QWidget* widget = WidgetOf(dialog);
    WaitUntil([widget] { return widget->isActiveWindow(); });
    QWindow* window = widget->windowHandle();
    SetControlFocus(dialog, 1081);
    TypeThroughWindow(window, "one");
    QTest::keyClick(window, Qt::Key_Return);
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    TypeThroughWindow(window, "two");
    // Leaves the multi-line box instead of putting a tab into it. If it did not, the body would
    // end in a tab and the next characters would land there too.
    QTest::keyClick(window, Qt::Key_Tab);
    TypeThroughWindow(window, "ab12x");
    body = GetControlText(dialog, 1081);
    pin = GetControlText(dialog, 1020);
    open = widget->isVisible();
    CloseDialog(dialog, 0);
  });
  RunModal(dialog, RecordingCallback);
  EXPECT_EQ(body, "one\r\ntwo");
  EXPECT_EQ(pin, "AB12X") << "ES_UPPERCASE as typed";
  EXPECT_TRUE(open);
}

}  // namespace

namespace {

// A blocked window never stays the active one: whatever activates it (a click, the window
// manager), the window that blocks it takes the activation back, and the blocked window's
// callback hears nothing of it.
TEST_F(ModalTest, ABlockedWindowPassesItsActivationToTheWindowThatBlocksIt) {
  struct Row {
    const char* name;
    bool byBox;  // blocked by a task-modal box rather than by an owned dialog
  };
  for (const Row& row : std::vector<Row>{{"owned dialog", false}, {"task-modal box", true}}) {
    SCOPED_TRACE(row.name);
    ResetRecording();
    WindowHandle owner = NewTestDialog(nullptr, "TOVRI Owner");
    bool blockerActiveAgain = false;
    // -1 means that nothing was measured; the check for 0 then fails if the step below never ran.
    int ownerActivationsWhileBlocked = -1;
    // Activates the blocked owner, then sees whether the blocker is the active window again.
    auto activateOwner = [&](QWidget* blocker) {
      WaitUntil([blocker] { return blocker->isActiveWindow(); });
      // Only messages recorded from here on are counted, because the owner was rightly told of its
      // activation before it was blocked.
      const int before = static_cast<int>(seenMessages.size());
      WidgetOf(owner)->activateWindow();
      QApplication::processEvents();
      blockerActiveAgain = WaitUntil([blocker] { return blocker->isActiveWindow(); });
      ownerActivationsWhileBlocked = 0;
      for (std::size_t i = before; i < seenMessages.size(); ++i) {
        // Looks only for the owner being told that it is active; being told that it is inactive is
        // no breach of the rule.
        ownerActivationsWhileBlocked += seenMessages[i].dialog == owner &&
                                        seenMessages[i].message == WM_NCACTIVATE &&
                                        seenMessages[i].wParam != 0;
      }
    };
    WhenRunning([&] {
      WaitUntil([owner] { return WidgetOf(owner)->isActiveWindow(); });
      if (row.byBox) {
        QTimer::singleShot(10, [&] {
          // The owner is activated only once the box is up. Before that nothing blocks it, and it
          // could rightly become active.
          WaitUntil([] { return QApplication::activeModalWidget() != nullptr; });
          QWidget* box = QApplication::activeModalWidget();
          activateOwner(box);
          QTest::keyClick(box, Qt::Key_Return);
        });
        UserMessage("Blocking", kSystemMessageTitle, MB_NOTICE);
      } else {
        WindowHandle child = NewDialog(owner, "TOVRI Child", 0, 0, 100, 50, 0x94C808D4, 0);
        // The inner steps replace nothing of the outer ones, which are already running. The
        // child's handle is captured by value, and the other variables outlive both runs.
        WhenRunning([&, child] {
          activateOwner(WidgetOf(child));
          CloseDialog(child, 0);
        });
        RunModal(child, RecordingCallback);
      }
      CloseDialog(owner, 0);
    });
    RunModal(owner, RecordingCallback);
    EXPECT_TRUE(blockerActiveAgain);
    EXPECT_EQ(ownerActivationsWhileBlocked, 0);
  }
}

// The forms have no minimise or maximise box; a window manager that minimises or maximises a
// dialog anyway sees it come back at once, at its own size.
TEST_F(ModalTest, AMinimisedOrMaximisedDialogComesBackAsItWas) {
  struct Row {
    const char* name;
    // A pointer to the QWidget member that puts the window into the state, so the three rows share
    // the same steps.
    void (QWidget::*change)();
  };
  for (const Row& row : std::vector<Row>{{"minimised", &QWidget::showMinimized},
                                         {"maximised", &QWidget::showMaximized},
                                         {"full screen", &QWidget::showFullScreen}}) {
    SCOPED_TRACE(row.name);
    WindowHandle dialog = NewTestDialog();
    bool back = false;
    WhenRunning([&] {
      QWidget* widget = WidgetOf(dialog);
      WaitUntil([widget] { return widget->isActiveWindow(); });
      const QSize size = widget->size();
      (widget->*row.change)();
      // All four conditions must hold at one moment. Each alone could be true while the window is
      // still changing back, for instance a normal state with the old size not yet restored.
      back = WaitUntil([widget, size] {
        return widget->windowState() == Qt::WindowNoState && widget->isVisible() &&
               widget->size() == size && widget->isActiveWindow();
      });
      CloseDialog(dialog, 0);
    });
    RunModal(dialog, RecordingCallback);
    EXPECT_TRUE(back);
  }
}

TEST_F(ModalTest, TheDefaultTitleIsOneNoWindowCarries) {
  const std::string title = kDefaultMessageTitle;
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix
  // without looking through the rest of the title.
  EXPECT_EQ(title.rfind("TOVRI", 0), 0u) << "every caption of the program begins with TOVRI";
  for (const char* caption :
       {kMainWindowCaption, "TOVRI User Setup", "TOVRI Application Information",
        "TOVRI Email Application Vendors", "TOVRI Databases", "TOVRI About", kSystemMessageTitle}) {
    // The left side is a std::string, so the characters are compared and not the two pointers.
    EXPECT_NE(title, caption);
  }
}

// A real box is as wide as its title needs and keeps each line of its text on one line.
TEST_F(ModalTest, ARealBoxShowsItsWholeTitleAndNeverWrapsALine) {
  // W is among the widest letters, so 130 of them are far wider than a message box would be by
  // itself, and a box that wrapped long text would have to do so here.
  const std::string longLine(130, 'W');
  struct Row {
    const char* name;
    std::string text, title;
  };
  const std::vector<Row> rows = {
      {"long line", "Short first line\r\n" + longLine, kSystemMessageTitle},
      {"long title", "Error:  3 opening database.",
       "TOVRI Application Database, a title longer than its text"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const bool wantsWholeLine = row.text.find(longLine) != std::string::npos;
    bool wrapped = true;
    int labelWidth = 0, boxWidth = 0, titleWidth = 0, lineWidth = 0;
    QTimer::singleShot(10, [&] {
      WaitUntil([] { return QApplication::activeModalWidget() != nullptr; });
      QWidget* box = QApplication::activeModalWidget();
      WaitUntil([box] { return box->isVisible(); });
      // This is the object name Qt itself gives to the label that holds a message box's text.
      auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
      ASSERT_TRUE(label);
      // Measured in the label's own font, so the width needed follows the style and font size of
      // the machine the test runs on.
      lineWidth = QFontMetrics(label->font()).horizontalAdvance(TextToQt(longLine));
      // The title is measured in bold, which asks for at least as much room as the plain title
      // font commonly does.
      QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
      titleFont.setBold(true);
      titleWidth = QFontMetrics(titleFont).horizontalAdvance(TextToQt(row.title));
      // Under a window manager the size settles only after the window system's replies to the
      // box's own requests, some of them stale; what counts is where it settles.
      WaitUntil([&] {
        return box->width() > titleWidth && (!wantsWholeLine || label->width() >= lineWidth);
      });
      // The sizes are copied out before the key closes the box, because the checks run after
      // UserMessage has returned and the box is gone.
      wrapped = label->wordWrap();
      labelWidth = label->width();
      boxWidth = box->width();
      QTest::keyClick(box, Qt::Key_Return);
    });
    UserMessage(row.text, row.title, MB_WARNING);
    EXPECT_FALSE(wrapped);
    if (wantsWholeLine) {
      EXPECT_GE(labelWidth, lineWidth) << "the long line is whole";
    }
    EXPECT_GT(boxWidth, titleWidth) << "the box has room for its whole title";
  }
}

}  // namespace
