// Groups: Save and Delete under file faults of the table engine (the table write failing, only
// the index write failing) with the messages, table, index, log and form afterwards; a delete
// whose pack fails, then a second delete.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "registry_fixture.h"

namespace {

// Makes a chosen file operation fail during Save or Delete and checks that message, table, index,
// log and form tell the same story. The rows name the operation and the file, and PressAndCheck
// runs them. A fault on Application.dbf has to leave records, log and form as they were, while a
// fault on Application.idx alone leaves the change stored and logged, at most with a warning. Two
// further tests drive the dialog directly: one deletes again after a failed delete, the other puts
// FIFOs in place of the files.
const ApplicationRecord kAlpha = {"Alpha", "a-1", "a@alpha.example", "No"};
const ApplicationRecord kBravo = {"Bravo", "b-2", "b@bravo.example", "Yes"};
const ApplicationRecord kGolf = {"Golf", "g-7", "g@golf.example", "No"};

// The argument is "added" or "deleted". The message has to say that the change was made, since a
// user who took it for a failure would enter the record again.
std::string Lagging(const std::string& done) {
  return "The application record has been " + done +
         ", but the name index could not be written.\r\n"
         "The index is rebuilt the next time the applications are opened.";
}

FileFault On(FileFault::Kind kind, const char* file) {
  // A write fails as on a full disk, a sync or rename as on a device error. The delete rows expect
  // the same "write failed" text for all three.
  return FileFault{kind, 0, file, kind == FileFault::kWrite ? ENOSPC : EIO};
}

// Designated initialisers must keep the member order of ButtonCase, and a member left out keeps
// its default. A row without .log therefore expects an empty log, and one without .answers expects
// no question.
std::vector<ButtonCase> SaveCases() {
  const FormState delta = {"Delta", "D-4", "d@delta.example", 1, 0};
  const ApplicationRecord deltaStored = {"Delta", "D-4", "d@delta.example", "Yes"};
  const std::string deltaAdded = AddedEntry(
      "App name = Delta   Code/Key = D-4   Vendor Email = d@delta.example   Rereg = Yes");
  // Typed as "bravo" over a stored "Bravo": the names match without regard to case, so the
  // same-name question comes first. After a Yes the stored name takes the typed spelling.
  const FormState bravoEdited = {"bravo", "b-9", "new@bravo.example", 0, 1};
  const std::string bravoLogged = EditedEntry(
      "App name = bravo   Code/Key = b-9   Vendor Email = new@bravo.example   Rereg = No");
  // The form after a successful add: empty boxes with No checked. It holds even when the index
  // write fails, because the record is stored. A failed add keeps the typed form, and an overwrite
  // keeps it in either case.
  const FormState cleared = {"", "", "", 0, 1};
  return {
      {.name = "add: the table write fails, nothing is stored or logged",
       .stored = {kAlpha},
       .typed = delta,
       .messages = {{"Error:  7 adding the application record: write failed.", MB_WARNING}},
       .storedAfter = {kAlpha},
       .formAfter = delta,
       .fault = On(FileFault::kWrite, "Application.dbf")},
      {.name = "add: only the index write fails, the record is stored, logged and told",
       .stored = {kAlpha},
       .typed = delta,
       .messages = {{Lagging("added"), MB_WARNING}},
       .storedAfter = {kAlpha, deltaStored},
       .log = deltaAdded,
       .formAfter = cleared,
       .fault = On(FileFault::kWrite, "Application.idx"),
       .indexLags = true},
      // An add changes the index file in place: the sync before its header names the new root.
      {.name = "add: only the index sync fails",
       .stored = {kAlpha},
       .typed = delta,
       .messages = {{Lagging("added"), MB_WARNING}},
       .storedAfter = {kAlpha, deltaStored},
       .log = deltaAdded,
       .formAfter = cleared,
       .fault = On(FileFault::kSync, "Application.idx"),
       .indexLags = true},
      {.name = "overwrite: the table write fails",
       .stored = {kAlpha, kBravo},
       .typed = bravoEdited,
       .answers = {IDYES},
       .messages = {{kSameNameQuestion, MB_CONFIRM},
                    {"Error:  7 saving the application record: write failed.", MB_WARNING}},
       .storedAfter = {kAlpha, kBravo},
       .formAfter = bravoEdited,
       .fault = On(FileFault::kWrite, "Application.dbf")},
      {.name = "overwrite: the same name keeps its index entry, so an index that cannot be "
               "written costs nothing",
       .stored = {kAlpha, kBravo},
       .typed = bravoEdited,
       .answers = {IDYES},
       .messages = {{kSameNameQuestion, MB_CONFIRM}},
       .storedAfter = {kAlpha, {"bravo", "b-9", "new@bravo.example", "No"}},
       .log = bravoLogged,
       .formAfter = bravoEdited,
       .fault = On(FileFault::kWrite, "Application.idx")},
  };
}

std::vector<ButtonCase> DeleteCases() {
  // The code matches the stored one, so each delete row meets both confirmations.
  const FormState golf = {"Golf", "g-7", "g@golf.example", 0, 1};
  const std::vector<ExpectedMessage> asked = {{kBackupFirstQuestion, MB_CONFIRM},
                                              {kPermanentDeleteQuestion, MB_CONFIRM}};
  // Returns a copy of the two questions with one warning added, leaving the shared list unchanged
  // for the next row.
  auto then = [&](const std::string& text) {
    std::vector<ExpectedMessage> shown = asked;
    shown.push_back({text, MB_WARNING});
    return shown;
  };
  const std::string failed = "Error:  7 deleting the application record: write failed.";
  std::vector<ButtonCase> rows;
  // Deleting replaces the table by a new file in steps: write, sync, rename. A failure at any of
  // them has to leave the old table with its three records, the typed form and an empty log.
  for (const auto kind : {FileFault::kWrite, FileFault::kSync, FileFault::kRename})
    rows.push_back({.name = kind == FileFault::kWrite  ? "the new table cannot be written"
                            : kind == FileFault::kSync ? "the new table cannot be synced"
                                                       : "the new table cannot be renamed",
                    .stored = {kAlpha, kBravo, kGolf},
                    .typed = golf,
                    .answers = {IDYES, IDYES},
                    .messages = then(failed),
                    .storedAfter = {kAlpha, kBravo, kGolf},
                    .formAfter = golf,
                    .fault = On(kind, "Application.dbf")});
  // Here the new table is already in place when the index fails, so Golf is gone, the deletion is
  // logged and the form is emptied. Only the index lags behind.
  rows.push_back({.name = "only the index write fails after the pack",
                  .stored = {kAlpha, kBravo, kGolf},
                  .typed = golf,
                  .answers = {IDYES, IDYES},
                  .messages = then(Lagging("deleted")),
                  .storedAfter = {kAlpha, kBravo},
                  .log = DeletedEntry("Application Deleted was GOLF   Code/Key was G-7"),
                  .formAfter = {"", "", "", 0, 0},
                  .fault = On(FileFault::kWrite, "Application.idx"),
                  .indexLags = true});
  return rows;
}

// Save and Delete each need a class of their own, because a TEST_P body runs for all rows
// instantiated for its class and each body presses a different button.
class SaveFaultTest : public RegistryTest, public ::testing::WithParamInterface<ButtonCase> {};
class DeleteFaultTest : public RegistryTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(SaveFaultTest, MessageLogAndTableAgree) {
  PressAndCheck(kSaveButton, GetParam());
}
TEST_P(DeleteFaultTest, MessageLogAndTableAgree) {
  PressAndCheck(kDeleteButton, GetParam());
}

// CaseName makes the test name from the row's text, since GoogleTest accepts only letters, digits
// and underscores there.
INSTANTIATE_TEST_SUITE_P(Rows, SaveFaultTest, ::testing::ValuesIn(SaveCases()),
                         [](const auto& info) { return CaseName(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Rows, DeleteFaultTest, ::testing::ValuesIn(DeleteCases()),
                         [](const auto& info) { return CaseName(info.param.name); });

// Alpha, Bravo and Golf; the disk fails while Alpha is deleted; then Golf is deleted: only Golf
// is gone, and the log holds Golf's deletion alone.
class FailedPackThenDeleteTest : public RegistryTest,
                                 public ::testing::WithParamInterface<FileFault::Kind> {};

TEST_P(FailedPackThenDeleteTest, TheSecondDeleteRemovesOnlyItsOwnRecord) {
  StoreApplications({kAlpha, kBravo, kGolf});
  WithDialogOpen([&](WindowHandle dialog) {
    FillForm(dialog, {"Alpha", "a-1", "", 0, 1});
    answers = {IDYES, IDYES};
    messages.clear();
    {
      // The fault lasts as long as this block, so the second delete works on a sound disk.
      ScopedFileFault full(On(GetParam(), "Application.dbf"));
      Click(dialog, kDeleteButton);
      // Shows that the delete reached the faulty operation, so the failure message below comes
      // from the injected fault.
      EXPECT_TRUE(full.fired());
    }
    ExpectMessages({{kBackupFirstQuestion, MB_CONFIRM},
                    {kPermanentDeleteQuestion, MB_CONFIRM},
                    {"Error:  7 deleting the application record: write failed.", MB_WARNING}});
    FillForm(dialog, {"Golf", "g-7", "", 0, 1});
    answers = {IDYES, IDYES};
    // The first delete's messages have been checked. Clearing them leaves only the second delete's
    // two questions for the next check.
    messages.clear();
    Click(dialog, kDeleteButton);
    ExpectMessages({{kBackupFirstQuestion, MB_CONFIRM}, {kPermanentDeleteQuestion, MB_CONFIRM}});
  });
  // If the failed delete had left Alpha marked as deleted, the second pack would drop it along
  // with Golf and only Bravo would remain.
  EXPECT_EQ(StoredApplications(), (std::vector<ApplicationRecord>{kAlpha, kBravo}));
  ExpectIndexCurrent();
  EXPECT_EQ(LogBytes(), DeletedEntry("Application Deleted was GOLF   Code/Key was G-7"));
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedPackThenDeleteTest,
                         ::testing::Values(FileFault::kWrite, FileFault::kSync, FileFault::kRename),
                         [](const auto& info) {
                           // Each kind needs a different name, as GoogleTest refuses duplicate
                           // test names within a suite.
                           return info.param == FileFault::kWrite  ? std::string("Write")
                                  : info.param == FileFault::kSync ? std::string("Sync")
                                                                   : std::string("Rename");
                         });

// A table or index that is a FIFO is refused at once and named in the open message; nothing is
// stored or logged. The alarm only ends a run that would hang on the FIFO; it measures nothing.
TEST_F(RegistryTest, ATableOrIndexThatIsNoPlainFileIsNamedInTheOpenMessage) {
  struct Row {
    const char* file;
    const char* title;
    const char* what;
  } rows[] = {{"Application.dbf", "TOVRI Application Database", "database"},
              {"Application.idx", "Application Name Index", "index"}};
  alarm(60);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    // mkfifo fails when the path already exists, so the plain file has to go first.
    std::filesystem::remove(PathOf(row.file));
    ASSERT_EQ(mkfifo(PathOf(row.file).c_str(), 0644), 0);
    WithDialogOpen([&](WindowHandle dialog) {
      FillForm(dialog, {"Delta", "D-4", "d@delta.example", 1, 0});
      // Discards what opening the dialog reported. The one message counted below then comes from
      // the Save press, which meets the FIFO again.
      messages.clear();
      Click(dialog, kSaveButton);
    });
    ASSERT_EQ(messages.size(), 1u);
    // For the second row the text reads "Error:  17 opening index." and, on the next line,
    // "Application.idx is not a plain file and is not opened."
    EXPECT_EQ(messages[0].text, std::string("Error:  17 opening ") + row.what + ".\r\n" + row.file +
                                    " is not a plain file and is not opened.");
    EXPECT_EQ(messages[0].title, row.title);
    EXPECT_FALSE(std::filesystem::exists(PathOf("TOVRI.dat")));
    std::filesystem::remove(PathOf(row.file));
    // Puts the plain file back before the next round, so each round has one bad file. The FIFO is
    // removed first because copy_file does not overwrite by default.
    std::filesystem::copy_file(DatasetFolder() + "/" + row.file, PathOf(row.file));
  }
  alarm(0);
  // In the index round the table was a plain file that could have taken the record, so an empty
  // table shows that the Save stopped at the index.
  EXPECT_TRUE(StoredApplications().empty());
}

}  // namespace
