#include "mail_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "forms.h"
#include "user.h"

namespace {

QWidget* ComposeWidget() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->windowTitle() == kComposeCaption && !widget->isHidden())
      return widget;
  }
  return nullptr;
}

// Must equal the button's text exactly, mnemonic ampersand included, because ComposeButton
// compares the two.
const char* ButtonCaption(int id) {
  switch (id) {
    case kSendButtonId:
      return "&Send";
    case kEmailTestButtonId:
      return "Email &Test";
    case kSelectButtonId:
      return "&Select";
    case kEmailAllButtonId:
      return "Email &All";
    case kCancelButtonId:
      return "&Cancel";
    default:
      return "";
  }
}

}  // namespace

std::string ExpectedFooter() {
  return "\r\n\r\nThis Reregistration related request was sent by TOVRI - the original "
         "Vestrel\r\n\r\nCopyright \xA9 2026 The TOVRI developers";
}

void MailTest::SetUp() {
  WorkingFolderTest::SetUp();
  platform::SetCredentialStore(&credentials);
  platform::SetClock([this] { return clock; });
  desktop.answer = [this](const std::string& link) {
    // Log file and status line are captured before the answer is returned, so a test sees how they
    // stood while this link was being handed over.
    handOffs.push_back({link, ReadFile("TOVRI.dat"), StatusLine()});
    if (duringHandOff)
      duringHandOff(handOffs.size());
    // The link is already stored, so numbering starts at 1: a set holding 2 refuses the second
    // link.
    return !refusedHandOffs.contains(handOffs.size());
  };
  platform::SetDesktopOpener(&desktop);
  SetMessageResponder(
      [this](const std::string& text, const std::string& title, std::uint32_t uType) {
        messages.push_back({text, title, uType});
        modeAtMessage.push_back(Text(kMailModeId));
        return IDOK;
      });
  CurrentUser = UserRecord{};
}

void MailTest::TearDown() {
  if (WindowHandle dialog = FindWindowByCaption(kComposeCaption))
    CloseDialog(dialog, 0);
  CloseMainWindow();
  platform::SetDesktopOpener(nullptr);
  platform::SetClock({});
  platform::SetCredentialStore(nullptr);
  CurrentUser = UserRecord{};
  WorkingFolderTest::TearDown();
}

UserRecord MailTest::SampleUser() {
  return {"Ada", "Quill", "ada@example.org", "2A4B6C8D", "1F3E5D7C", "smtp.example.org", ""};
}

void MailTest::OpenMainWindow() {
  mainWindow = NewDialog(nullptr, "TOVRI", 0, 0, 300, 200, WS_POPUP | WS_CAPTION, 0);
  AddControl(mainWindow, ControlKind::StatusBar, 1001, "", 0, 0, 0, 0, WS_CHILD | WS_VISIBLE, 0);
}

void MailTest::CloseMainWindow() {
  if (mainWindow != nullptr)
    CloseDialog(mainWindow, 0);
  mainWindow = nullptr;
}

std::string MailTest::StatusLine() const {
  return GetControlText(mainWindow, 1001);
}

void MailTest::WithComposeDialog(const std::function<void()>& steps) {
  // Queued first because ComposeEmailDialog returns only after the dialog closes; the timer fires
  // from the event loop running meanwhile. Capturing by reference relies on that wait.
  QTimer::singleShot(0, [&steps] {
    steps();
    // Looked up afresh, since the steps may have closed the dialog themselves. A fatal assertion
    // inside them leaves only the steps, so this still runs.
    if (WindowHandle dialog = FindWindowByCaption(kComposeCaption))
      CloseDialog(dialog, 0);
  });
  EXPECT_EQ(ComposeEmailDialog(), 0);
}

namespace {

QAbstractButton* ComposeButton(int buttonId) {
  QWidget* dialog = ComposeWidget();
  EXPECT_NE(dialog, nullptr) << "the compose dialog is not open";
  for (QAbstractButton* button :
       dialog ? dialog->findChildren<QAbstractButton*>() : QList<QAbstractButton*>()) {
    if (button->text() == ButtonCaption(buttonId))
      return button;
  }
  ADD_FAILURE() << "no button " << buttonId;
  return nullptr;
}

}  // namespace

void MailTest::Press(int buttonId) {
  if (QAbstractButton* button = ComposeButton(buttonId))
    button->click();
}

// Unlike Press, which calls the button directly, this sends a mouse event through the window, so
// whatever holds back user input applies to it.
void MailTest::ClickAsUser(int buttonId) {
  QAbstractButton* button = ComposeButton(buttonId);
  if (button == nullptr)
    return;
  QWidget* dialog = button->window();
  QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                    button->mapTo(dialog, button->rect().center()));
}

void MailTest::CloseBoxAsUser() {
  QWidget* dialog = ComposeWidget();
  ASSERT_NE(dialog, nullptr) << "the compose dialog is not open";
  dialog->windowHandle()->close();
}

bool MailTest::BusyCursorShows() {
  const QCursor* cursor = QApplication::overrideCursor();
  return cursor != nullptr && cursor->shape() == Qt::BusyCursor;
}

std::string MailTest::Text(int id) {
  return GetControlText(FindWindowByCaption(kComposeCaption), id);
}

bool MailTest::ComposeDialogIsOpen() {
  return FindWindowByCaption(kComposeCaption) != nullptr;
}
