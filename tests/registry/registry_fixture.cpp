/*
 * Drives the real Application Information dialog against real table files and checks what a button
 * press leaves behind. SetUp fixes the clock and builds a small main window on top of the working
 * folder. WithDialogOpen queues the test's steps before it enters the modal dialog, because that
 * call returns only once the dialog is closed. PressAndCheck builds on it: it stores the starting
 * table, fills the form, presses, captures the controls while they exist, and compares messages,
 * files and captured values once the dialog is gone.
 */
#include "registry_fixture.h"

#include <QApplication>
#include <QTimer>
#include <cctype>
#include <cerrno>

#include "services.h"
#include "xbase.h"

// The comparison is exact, case included, so an overwrite that turns "Alpha" into "ALPHA" shows up
// as a changed record although the dialog treats both as the same name.
bool operator==(const ApplicationRecord& a, const ApplicationRecord& b) {
  return a.APPNAME == b.APPNAME && a.REGCODE == b.REGCODE && a.VEMAIL == b.VEMAIL &&
         a.REQUEST == b.REQUEST;
}

void PrintTo(const ApplicationRecord& record, std::ostream* out) {
  *out << "{\"" << record.APPNAME << "\", \"" << record.REGCODE << "\", \"" << record.VEMAIL
       << "\", \"" << record.REQUEST << "\"}";
}

void PrintTo(const FormState& form, std::ostream* out) {
  *out << "{\"" << form.name << "\", \"" << form.code << "\", \"" << form.email
       << "\", yes=" << form.yes << ", no=" << form.no << "}";
}

// ExpectMessages compares these texts character by character, so the blanks before a line break
// and the CR LF pairs are part of the expectation.
const char* const kSameNameAndCodeQuestion =
    "It appears you are trying to save a record that is already\r\n"
    "in the TOVRI Application Database.  Do you really want to \r\n"
    "overwrite the Application record?";
const char* const kSameNameQuestion =
    "If you continue, you will overwrite the application  \r\n"
    "record.  Do you want to overwrite the application?";
const char* const kBackupFirstQuestion =
    "!!! BEFORE DELETING APPLICATION DATA YOU SHOULD PERFORM A BACKUP !!!\r\n"
    "\r\n"
    "            Choose NO to exit without deleting data, YES to proceed.";
const char* const kPermanentDeleteQuestion =
    "WARNING! CAUTION! You are about to delete Application\r\n"
    "Registration data.  If you select YES, the data will\r\n"
    "permanently deleted!  Do you want to delete the data?";
const char* const kNameMissing = "You must enter a name for the application";
const char* const kCodeMissing = "You must enter a registration code for the application";
const char* const kEmailMissing = "You must enter a valid email address for the vendor";
const char* const kNothingToDelete = "There are no Applications in the database to delete";
const char* const kNothingSelected =
    "No application record data has been selected for deletion.\r\n"
    "Use the NEXT or PREVIOUS buttons to select an application";
const char* const kNoRecordsToDisplay = "There are no Application records to display";
const char* const kDialogMissing = "Cannot find TOVRI Application Information window";

// There is no singular form: a count of 1 gives "  Data for  1  Applications stored in TOVRI",
// double blanks included.
std::string CountText(int count) {
  return "  Data for  " + std::to_string(count) + "  Applications stored in TOVRI";
}

namespace {
// A full disk, as the table engine meets it: every write fails, nothing else does.
const XdbFileOps kFailingWrites = {
    [](int, const void*, std::size_t, std::int64_t) -> long {
      // Returning -1 with errno set is how POSIX write calls report a failure.
      errno = ENOSPC;
      return -1;
    },
    XdbRealFileOps().fsync,
    XdbRealFileOps().ftruncate,
    XdbRealFileOps().rename,
};

// The heading has to bring its own trailing blank, and the stamp has to match the clock set in
// SetUp; change both together.
std::string Entry(const std::string& heading, const std::string& details) {
  return "\"\r\n" + heading + "12-22-2026   05:30:07\r\n" + details + "\"\r\n";
}
}  // namespace

std::string AddedEntry(const std::string& details) {
  return Entry("Application Record Added ", details);
}
std::string EditedEntry(const std::string& details) {
  return Entry("Application Record Edited ", details);
}
std::string DeletedEntry(const std::string& details) {
  return Entry("Application Deleted by User ", details);
}

