/*
 * Runs the User Setup dialog inside a test and lets the test act in it and inspect the results.
 * SetUp puts in a credential-store double, a fixed clock and a hidden owner window, and TearDown
 * takes them out again, because such state would otherwise reach the next test. WithUserSetupOpen
 * queues a callback, then enters the blocking dialog, so that the test's code runs from within the
 * modal loop. There the typing helpers send key events, and the messages, stored records and files
 * on disk can be compared with the sample entries.
 */
#include "user_setup_fixture.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data.h"
#include "forms_internal.h"
#include "services.h"
#include "xbase.h"

bool operator==(const UserRecord& left, const UserRecord& right) {
  return std::tie(left.FNAME, left.LNAME, left.MYEMAIL, left.PIN, left.NEWPIN, left.SERVER,
                  left.PASSWORD) == std::tie(right.FNAME, right.LNAME, right.MYEMAIL, right.PIN,
                                             right.NEWPIN, right.SERVER, right.PASSWORD);
}

void PrintTo(const UserRecord& record, std::ostream* out) {
  *out << "{" << record.FNAME << "|" << record.LNAME << "|" << record.MYEMAIL << "|" << record.PIN
       << "|" << record.NEWPIN << "|" << record.SERVER << "|" << record.PASSWORD << "}";
}

namespace {
constexpr std::uint32_t kWarning = 0x2030;
constexpr std::uint32_t kNotice = 0x2040;
// The constants below copy this title while they are initialised, in the order of the file, so it
// must stay above them.
const std::string kTitle = "TOVRI System Message";
}  // namespace

const Shown kNoUserInformationNotice{
    "There is currently no User Information. \r\nPlease enter User Information Now", kTitle,
    kNotice};
const Shown kNoUserSetupWindowWarning{"Cannot find the User Setup Window", kTitle, kWarning};
const Shown kOverwriteQuestion{
    "CAUTION: If you continue, you will overwrite the current User Information.\r\n"
    "Do you want to continue and overwrite the current user?",
    kTitle, 0x2104};
const Shown kBadPinWarning{
    "BlackBerry PIN numbers must be eight digits,\r\nplease check the PIN number you entered.",
    kTitle, kWarning};
const Shown kBadNewPinWarning{
    "BlackBerry PIN numbers must be eight digits,\r\nplease check the new PIN number again.",
    kTitle, kWarning};
const Shown kSavedNotice{"User Information has been saved", kTitle, kNotice};
const Shown kPasswordNotKeptWarning{
    "The mail server password could not be kept: no credential store can be reached on this "
    "computer.\r\nThe rest of the User Information has been saved; the password was stored "
    "nowhere. Enter it again when a credential store is available.",
    kTitle, kWarning};
const Shown kNoMainWindowWarning{"wHandle Error in User Setup Dialog Function", kTitle, kWarning};

void UserSetupTest::SetUp() {
  WorkingFolderTest::SetUp();
  // The program gets a pointer to a member of this fixture, so TearDown must take it back before
  // the fixture is destroyed.
  platform::SetCredentialStore(&store);
  platform::SetClock([] { return platform::LocalTime{2026, 3, 4, 5, 6, 7}; });
  CurrentUser = UserRecord{};
  // Hidden, never run: enough for the dialog to find its owner by caption.
  mainWindow = NewDialog(nullptr, "TOVRI", 0, 0, 320, 200, WS_POPUP | WS_CAPTION, 0);
}

void UserSetupTest::TearDown() {
  if (mainWindow != nullptr)
    CloseDialog(mainWindow, 0);
  XdbSetFileOps(nullptr);
  platform::SetClock({});
  platform::SetCredentialStore(nullptr);
  CurrentUser = UserRecord{};
  WorkingFolderTest::TearDown();
}

void UserSetupTest::WithUserSetupOpen(const std::function<void(WindowHandle dialog)>& inside) {
  // Without this flag a dialog that never opened could let the test pass with none of its checks
  // run.
  bool ran = false;
  // The timer may fire in a loop nested inside the dialog's filling (the credential store waits
  // for its answer in one), before the dialog is shown; a user could not act yet, so wait.
  std::function<void()> act = [&] {
    WindowHandle dialog = FindWindowByCaption(kUserSetupCaption);
    if (dialog == nullptr || !UserSetupWindow()->isVisible()) {
      QTimer::singleShot(0, act);
      return;
    }
    // Runs events until the window is active or the wait times out. On a timeout the checks are
    // skipped, but the Cancel below still ends the modal loop.
    const bool active = QTest::qWaitForWindowActive(UserSetupWindow());
    EXPECT_TRUE(active);
    if (active) {
      inside(dialog);
      ran = true;
    }
    // The test may have closed the dialog itself, so it is looked up again before the handle is
    // used; if it is still open, Cancel makes the blocking call below return.
    if (FindWindowByCaption(kUserSetupCaption) != nullptr) {
      QTest::mouseClick(ControlWidget(dialog, kUserCancelButton), Qt::LeftButton);
    }
  };
  QTimer::singleShot(0, act);
  EXPECT_EQ(UserSetupDialog(), 0);
  EXPECT_TRUE(ran);
  EXPECT_EQ(FindWindowByCaption(kUserSetupCaption), nullptr);
}

