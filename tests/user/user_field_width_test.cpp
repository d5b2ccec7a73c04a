// Groups: a User.dbf from another tool (python3-dbf) whose text fields hold 30 characters: the
// boxes take no more than that and a save stores and logs what is shown; a table replaced by a
// narrower one while the dialog is open: the save refuses, naming field and width, and keeps
// table, log, credential store and form as they were.

#include <gtest/gtest.h>

#include <QApplication>

#include "peer_tables.h"
#include "user_setup_fixture.h"

namespace {

// Drives the User Setup dialog against a narrow table, in two orders. Written before the dialog
// opens, the table limits typing, so box, record and log end up with the same shortened text.
// Written after the typing, it leaves the boxes holding more than the fields can, and the save has
// to refuse. Results are copied out of the dialog callback into locals and mostly checked after it
// has closed.
constexpr int kPeerWidth = 30;

struct PeerLimitCase {
  const char* name;
  int id;
  std::size_t accepted;  // of 40 typed characters
};

void PrintTo(const PeerLimitCase& row, std::ostream* out) {
  *out << row.name;
}

class PeerUserTableLimitTest : public UserSetupTest,
                               public ::testing::WithParamInterface<PeerLimitCase> {};

TEST_P(PeerUserTableLimitTest, BoxesHoldWhatTheOpenTablesFieldsHold) {
  const PeerLimitCase& row = GetParam();
  WritePeerUserTable(kPeerWidth);
  std::string held;
  WithUserSetupOpen([&](WindowHandle dialog) {
    TypeInto(dialog, row.id, std::string(40, 'k'));
    held = GetControlText(dialog, row.id);
  });
  // The PIN boxes are not tied to the field width and turn letters into upper case: 40 typed 'k'
  // give 40 'K' there, but 30 'k' in a text box.
  EXPECT_EQ(held, std::string(row.accepted, row.id == kPinBox || row.id == kNewPinBox ? 'K' : 'k'));
}

INSTANTIATE_TEST_SUITE_P(Rows, PeerUserTableLimitTest,
                         ::testing::Values(PeerLimitCase{"FirstName", kFirstNameBox, 30},
                                           PeerLimitCase{"LastName", kLastNameBox, 30},
                                           PeerLimitCase{"Email", kUserEmailBox, 30},
                                           PeerLimitCase{"Server", kServerBox, 30},
                                           PeerLimitCase{"PinKeepsItsOwnRule", kPinBox, 40},
                                           PeerLimitCase{"NewPinKeepsItsOwnRule", kNewPinBox, 40}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserSetupTest, ASaveIntoAPeerTableStoresAndLogsWhatTheBoxesShow) {
  WritePeerUserTable(kPeerWidth);
  UserRecord typed = Alice();
  typed.FNAME = std::string(40, 'f');
  typed.SERVER = std::string(35, 's');
  UserRecord shown;
  WithUserSetupOpen([&](WindowHandle dialog) {
    TypeAndSave(dialog, typed);
    shown = BoxContents(dialog);
  });
  UserRecord held = typed;
  // The 40 'f' and the 35 's' are both cut to 30. The other entries stay uncut, so this relies on
  // Alice's remaining text fitting the narrow fields.
  held.FNAME.resize(kPeerWidth);
  held.SERVER.resize(kPeerWidth);
  EXPECT_EQ(shown, held);
  ASSERT_EQ(UserRecordCount(), 1);
  EXPECT_EQ(ReadUserRecord(1), AsStored(held));
  EXPECT_EQ(ReadFile("TOVRI.dat"), LogEntryFor(held));
}

struct RefusalCase {
  const char* name;
  int box;
  // Lets one test body lengthen a different entry per row. It must match box and field, because
  // the focus is checked through one and the refusal text is built from the other.
  std::string UserRecord::*entry;
  const char* field;
};

void PrintTo(const RefusalCase& row, std::ostream* out) {
  *out << row.name;
}

class NarrowedUserTableTest : public UserSetupTest,
                              public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(NarrowedUserTableTest, SaveRefusesWhatTheFieldCannotHoldWhole) {
  const RefusalCase& row = GetParam();
  UserRecord typed = Alice();
  typed.*row.entry = std::string(45, 'w');
  UserRecord after;
  bool focusInBox = false;
  WithUserSetupOpen([&](WindowHandle dialog) {
    TypeEntries(dialog, typed);  // the shipped table's fields hold 128 characters
    // Swapped only after the typing, so the boxes still hold all 45 characters, more than the 30
    // the new fields take. Swapping earlier would cut the entry in the box and leave nothing to
    // refuse.
    WritePeerUserTable(kPeerWidth);
    // Drops what opening the dialog reported, so that the refusal is the only message left to
    // compare.
    messages.clear();
    PressButton(dialog, kUserSaveButton);
    after = BoxContents(dialog);
    // Lets pending events run before the focus is read.
    QApplication::processEvents();
    focusInBox = HasFocus(dialog, row.box);
  });
  const std::string refusal = std::string("The table's field ") + row.field +
                              " holds no more than 30 characters; this entry has 45.\r\n"
                              "Shorten it and save again: nothing was saved.";
  EXPECT_EQ(ShownMessages(), (std::vector<Shown>{{refusal, "TOVRI System Message", 0x2030}}));
  EXPECT_EQ(UserRecordCount(), 0);
  EXPECT_EQ(ReadFile("TOVRI.dat"), "");
  std::string password;
  // A successful read here would mean the password was stored before the width was checked.
  EXPECT_NE(store.Read(password), platform::CredentialStatus::Ok) << "nothing kept in the store";
  EXPECT_EQ(after, typed);
  EXPECT_TRUE(focusInBox);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NarrowedUserTableTest,
    ::testing::Values(RefusalCase{"FirstName", kFirstNameBox, &UserRecord::FNAME, "FNAME"},
                      RefusalCase{"LastName", kLastNameBox, &UserRecord::LNAME, "LNAME"},
                      RefusalCase{"Email", kUserEmailBox, &UserRecord::MYEMAIL, "MYEMAIL"},
                      RefusalCase{"Server", kServerBox, &UserRecord::SERVER, "SERVER"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
