// Groups: crash states of one press in the Application Information dialog (Save of a new name,
// Save over a record, Delete with its pack, with no log yet and beside one), replayed from the
// press's recorded file calls (crash_states.h: every kill and every power cut of it). Each state is
// laid out as a working folder of its own and started as the program starts. After that start the
// table must hold the records of before the press with the log of before it, or the records of
// after it with the log of after it (its entry appended once), and only the latter once the press
// had finished.

#include <filesystem>

#include "crash_states.h"
#include "registry_fixture.h"

namespace fs = std::filesystem;

namespace {

struct PressCase {
  std::string name = {}, testName = {};
  FormState typed = {};
  int button = 0;
  std::vector<int> answers = {};
  bool logFirst = false;  // the log holds an entry before the press; else there is none yet
};

void PrintTo(const PressCase& row, std::ostream* out) {
  *out << row.name;
}

const std::vector<ApplicationRecord> kStored{
    {"Atlas", "A-1", "atlas@vendor.example", "Yes"},
    {"Maps", "M-1", "maps@vendor.example", "No"},
    {"Zither", "Z-1", "zither@vendor.example", "Yes"},
};

// A missing log reads as an empty one: a start may leave an empty log where there was none.
std::string LogOf(const FileTree& files) {
  const auto log = files.find("TOVRI.dat");
  return log == files.end() ? std::string() : log->second;
}

class PressPowerCutTest : public RegistryTest, public ::testing::WithParamInterface<PressCase> {
 protected:
  // Empty when the state is sound after the next start, else what is wrong with it.
  std::string Judge(const FileTree& state, bool reportedDone) {
    const std::string here = scratch_.LayOut(state);
    fs::current_path(here);
    TidyWorkingFolder();
    const std::vector<ApplicationRecord> records = StoredApplications();
    const std::string log = LogOf(ReadFiles(here));
    fs::current_path(folder);
    const bool old = records == kStored && log == logBefore_;
    const bool fresh = records == recordsAfter_ && log == logAfter_;
    if (!old && !fresh) {
      const char* table = records == kStored         ? "the records of before"
                          : records == recordsAfter_ ? "the records of after"
                                                     : "records of neither";
      const char* logged = log == logBefore_  ? "the log of before"
                           : log == logAfter_ ? "the log of after"
                                              : "a log of neither";
      return std::string("after the next start the folder holds ") + table + " with " + logged;
    }
    if (reportedDone && !fresh)
      return "the press had finished, but after the next start the table is as before it";
    return "";
  }

  ScratchFolder scratch_{"tovri-press-states"};
  std::vector<ApplicationRecord> recordsAfter_;
  std::string logBefore_, logAfter_;
};

TEST_P(PressPowerCutTest, EveryKillAndPowerCutStateKeepsTheTableAndItsLogTogether) {
  const PressCase& row = GetParam();
  StoreApplications(kStored);
  if (row.logFirst)
    WriteFile("TOVRI.dat", AddedEntry("App name = Atlas   Code/Key = A-1"));
  std::vector<FileCall> calls;
  RecordedFiles start;
  WithDialogOpen([&](WindowHandle dialog) {
    FillForm(dialog, row.typed);
    answers = row.answers;
    ScopedFileCallRecorder recorder(folder);
    start = recorder.start();
    Click(dialog, row.button);
    calls = recorder.calls();
  });
  FileTree before;
  for (const auto& [name, file] : start)
    before[name] = file.bytes;
  logBefore_ = LogOf(before);
  logAfter_ = LogBytes();
  recordsAfter_ = StoredApplications();
  ASSERT_NE(recordsAfter_, kStored) << "the press changed nothing";
  ASSERT_GT(logAfter_.size(), logBefore_.size()) << "the press logged nothing";
  ExpectEveryCrashStateSound(row.name, start, calls,
                             [&](const FileTree& state, bool done) { return Judge(state, done); });
}

const PressCase kPresses[] = {
    {.name = "Save of a new name",
     .testName = "SaveOfANewName",
     .typed = {"Compass", "C-1", "compass@vendor.example", 1, 0},
     .button = kSaveButton},
    {.name = "Save over a record",
     .testName = "SaveOverARecord",
     .typed = {"Maps", "M-2", "maps@vendor.example", 0, 1},
     .button = kSaveButton,
     .answers = {IDYES}},
    {.name = "Delete with its pack",
     .testName = "DeleteWithItsPack",
     .typed = {"Maps", "M-1", "maps@vendor.example", 0, 1},
     .button = kDeleteButton,
     .answers = {IDYES, IDYES}},
    {.name = "Delete with its pack beside a log",
     .testName = "DeleteBesideALog",
     .typed = {"Maps", "M-1", "maps@vendor.example", 0, 1},
     .button = kDeleteButton,
     .answers = {IDYES, IDYES},
     .logFirst = true},
};

INSTANTIATE_TEST_SUITE_P(Presses, PressPowerCutTest, ::testing::ValuesIn(kPresses),
                         [](const auto& info) { return info.param.testName; });

}  // namespace