std::vector<Shown> UserSetupTest::ShownMessages() const {
  std::vector<Shown> shown;
  for (const ShownMessage& message : messages) {
    shown.emplace_back(message.text, message.title, message.uType);
  }
  return shown;
}

// The password is left out of the entry. The text comes from the program's own FormatLogEntry, so
// comparing with it proves which values were logged, not the format.
std::string UserSetupTest::LogEntryFor(const UserRecord& entries) {
  return FormatLogEntry(LogKind::UserModified, {entries.FNAME, entries.LNAME, entries.MYEMAIL,
                                                entries.PIN, entries.NEWPIN, entries.SERVER});
}

int UserRecordCount() {
  return static_cast<int>(StoredUsers().size());
}

// Record numbers start at 1: number 1 is records[0]. A number out of range marks the test as
// failed and yields an empty record, so the caller runs on.
UserRecord ReadUserRecord(int number) {
  const std::vector<UserRecord> records = StoredUsers();
  if (number < 1 || number > static_cast<int>(records.size())) {
    ADD_FAILURE() << "User.dbf holds no record " << number;
    return {};
  }
  return records[static_cast<std::size_t>(number) - 1];
}

QWidget* UserSetupWindow() {
  return WidgetOf(FindWindowByCaption(kUserSetupCaption));
}

QWidget* ControlWidget(WindowHandle dialog, int id) {
  return WidgetOf(GetControl(dialog, id));
}

namespace {
QString FromWindows1252(const std::string& bytes) {
  QString text;
  for (const char byte : bytes)
    text.append(QChar(static_cast<unsigned char>(byte)));
  return text;
}
}  // namespace

void TypeInto(WindowHandle dialog, int id, const std::string& text) {
  // Clearing goes past the keyboard; the text then comes key by key, so the box's limit and
  // upper-casing apply as they do for a user. An empty text leaves the box empty.
  SetControlText(dialog, id, "");
  QWidget* box = ControlWidget(dialog, id);
  for (const QChar character : FromWindows1252(text)) {
    if (character.unicode() < 0x80) {
      QTest::keyClick(box, character.toLatin1());
    } else {  // a key of a national keyboard: no key code, only its text
      QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(character), Qt::NoModifier);
    }
  }
}

void TypeEntries(WindowHandle dialog, const UserRecord& entries) {
  TypeInto(dialog, kFirstNameBox, entries.FNAME);
  TypeInto(dialog, kLastNameBox, entries.LNAME);
  TypeInto(dialog, kUserEmailBox, entries.MYEMAIL);
  TypeInto(dialog, kPinBox, entries.PIN);
  TypeInto(dialog, kNewPinBox, entries.NEWPIN);
  TypeInto(dialog, kServerBox, entries.SERVER);
  TypeInto(dialog, kPasswordBox, entries.PASSWORD);
}

void TypeAndSave(WindowHandle dialog, const UserRecord& entries) {
  TypeEntries(dialog, entries);
  PressButton(dialog, kUserSaveButton);
}

void PressButton(WindowHandle dialog, int id) {
  SetControlFocus(dialog, id);
  QTest::keyClick(ControlWidget(dialog, id), Qt::Key_Space);
}

UserRecord BoxContents(WindowHandle dialog) {
  return {GetControlText(dialog, kFirstNameBox), GetControlText(dialog, kLastNameBox),
          GetControlText(dialog, kUserEmailBox), GetControlText(dialog, kPinBox),
          GetControlText(dialog, kNewPinBox),    GetControlText(dialog, kServerBox),
          GetControlText(dialog, kPasswordBox)};
}

bool HasFocus(WindowHandle dialog, int id) {
  // Without the null test, a missing control while nothing has the focus could compare null with
  // null and count as focused.
  return GetFocusedWindow() != nullptr && GetFocusedWindow() == GetControl(dialog, id);
}

// Both PINs are in upper case already, so the boxes give back just what was entered and
// BoxContents can equal this record.
UserRecord Alice() {
  return {"Alice",    "Example",          "alice@example.org", "2A4B6C8D",
          "1F2E3D4C", "smtp.example.org", "alice-mail-pw"};
}

UserRecord Bob() {
  return {"Bob", "Sample", "bob@example.net", "12345678", "", "mail.example.net", "bob-pw-77"};
}

UserRecord AsStored(UserRecord entries) {
  entries.PASSWORD.clear();
  return entries;
}

// Reads each regular file whole and in binary, so the text is found across line ends and zero
// bytes. A folder that cannot be opened gives an empty list rather than an exception; an empty
// text would match each regular file.
std::vector<std::string> FilesHolding(const std::string& folder, const std::string& text) {
  namespace fs = std::filesystem;
  std::vector<std::string> holding;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(
           folder, fs::directory_options::skip_permission_denied, error)) {
    if (!entry.is_regular_file(error))
      continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (bytes.str().find(text) != std::string::npos)
      holding.push_back(entry.path().string());
  }
  return holding;
}
