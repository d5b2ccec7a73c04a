#pragma once
// The registry tests' fixture: real tables in a fresh working folder, a hidden main window with
// its status line, the real Application Information dialog run modally with the test's steps
// queued inside its loop, and a fixed clock for the activity log.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "data.h"
#include "file_faults.h"
#include "registry.h"
#include "stored_tables.h"
#include "working_folder.h"

bool operator==(const ApplicationRecord& a, const ApplicationRecord& b);
void PrintTo(const ApplicationRecord& record, std::ostream* out);

// What the form shows: the three boxes and the two option buttons.
struct FormState {
  std::string name, code, email;
  int yes = 0, no = 0;
  bool operator==(const FormState&) const = default;
};
void PrintTo(const FormState& form, std::ostream* out);

// A message box as a test expects it: text and uType (the title is checked separately).
struct ExpectedMessage {
  std::string text;
  std::uint32_t uType;
};

// One press of Save or Delete: the table and form before, the answers given to its questions,
// and what the user and the files see afterwards.
struct ButtonCase {
  const char* name;
  std::vector<ApplicationRecord> stored = {};
  FormState typed = {};
  std::vector<int> answers = {};
  std::vector<ExpectedMessage> messages = {};
  std::vector<ApplicationRecord> storedAfter = {};  // record-number order
  std::string log = {};
  FormState formAfter = {};
  int focusAfter = 0;       // the control id that must have the focus; 0: not checked
  bool failWrites = false;  // every write of the table engine fails during the press
  // What the user does in the filled form before the press (typing, pasting); may be empty.
  std::function<void(WindowHandle dialog)> beforePress = nullptr;
  std::optional<FileFault> fault =
      std::nullopt;        // a fault of the engine's file calls during the press
  bool indexLags = false;  // the index on disk lags the table until the next open rebuilds it
};

inline void PrintTo(const ButtonCase& row, std::ostream* out) {
  *out << row.name;
}

class RegistryTest : public WorkingFolderTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Walks the index as it stands on disk (no rebuild) and checks that it holds every record once
  // in ascending key order.
  void ExpectIndexCurrent();
  // The index on disk does not hold the table's keys; the next open of the table rebuilds it.
  void ExpectIndexLagsUntilTheNextOpen();

  // Opens the dialog as the Applications button does, runs `steps` inside its modal loop, then
  // closes it with Cancel.
  void WithDialogOpen(const std::function<void(WindowHandle dialog)>& steps);
  // A click as the dialog's callback receives it.
  static void Click(WindowHandle dialog, int buttonId);
  static FormState ReadForm(WindowHandle dialog);
  static void FillForm(WindowHandle dialog, const FormState& form);

  std::string StatusLine() const;
  void SetStatusLine(const std::string& text) const;
  void ExpectMessages(const std::vector<ExpectedMessage>& expected) const;
  std::string LogBytes() const { return ReadFile("TOVRI.dat"); }
  // Presses the button in the open dialog as the row describes and checks every outcome: the
  // messages in order, the table, the index, the log, the form, the focus, the list and count.
  void PressAndCheck(int button, const ButtonCase& row);

  WindowHandle mainWindow = nullptr;
};

// The count text as the user reads it, written out independently of the code under test.
std::string CountText(int count);

// Messages as the user reads them.
extern const char* const kSameNameAndCodeQuestion;
extern const char* const kSameNameQuestion;
extern const char* const kBackupFirstQuestion;
extern const char* const kPermanentDeleteQuestion;
extern const char* const kNameMissing;
extern const char* const kCodeMissing;
extern const char* const kEmailMissing;
extern const char* const kNothingToDelete;
extern const char* const kNothingSelected;
extern const char* const kNoRecordsToDisplay;
extern const char* const kDialogMissing;

// Log entries at the fixture's clock, 12-22-2026 05:30:07.
std::string AddedEntry(const std::string& details);
std::string EditedEntry(const std::string& details);
std::string DeletedEntry(const std::string& details);

// A test-name-safe form of a row's description: letters and digits, words joined by '_'.
std::string CaseName(const std::string& description);
