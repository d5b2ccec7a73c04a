// Saving and loading the user record through the real User Setup dialog: first and later saves;
// refusals (No, PIN lengths); empty values; the empty table; several records; the password and
// the credential store; the operations without the dialog or a table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "file_faults.h"
#include "user_setup_fixture.h"
#include "xbase.h"

namespace {

namespace fs = std::filesystem;

// Checks that a save or load leaves the shown messages, the record in User.dbf, the log in
// TOVRI.dat, the credential store and the boxes with CurrentUser in agreement. A test prepares the
// table and store, sets the reply in answers before the save that will ask, then acts inside
// WithUserSetupOpen. Box and focus checks run inside that callback, while the dialog exists.
// Messages collect from the opening onwards, so tests clear them where only a later step matters.
// Files are often compared as raw bytes, which also catches changes that a field comparison would
// miss.
bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// ---- First and later saves ----------------------------------------------------------------------

TEST_F(UserSetupTest, FirstSaveAppendsWithoutQuestionAndTheSecondAsksAndOverwrites) {
  WithUserSetupOpen([&](WindowHandle dialog) {
    TypeAndSave(dialog, Alice());

    // The first notice comes from opening on an empty table, the second from the save. No question
    // stands between them because there is no record to overwrite.
    EXPECT_EQ(ShownMessages(), (std::vector<Shown>{kNoUserInformationNotice, kSavedNotice}));
    EXPECT_EQ(UserRecordCount(), 1);
    EXPECT_EQ(ReadUserRecord(1), AsStored(Alice()));
    EXPECT_TRUE(store.hasEntry);
    EXPECT_EQ(store.entry, Alice().PASSWORD);
    EXPECT_EQ(ReadFile("TOVRI.dat"), LogEntryFor(Alice()));
    // The first save leaves the dialog as it was and loads nothing.
    EXPECT_EQ(BoxContents(dialog), Alice());
    EXPECT_TRUE(HasFocus(dialog, kUserSaveButton));
    EXPECT_EQ(CurrentUser, UserRecord{});

    messages.clear();
    // Set before the save because the question comes up while the save is running.
    answers = {IDYES};
    TypeAndSave(dialog, Bob());

    EXPECT_EQ(ShownMessages(), (std::vector<Shown>{kOverwriteQuestion, kSavedNotice}));
    EXPECT_EQ(UserRecordCount(), 1);
    EXPECT_EQ(ReadUserRecord(1), AsStored(Bob()));
    EXPECT_EQ(store.entry, Bob().PASSWORD);
    // The log grows by one entry per save, whereas the table still holds a single record.
    EXPECT_EQ(ReadFile("TOVRI.dat"), LogEntryFor(Alice()) + LogEntryFor(Bob()));
    // The overwrite reloads the dialog and CurrentUser from the table and the store.
    EXPECT_EQ(CurrentUser, Bob());
    EXPECT_EQ(BoxContents(dialog), Bob());
    EXPECT_TRUE(HasFocus(dialog, kUserCancelButton));
  });
  // Searches the whole file rather than the password field, so a password left anywhere in the
  // table's bytes would be found.
  EXPECT_FALSE(Contains(ReadFile("User.dbf"), Alice().PASSWORD));
  EXPECT_FALSE(Contains(ReadFile("TOVRI.dat"), Bob().PASSWORD));
}

TEST_F(UserSetupTest, OpeningWithARecordFillsTheBoxesAndFocusesCancel) {
  // AsStored leaves the password empty, so the boxes can equal the full Alice below only if the
  // password came from the credential store.
  StoreUsers({AsStored(Alice())});
  store.hasEntry = true;
  store.entry = Alice().PASSWORD;
  WithUserSetupOpen([&](WindowHandle dialog) {
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(BoxContents(dialog), Alice());
    EXPECT_EQ(CurrentUser, Alice());
    EXPECT_TRUE(HasFocus(dialog, kUserCancelButton));
  });
}

// ---- Refusals -----------------------------------------------------------------------------------

TEST_F(UserSetupTest, NoToTheQuestionLeavesTableLogStoreAndDialogUntouched) {
  StoreUsers({AsStored(Alice())});
  store.hasEntry = true;
  store.entry = Alice().PASSWORD;
  // Keeping the whole file allows a byte comparison later, which also covers the table's header
  // and not just the record.
  const std::string tableBefore = ReadFile("User.dbf");
  answers = {IDNO};
  WithUserSetupOpen([&](WindowHandle dialog) {
    TypeAndSave(dialog, Bob());
    EXPECT_EQ(ShownMessages(), (std::vector<Shown>{kOverwriteQuestion}));
    EXPECT_EQ(BoxContents(dialog), Bob());
    EXPECT_TRUE(HasFocus(dialog, kUserSaveButton));
    // Opening the dialog loaded Alice. Typing Bob into the boxes must not reach CurrentUser until
    // a save has gone through.
    EXPECT_EQ(CurrentUser, Alice());
  });
  EXPECT_EQ(ReadFile("User.dbf"), tableBefore);
  EXPECT_FALSE(fs::exists(PathOf("TOVRI.dat")));
  EXPECT_TRUE(store.hasEntry);
  EXPECT_EQ(store.entry, Alice().PASSWORD);
}

// Typed and held values are separate because the boxes turn letters into upper case: typing
// "abcdefg" is held as "ABCDEFG". Length does not differ between the two, and a value of the wrong
// length stays in the box after the refusal.
struct PinCase {
  const char* name;
  std::string typedPin, typedNewPin;
  bool saved;
  Shown warning;                    // when not saved
  std::string heldPin, heldNewPin;  // as the boxes hold them after typing, and as stored
};
void PrintTo(const PinCase& row, std::ostream* out) {
  *out << row.name;
}

class PinLengthTest : public UserSetupTest, public ::testing::WithParamInterface<PinCase> {};

// Each case answers Yes to the overwrite question, then meets the PIN checks.
TEST_P(PinLengthTest, OnlyEightCharactersOrAnEmptyNewPinAreSaved) {
  const PinCase& row = GetParam();
  StoreUsers({AsStored(Alice())});
  store.hasEntry = true;
  store.entry = Alice().PASSWORD;
  const std::string tableBefore = ReadFile("User.dbf");
  answers = {IDYES};
  UserRecord typed = Bob();
  typed.PIN = row.typedPin;
  typed.NEWPIN = row.typedNewPin;
  WithUserSetupOpen([&](WindowHandle dialog) {
    TypeAndSave(dialog, typed);
    if (row.saved) {
      EXPECT_EQ(ShownMessages(), (std::vector<Shown>{kOverwriteQuestion, kSavedNotice}));
    } else {
      // The question comes first even for a bad PIN, and then exactly one warning. The refused
      // text stays in the boxes so that the user can correct it.
      EXPECT_EQ(ShownMessages(), (std::vector<Shown>{kOverwriteQuestion, row.warning}));
      EXPECT_EQ(GetControlText(dialog, kPinBox), row.heldPin);
      EXPECT_EQ(GetControlText(dialog, kNewPinBox), row.heldNewPin);
    }
  });
  if (row.saved) {
    UserRecord stored = AsStored(Bob());
    stored.PIN = row.heldPin;
    stored.NEWPIN = row.heldNewPin;
    EXPECT_EQ(ReadUserRecord(1), stored);
    EXPECT_EQ(store.entry, Bob().PASSWORD);
    // The expected text stops after "new PIN = " because what follows depends on the row: an empty
    // new PIN is logged as N/A, not as an empty string.
    EXPECT_TRUE(Contains(ReadFile("TOVRI.dat"), "PIN = " + row.heldPin + "   new PIN = "));
  } else {
    // Although the user answered Yes, the PIN checks have to come before the first write: table
    // bytes, log and stored password are all as before.
    EXPECT_EQ(ReadFile("User.dbf"), tableBefore);
    EXPECT_FALSE(fs::exists(PathOf("TOVRI.dat")));
    EXPECT_EQ(store.entry, Alice().PASSWORD);
  }
}

// Windows-1252 bytes of upper-case accented letters, one byte each.
const std::string kAccentedUpper = "\xC9\xC8\xC0\xD9\xC2\xCA\xCE\xD4";
// The same eight letters in lower case, each byte 0x20 above its upper-case partner, such as 0xE9
// for 0xC9. Typed as a PIN they must count as eight characters and be stored as the upper-case
// bytes.
const std::string kAccentedLower = "\xE9\xE8\xE0\xF9\xE2\xEA\xEE\xF4";

// The rows sit on both sides of the limit: 7 and 9 characters are refused, 8 are saved. Only the
// new PIN may be empty, and three spaces do not count as empty. When both are wrong, as with
// "1234567" and "12", only the PIN warning appears, so the first failed check ends the save.
INSTANTIATE_TEST_SUITE_P(
    Cases, PinLengthTest,
    ::testing::Values(
        PinCase{"Pin7", "1234567", "", false, kBadPinWarning, "1234567", ""},
        PinCase{"Pin9", "123456789", "", false, kBadPinWarning, "123456789", ""},
        PinCase{"PinEmpty", "", "", false, kBadPinWarning, "", ""},
        PinCase{"BadPinIsReportedBeforeBadNewPin", "1234567", "12", false, kBadPinWarning,
                "1234567", "12"},
        PinCase{"NewPin1", "12345678", "a", false, kBadNewPinWarning, "12345678", "A"},
        PinCase{"NewPin7", "12345678", "abcdefg", false, kBadNewPinWarning, "12345678", "ABCDEFG"},
        PinCase{"NewPin9", "12345678", "abcdefghi", false, kBadNewPinWarning, "12345678",
                "ABCDEFGHI"},
        PinCase{"NewPinOfSpaces3", "12345678", "   ", false, kBadNewPinWarning, "12345678", "   "},
        PinCase{"Pin8NewPinEmpty", "12345678", "", true, {}, "12345678", ""},
        PinCase{"Pin8NewPin8", "12345678", "87654321", true, {}, "12345678", "87654321"},
        PinCase{"LettersTypedLowerAreStoredUpper",
                "2a4b6c8d",
                "ffee0011",
                true,
                {},
                "2A4B6C8D",
                "FFEE0011"},
        PinCase{"SpacesAndSignsCountAsCharacters",
                " 1 2 3-4",
                "#$%&()*+",
                true,
                {},
                " 1 2 3-4",
                "#$%&()*+"},
        PinCase{"AccentedLettersCountOnce", kAccentedLower, "", true, {}, kAccentedUpper, ""}),
    [](const ::testing::TestParamInfo<PinCase>& info) { return std::string(info.param.name); });

// ---- Empty values -------------------------------------------------------------------------------

TEST_F(UserSetupTest, EmptyNewPinAndServerAreStoredEmptyAndLoggedAsNA) {
  UserRecord entries = Alice();
  entries.NEWPIN.clear();
  entries.SERVER.clear();
  // With the password cleared too, the record read back can be compared with the entries directly,
  // without AsStored. It also means that the store must end up without an entry.
  entries.PASSWORD.clear();
  WithUserSetupOpen([&](WindowHandle dialog) { TypeAndSave(dialog, entries); });
  EXPECT_EQ(ReadUserRecord(1), entries);
  // N/A exists only in the log; the record comparison above requires the table fields themselves
  // to stay empty.
  EXPECT_TRUE(Contains(ReadFile("TOVRI.dat"),
                       "\r\nPIN = 2A4B6C8D   new PIN = N/A   server name = N/A\r\n"));
  EXPECT_FALSE(store.hasEntry);
}

// ---- The empty table ----------------------------------------------------------------------------

TEST_F(UserSetupTest, EmptyTableShowsTheNoticeEmptyBoxesAndFocusInFirstName) {
  // Starting from a filled CurrentUser shows that an empty table blanks the boxes but leaves
  // CurrentUser alone. Starting from an empty one could not tell the two apart.
  CurrentUser = Bob();
  WithUserSetupOpen([&](WindowHandle dialog) {
    EXPECT_EQ(ShownMessages(), (std::vector<Shown>{kNoUserInformationNotice}));
    EXPECT_EQ(BoxContents(dialog), UserRecord{});
    EXPECT_TRUE(HasFocus(dialog, kFirstNameBox));
  });
  EXPECT_EQ(CurrentUser, Bob());
}

// ---- Several records ----------------------------------------------------------------------------

TEST_F(UserSetupTest, TwoRecordsBehaveAsTheFirstAlone) {
  StoreUsers({AsStored(Alice()), AsStored(Bob())});
  UserRecord changed = Alice();
  changed.FNAME = "Alicia";
  changed.NEWPIN = "99999999";
  answers = {IDYES};
  WithUserSetupOpen([&](WindowHandle dialog) {
    // The store has no entry yet, so the password box is empty here. After the save the boxes
    // match the full record, as the password then comes back from the store.
    EXPECT_EQ(BoxContents(dialog), AsStored(Alice()));
    TypeAndSave(dialog, changed);
    EXPECT_EQ(ShownMessages(), (std::vector<Shown>{kOverwriteQuestion, kSavedNotice}));
    EXPECT_EQ(BoxContents(dialog), changed);
  });
  // The overwrite changes record 1 in place: the count stays at 2 and Bob's record is not touched.
  EXPECT_EQ(UserRecordCount(), 2);
  EXPECT_EQ(ReadUserRecord(1), AsStored(changed));
  EXPECT_EQ(ReadUserRecord(2), AsStored(Bob()));
}

// ---- The password and the credential store ------------------------------------------------------

struct PasswordSourceCase {
  // The first three values set up the store, tableField goes into the record's password field, and
  // shown is expected in both the box and CurrentUser.
  const char* name;
  bool storeReachable, storeHasEntry;
  std::string storeEntry, tableField, shown;
};
void PrintTo(const PasswordSourceCase& row, std::ostream* out) {
  *out << row.name;
}

class PasswordSourceTest : public UserSetupTest,
                           public ::testing::WithParamInterface<PasswordSourceCase> {};

// A reachable store with an entry wins: "from-store" is shown although the table holds
// "old-field". Without an entry, or without a reachable store, the table's field is used instead.
TEST_P(PasswordSourceTest, TheStoreEntryWinsOverTheTableField) {
  const PasswordSourceCase& row = GetParam();
  UserRecord inTable = AsStored(Alice());
  inTable.PASSWORD = row.tableField;
  StoreUsers({inTable});
  store.reachable = row.storeReachable;
  store.hasEntry = row.storeHasEntry;
  store.entry = row.storeEntry;
  WithUserSetupOpen([&](WindowHandle dialog) {
    EXPECT_EQ(GetControlText(dialog, kPasswordBox), row.shown);
    EXPECT_EQ(CurrentUser.PASSWORD, row.shown);
    // Loading falls back to the table without telling the user, even when the store cannot be
    // reached.
    EXPECT_TRUE(messages.empty());
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordSourceTest,
    ::testing::Values(
        PasswordSourceCase{"EntryAndField", true, true, "from-store", "old-field", "from-store"},
        PasswordSourceCase{"FieldOnly", true, false, "", "old-field", "old-field"},
        PasswordSourceCase{"StoreUnreachable", false, false, "", "old-field", "old-field"},
        PasswordSourceCase{"Neither", true, false, "", "", ""}),
    [](const ::testing::TestParamInfo<PasswordSourceCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(UserSetupTest, APasswordFoundInTheTableMovesIntoTheStoreAtTheNextSave) {
  const std::string legacy = "legacy-field-pw-31";
  UserRecord inTable = AsStored(Alice());
  inTable.PASSWORD = legacy;
  StoreUsers({inTable});
  // Proves that the search can find the password in the file at the start; otherwise its absence
  // at the end would show nothing.
  ASSERT_TRUE(Contains(ReadFile("User.dbf"), legacy));
  answers = {IDYES};
  WithUserSetupOpen([&](WindowHandle dialog) {
    EXPECT_EQ(GetControlText(dialog, kPasswordBox), legacy);
    // Nothing is retyped: the password that was loaded from the table into the box is what the
    // save hands to the store.
    PressButton(dialog, kUserSaveButton);
    // The overwrite has reloaded the box by now, and the table's field has been emptied, so this
    // text comes from the store.
    EXPECT_EQ(GetControlText(dialog, kPasswordBox), legacy);
  });
  EXPECT_EQ(store.entry, legacy);
  EXPECT_EQ(ReadUserRecord(1).PASSWORD, "");
  // Looks through the files in the test folder, because an emptied field alone would not rule out
  // a copy in the log or elsewhere.
  EXPECT_EQ(FilesHolding(folder, legacy), std::vector<std::string>{});
}

TEST_F(UserSetupTest, AnEmptyPasswordBoxRemovesTheEntry) {
  StoreUsers({AsStored(Alice())});
  store.hasEntry = true;
  store.entry = Alice().PASSWORD;
  answers = {IDYES};
  WithUserSetupOpen([&](WindowHandle dialog) {
    // Only the password box is changed. An empty box is taken as a wish to remove the entry, not
    // as a reason to keep the old one.
    TypeInto(dialog, kPasswordBox, "");
    PressButton(dialog, kUserSaveButton);
    EXPECT_EQ(ShownMessages(), (std::vector<Shown>{kOverwriteQuestion, kSavedNotice}));
    EXPECT_EQ(GetControlText(dialog, kPasswordBox), "");
  });
  EXPECT_FALSE(store.hasEntry);
}

// With no store to take it, the password is kept nowhere, the rest is saved, and the user is
// told once per save, after the saved notice.
TEST_F(UserSetupTest, WithoutAReachableStoreThePasswordIsKeptNowhereAndTheUserIsTold) {
  store.reachable = false;
  WithUserSetupOpen([&](WindowHandle dialog) {
    TypeAndSave(dialog, Alice());
    // The warning follows the saved notice because the record itself was stored; only the password
    // was lost.
    EXPECT_EQ(ShownMessages(), (std::vector<Shown>{kNoUserInformationNotice, kSavedNotice,
                                                   kPasswordNotKeptWarning}));
    EXPECT_EQ(ReadUserRecord(1), AsStored(Alice()));

    messages.clear();
    answers = {IDYES};
    // The first save left the boxes as typed, so this press offers Alice's password again and the
    // warning is due a second time.
    PressButton(dialog, kUserSaveButton);
    EXPECT_EQ(ShownMessages(),
              (std::vector<Shown>{kOverwriteQuestion, kSavedNotice, kPasswordNotKeptWarning}));
    // The reload shows what was kept: no password.
    EXPECT_EQ(BoxContents(dialog), AsStored(Alice()));
    EXPECT_TRUE(HasFocus(dialog, kUserCancelButton));
  });
  EXPECT_FALSE(store.hasEntry);
  // Both saves are logged in full, since a missing store does not stop the rest of the save.
  EXPECT_EQ(ReadFile("TOVRI.dat"), LogEntryFor(Alice()) + LogEntryFor(Alice()));
  EXPECT_EQ(FilesHolding(folder, Alice().PASSWORD), std::vector<std::string>{});
}

// ---- The operations without the dialog ----------------------------------------------------------

struct LoadElsewhereCase {
  // A row combines whether the compose dialog is open with whether a record exists; shown lists
  // the exact messages expected from the load.
  const char* name;
  bool composeOpen;
  bool recordStored;
  std::vector<Shown> shown;
};
void PrintTo(const LoadElsewhereCase& row, std::ostream* out) {
  *out << row.name;
}

class LoadElsewhereTest : public UserSetupTest,
                          public ::testing::WithParamInterface<LoadElsewhereCase> {};

TEST_P(LoadElsewhereTest, LoadFillsCurrentUserAndWarnsOnlyWithoutEitherDialog) {
  const LoadElsewhereCase& row = GetParam();
  if (row.recordStored)
    StoreUsers({AsStored(Bob())});
  store.hasEntry = true;
  store.entry = Bob().PASSWORD;
  // Alice is put here first so that the outcome is visible: a load that finds a record replaces
  // her with Bob, and one on an empty table leaves her in place.
  CurrentUser = Alice();
  WindowHandle compose = nullptr;
  if (row.composeOpen) {
    // A bare dialog with this title and no controls is enough for the load to run without the
    // warning about a missing window.
    compose = NewDialog(mainWindow, "TOVRI Email Application Vendors", 0, 0, 200, 100,
                        WS_POPUP | WS_CAPTION, 0);
  }
  LoadUserInformation();
  EXPECT_EQ(ShownMessages(), row.shown);
  // The expected value depends only on the stored record, not on the dialog: in the NoDialogOpen
  // row the warning is shown and CurrentUser still becomes Bob.
  EXPECT_EQ(CurrentUser, row.recordStored ? Bob() : Alice());
  if (compose != nullptr)
    CloseDialog(compose, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadElsewhereTest,
    ::testing::Values(LoadElsewhereCase{"ComposeOpen", true, true, {}},
                      LoadElsewhereCase{"NoDialogOpen", false, true, {kNoUserSetupWindowWarning}},
                      LoadElsewhereCase{
                          "ComposeOpenEmptyTable", true, false, {kNoUserInformationNotice}}),
    [](const ::testing::TestParamInfo<LoadElsewhereCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(UserSetupTest, SaveWithoutTheDialogWarnsAndChangesNothing) {
  SaveUserInformation();
  // With an empty table there is nothing to overwrite, so the warning appears without a question
  // before it.
  EXPECT_EQ(ShownMessages(), (std::vector<Shown>{kNoUserSetupWindowWarning}));
  EXPECT_EQ(UserRecordCount(), 0);

  messages.clear();
  StoreUsers({AsStored(Alice())});
  const std::string tableBefore = ReadFile("User.dbf");
  answers = {IDYES};
  SaveUserInformation();
  // With a record present the question is asked before the missing dialog is noticed, so even a
  // Yes must change nothing.
  EXPECT_EQ(ShownMessages(), (std::vector<Shown>{kOverwriteQuestion, kNoUserSetupWindowWarning}));
  EXPECT_EQ(ReadFile("User.dbf"), tableBefore);
  EXPECT_FALSE(fs::exists(PathOf("TOVRI.dat")));
  EXPECT_FALSE(store.hasEntry);
}

// A table that does not open is reported by the open alone; nothing is announced as saved.
TEST_F(UserSetupTest, SaveIntoATableThatDidNotOpenStopsAfterTheOpensMessage) {
  WithUserSetupOpen([&](WindowHandle dialog) {
    // Removed while the dialog is open, so the save's own opening of the table fails rather than
    // the one made when the dialog appeared.
    fs::remove(PathOf("User.dbf"));
    messages.clear();
    TypeAndSave(dialog, Alice());
    EXPECT_EQ(ShownMessages(),
              (std::vector<Shown>{{"Error:  1 opening database.", "TOVRI User Database", 0x2030}}));
  });
  EXPECT_FALSE(fs::exists(PathOf("TOVRI.dat")));
  EXPECT_FALSE(store.hasEntry);
}

// A record the engine could not write is reported, not announced as saved, and the store and
// the log stay as they were.
TEST_F(UserSetupTest, ASaveTheTableCouldNotWriteIsReportedAndKeepsNothing) {
  // Starts as a copy of the real operations and replaces only the write, so that opening and
  // reading the table still work and the failure is met at the write itself.
  XdbFileOps failing = XdbRealFileOps();
  failing.pwrite = [](int, const void*, std::size_t, std::int64_t) -> long { return -1; };
  for (const bool firstSave : {true, false}) {
    SCOPED_TRACE(firstSave ? "append" : "overwrite");
    // The append pass runs first and needs the empty table; its failed save leaves the table
    // unchanged, and Bob is then stored for the overwrite pass.
    if (!firstSave)
      StoreUsers({AsStored(Bob())});
    const std::string tableBefore = ReadFile("User.dbf");
    messages.clear();
    answers = {IDYES};
    WithUserSetupOpen([&](WindowHandle dialog) {
      TypeEntries(dialog, Alice());
      messages.clear();
      // Installed only around the button press, so that neither setup nor closing meets the fault.
      // It is taken out again while the local object it points to still exists.
      XdbSetFileOps(&failing);
      PressButton(dialog, kUserSaveButton);
      XdbSetFileOps(nullptr);
      const Shown writeFailed{"Error:  7 saving the User Information.", "TOVRI User Database",
                              0x2030};
      // In the overwrite pass the question still comes first; the failed write then replaces the
      // saved notice instead of adding to it.
      EXPECT_EQ(ShownMessages(), (firstSave ? std::vector<Shown>{writeFailed}
                                            : std::vector<Shown>{kOverwriteQuestion, writeFailed}));
    });
    EXPECT_EQ(ReadFile("User.dbf"), tableBefore);
    EXPECT_FALSE(fs::exists(PathOf("TOVRI.dat")));
    EXPECT_FALSE(store.hasEntry);
  }
}

// Faults of single writes: what the user is told, the table, the log and the store agree. A save
// either stored the record (and says so, logs it, keeps the password) or stored nothing.
struct WriteFaultCase {
  // The count says how many writes to User.dbf succeed before one fails: 0 breaks the first write,
  // 1 the second. The stored flag decides which message, record, log and store contents are
  // expected.
  const char* name;
  bool firstSave;
  int writesBeforeTheFault;
  bool stored;
};

class UserWriteFaultTest : public UserSetupTest,
                           public ::testing::WithParamInterface<WriteFaultCase> {};

TEST_P(UserWriteFaultTest, MessageLogStoreAndTableAgree) {
  const WriteFaultCase& row = GetParam();
  if (!row.firstSave)
    StoreUsers({AsStored(Bob())});
  answers = {IDYES};
  std::vector<Shown> shown;
  WithUserSetupOpen([&](WindowHandle dialog) {
    TypeEntries(dialog, Alice());
    messages.clear();
    {
      // The inner scope ends the fault before the dialog closes and the table is read back, so
      // those steps work on the real file operations.
      ScopedFileFault fault({FileFault::kWrite, row.writesBeforeTheFault, "User.dbf", EIO});
      PressButton(dialog, kUserSaveButton);
      // Guards the row itself: if the save made fewer writes than the row assumes, no fault would
      // occur and the checks below would prove nothing about it.
      EXPECT_TRUE(fault.fired());
    }
    shown = ShownMessages();
  });
  const Shown writeFailed{"Error:  7 saving the User Information.", "TOVRI User Database", 0x2030};
  std::vector<Shown> expected;
  if (!row.firstSave)
    expected.push_back(kOverwriteQuestion);
  expected.push_back(row.stored ? kSavedNotice : writeFailed);
  EXPECT_EQ(shown, expected);
  // Only a failed first save leaves no record. A failed overwrite still counts 1, because Bob's
  // record must remain.
  EXPECT_EQ(UserRecordCount(), row.firstSave && !row.stored ? 0 : 1);
  if (row.stored || !row.firstSave) {
    EXPECT_EQ(ReadUserRecord(1), AsStored(row.stored ? Alice() : Bob()));
  }
  EXPECT_EQ(ReadFile("TOVRI.dat"), row.stored ? LogEntryFor(Alice()) : "");
  EXPECT_EQ(store.hasEntry, row.stored);
}

// A first save writes the record and then the count, so failing the second write leaves the count
// at 0 and nothing is stored. An overwrite writes the record first and the date afterwards: losing
// only the date still leaves Alice's record in place, so that row expects a normal saved notice,
// log entry and password.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserWriteFaultTest,
    ::testing::Values(WriteFaultCase{"FirstSaveRecordWriteFails", true, 0, false},
                      WriteFaultCase{"FirstSaveCountWriteFails", true, 1, false},
                      WriteFaultCase{"OverwriteRecordWriteFails", false, 0, false},
                      WriteFaultCase{"OverwriteOnlyTheDateOfTheChangeFails", false, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserSetupTest, WithoutTheMainWindowTheDialogWarnsAndStillOpens) {
  CloseDialog(mainWindow, 0);
  // Cleared along with the close so that the handle of a closed window is not used again.
  mainWindow = nullptr;
  WithUserSetupOpen([&](WindowHandle dialog) {
    // The order matters: the missing main window is reported first, and the notice that follows
    // shows that the dialog went on to load from the empty table.
    EXPECT_EQ(ShownMessages(),
              (std::vector<Shown>{kNoMainWindowWarning, kNoUserInformationNotice}));
    EXPECT_TRUE(HasFocus(dialog, kFirstNameBox));
  });
}

}  // namespace