void RegistryTest::SetUp() {
  WorkingFolderTest::SetUp();
  platform::SetClock([] {
    platform::LocalTime time;
    time.year = 2026;
    time.month = 12;
    time.day = 22;
    time.hour = 5;
    time.minute = 30;
    time.second = 7;
    return time;
  });
  // The main window only as far as the registry reaches it: its caption and its status line.
  mainWindow = NewDialog(nullptr, kMainWindowCaption, 0, 0, 300, 200, 0x90C808C4, 0);
  // A fatal failure here leaves SetUp early. GoogleTest then skips the test body but still runs
  // TearDown, which is why TearDown tests mainWindow for null.
  ASSERT_NE(mainWindow, nullptr);
  AddControl(mainWindow, ControlKind::StatusBar, kMainStatusLine, "", 0, 0, 0, 0, 0x50000000, 0);
}

void RegistryTest::TearDown() {
  if (mainWindow != nullptr)
    CloseDialog(mainWindow, 0);
  platform::SetClock(nullptr);
  WorkingFolderTest::TearDown();
}

void RegistryTest::ExpectIndexCurrent() {
  // A simulated failure earlier in the test may have left an error behind; clearing it first makes
  // the check at the end speak for this walk alone.
  XDBRESETERROR();
  const DatabaseHandle database = XDBOPEN("Application.dbf", 0);
  const IndexHandle index = XDBOPENINDEX("Application.idx", database);
  const int count = XDBRECORDCOUNT(database);
  // Record numbers start at 1, so slot 0 stays unused and the vector needs count + 1 places.
  std::vector<bool> seen(static_cast<std::size_t>(count) + 1, false);
  std::string previousKey;
  int visited = 0;
  // The bound on visited ends the walk even if the index runs in a circle: with 3 records it stops
  // after 4 visits, and the comparison with count below then fails.
  for (XDBMOVEFIRST(database, index); XDBEOF(database) != 1 && visited <= count; ++visited) {
    const int number = XDBRECORDNUMBER(database);
    // The range checks are fatal because number is used as a subscript of seen right after them.
    ASSERT_GE(number, 1);
    ASSERT_LE(number, count);
    EXPECT_FALSE(seen[static_cast<std::size_t>(number)]) << "record " << number << " twice";
    seen[static_cast<std::size_t>(number)] = true;
    // The key is the upper-cased name cut to 25 characters: "Bookkeeping Assistant Professional
    // Edition" becomes "BOOKKEEPING ASSISTANT PRO".
    const std::string key = AnsiUpper(XDBFIELDVALUE(database, "APPNAME", 0)).substr(0, 25);
    // Equal neighbours are allowed, since different names can share their first 25 characters.
    EXPECT_LE(previousKey, key);
    previousKey = key;
    XDBMOVENEXT(database, index);
  }
  XDBCLOSE(database);
  // Together with the range and duplicate checks, count visits mean that no record was left out.
  EXPECT_EQ(visited, count);
  EXPECT_EQ(XDBERROR(), 0) << XdbErrorText(XDBERROR());
}

void RegistryTest::ExpectIndexLagsUntilTheNextOpen() {
  const DatabaseHandle database = XDBOPEN("Application.dbf", kXdbReadOnlyMode);
  const IndexHandle index = XDBOPENINDEX("Application.idx", database);
  std::string fault;
  // This check has to come before OpenApplicationDatabase, whose rebuild would hide the lag.
  EXPECT_EQ(XdbCheck(database, index, fault), kXdbDamagedIndex) << "the index does not lag";
  XDBCLOSE(database);
  OpenApplicationDatabase();
  XDBCLOSE(ApplicationDatabase);
  ExpectIndexCurrent();
}

void RegistryTest::WithDialogOpen(const std::function<void(WindowHandle dialog)>& steps) {
  bool ran = false;
  // The zero timer fires inside the dialog's own event loop. The lambda may refer to the locals
  // because this function is still waiting in ApplicationInformationDialog while it runs.
  QTimer::singleShot(0, [&] {
    WindowHandle dialog = FindWindowByCaption(kApplicationInformationCaption);
    ran = true;
    if (dialog == nullptr) {
      ADD_FAILURE() << "the dialog is not open";
      return;
    }
    steps(dialog);
    // Cancel ends the modal loop. A fatal assertion inside steps returns only from steps, so this
    // line is still reached and the test does not hang.
    Click(dialog, kCancelButton);
  });
  EXPECT_EQ(ApplicationInformationDialog(nullptr), 0);
  // Without this check, steps that were never run would pass unnoticed along with their
  // expectations.
  EXPECT_TRUE(ran);
  EXPECT_EQ(FindWindowByCaption(kApplicationInformationCaption), nullptr);
}

// The callback is called directly, so its work is finished when Click returns and the results can
// be read at once.
void RegistryTest::Click(WindowHandle dialog, int buttonId) {
  ApplicationInformationCallback(dialog, WM_COMMAND, MakeCommand(buttonId, BN_CLICKED), 0);
}

FormState RegistryTest::ReadForm(WindowHandle dialog) {
  return {GetControlText(dialog, kNameBox), GetControlText(dialog, kCodeBox),
          GetControlText(dialog, kEmailBox), GetOptionState(dialog, kYesOption),
          GetOptionState(dialog, kNoOption)};
}

void RegistryTest::FillForm(WindowHandle dialog, const FormState& form) {
  SetControlText(dialog, kNameBox, form.name);
  SetControlText(dialog, kCodeBox, form.code);
  SetControlText(dialog, kEmailBox, form.email);
  SetOptionState(dialog, kYesOption, form.yes);
  SetOptionState(dialog, kNoOption, form.no);
}

std::string RegistryTest::StatusLine() const {
  return GetControlText(mainWindow, kMainStatusLine);
}

void RegistryTest::SetStatusLine(const std::string& text) const {
  SetControlText(mainWindow, kMainStatusLine, text);
}

void RegistryTest::ExpectMessages(const std::vector<ExpectedMessage>& expected) const {
  // The size check is fatal because the loop indexes both vectors. It leaves only this function,
  // so a caller such as PressAndCheck goes on with its other checks.
  ASSERT_EQ(messages.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i + 1));
    EXPECT_EQ(messages[i].text, expected[i].text);
    EXPECT_EQ(messages[i].uType, expected[i].uType);
    EXPECT_EQ(messages[i].title, kSystemMessageTitle);
  }
}

// A run of other characters becomes one underscore: "same name and code: No" gives
// "same_name_and_code_No". Descriptions that differ only in punctuation would collide, and
// GoogleTest needs unique names within a suite.
std::string CaseName(const std::string& description) {
  std::string name;
  for (char c : description) {
    // The cast matters because std::isalnum is undefined for negative values, which a plain char
    // can hold.
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_')
    name.pop_back();
  return name;
}

void RegistryTest::PressAndCheck(int button, const ButtonCase& row) {
  StoreApplications(row.stored);
  FormState formAfter;
  std::string list, count;
  bool focusAsExpected = true;
  WithDialogOpen([&](WindowHandle dialog) {
    FillForm(dialog, row.typed);
    if (row.beforePress)
      row.beforePress(dialog);
    answers = row.answers;
    if (row.failWrites)
      XdbSetFileOps(&kFailingWrites);
    {
      // The inner block limits the fault's lifetime to the click, so the form and the files are
      // read without it.
      std::optional<ScopedFileFault> fault;
      if (row.fault)
        fault.emplace(*row.fault);
      Click(dialog, button);
    }
    XdbSetFileOps(nullptr);
    formAfter = ReadForm(dialog);
    // The controls go away with the dialog, so their contents are copied here and compared later.
    list = GetControlText(dialog, kApplicationList);
    count = GetControlText(dialog, kCountLine);
    if (row.focusAfter != 0) {
      QApplication::processEvents();  // the focus moves once the window is active
      focusAsExpected = GetFocusedWindow() == GetControl(dialog, row.focusAfter);
    }
  });
  ExpectMessages(row.messages);
  // Answers left over mean that the dialog asked fewer questions than the row provides for.
  EXPECT_TRUE(answers.empty()) << "a question was not asked";
  EXPECT_EQ(StoredApplications(), row.storedAfter);
  if (row.indexLags) {
    ExpectIndexLagsUntilTheNextOpen();
  } else {
    ExpectIndexCurrent();
  }
  EXPECT_EQ(LogBytes(), row.log);
  EXPECT_EQ(formAfter, row.formAfter);
  EXPECT_TRUE(focusAsExpected) << "focus not in control " << row.focusAfter;
  // The list and the count show the table as it now is.
  EXPECT_EQ(list.size(), row.storedAfter.size() * 81);
  // Only the first 25 characters can be looked for, because the name column is cut there.
  for (const ApplicationRecord& record : row.storedAfter) {
    EXPECT_NE(list.find(record.APPNAME.substr(0, 25)), std::string::npos) << record.APPNAME;
  }
  const int stored = static_cast<int>(row.storedAfter.size());
  // An empty table is expected to leave the count line blank, not to show a count of 0.
  EXPECT_EQ(count, stored == 0 ? "" : CountText(stored));
}
