// Groups: a table from another tool (python3-dbf) whose text fields hold 30 characters: the boxes
// take no more than that, typed or set, and a save stores, logs and shows the same text; a table
// replaced by a narrower one while the dialog is open: the save refuses, naming field and width.

#include <QApplication>
#include <QTest>

#include "peer_tables.h"
#include "registry_fixture.h"

namespace {

constexpr int kPeerWidth = 30;
const std::string k40(40, 'x');
const std::string k30(30, 'x');

std::string Refusal(const std::string& field, std::size_t length) {
  return "The table's field " + field + " holds no more than 30 characters; this entry has " +
         std::to_string(length) + ".\r\nShorten it and save again: nothing was saved.";
}

// ---- The limits: the boxes hold what the open table's fields hold -----------------------------

struct TypedLimitCase {
  const char* name;
  int box;
};

void PrintTo(const TypedLimitCase& row, std::ostream* out) {
  *out << row.name;
}

class PeerTableLimitTest : public RegistryTest,
                           public ::testing::WithParamInterface<TypedLimitCase> {};

TEST_P(PeerTableLimitTest, TypingStopsAtTheFieldWidthOfTheOpenTable) {
  const TypedLimitCase& row = GetParam();
  WritePeerApplicationTable(kPeerWidth);
  std::string held;
  WithDialogOpen([&](WindowHandle dialog) {
    SetControlFocus(dialog, row.box);
    QApplication::processEvents();  // the focus moves once the window is active
    QWidget* box = QApplication::focusWidget();
    ASSERT_EQ(GetFocusedWindow(), GetControl(dialog, row.box));
    QTest::keyClicks(box, QString::fromStdString(k40));
    held = GetControlText(dialog, row.box);
  });
  EXPECT_EQ(held, k30);
  EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, PeerTableLimitTest,
                         ::testing::Values(TypedLimitCase{"name box", kNameBox},
                                           TypedLimitCase{"code box", kCodeBox},
                                           TypedLimitCase{"e-mail box", kEmailBox}),
                         [](const auto& info) { return CaseName(info.param.name); });

// A save in a narrow table stores, logs and shows the same text: a longer value set into a box is
// held at the width, as typing is.
class PeerTableSaveTest : public RegistryTest, public ::testing::WithParamInterface<ButtonCase> {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    WritePeerApplicationTable(kPeerWidth);
  }
};

std::vector<ButtonCase> PeerTableSaveCases() {
  const std::string shortName = "Narrow table tool";
  const auto added = [](const std::string& name, const std::string& code,
                        const std::string& email) {
    return AddedEntry("App name = " + name + "   Code/Key = " + code +
                      "   Vendor Email = " + email + "   Rereg = Yes");
  };
  return {
      {"values at the width are stored whole",
       {},
       {k30, k30, k30, 1, 0},
       {},
       {},
       {{k30, k30, k30, "Yes"}},
       added(k30, k30, k30),
       {"", "", "", 0, 1},
       kNameBox},
      {"a longer name set into the box is held, stored and logged at the width",
       {},
       {k40, "c-1", "v@x", 1, 0},
       {},
       {},
       {{k30, "c-1", "v@x", "Yes"}},
       added(k30, "c-1", "v@x"),
       {"", "", "", 0, 1},
       kNameBox},
      {"a longer code and e-mail likewise",
       {},
       {shortName, k40, k40, 1, 0},
       {},
       {},
       {{shortName, k30, k30, "Yes"}},
       added(shortName, k30, k30),
       {"", "", "", 0, 1},
       kNameBox},
  };
}

TEST_P(PeerTableSaveTest, StoresLogsAndShowsTheSameText) {
  PressAndCheck(kSaveButton, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, PeerTableSaveTest, ::testing::ValuesIn(PeerTableSaveCases()),
                         [](const auto& info) { return CaseName(info.param.name); });

// ---- The refusal: the table became narrower after the dialog opened ---------------------------

struct RefusalCase {
  const char* name;
  FormState typed;
  std::string message;
  int focus;
};

void PrintTo(const RefusalCase& row, std::ostream* out) {
  *out << row.name;
}

class NarrowedTableTest : public RegistryTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(NarrowedTableTest, SaveRefusesWhatTheFieldCannotHoldWhole) {
  const RefusalCase& row = GetParam();
  FormState after;
  bool focusInBox = false;
  WithDialogOpen([&](WindowHandle dialog) {
    FillForm(dialog, row.typed);  // the shipped table's fields hold 128 characters
    WritePeerApplicationTable(kPeerWidth);
    Click(dialog, kSaveButton);
    after = ReadForm(dialog);
    QApplication::processEvents();
    focusInBox = GetFocusedWindow() == GetControl(dialog, row.focus);
  });
  ExpectMessages({{row.message, MB_WARNING}});
  EXPECT_TRUE(StoredApplications().empty());
  ExpectIndexCurrent();
  EXPECT_EQ(LogBytes(), "");
  EXPECT_EQ(after, row.typed);
  EXPECT_TRUE(focusInBox);
}

const RefusalCase kRefusalCases[] = {
    {"name longer than APPNAME", {k40, "c", "e", 1, 0}, Refusal("APPNAME", 40), kNameBox},
    {"code longer than REGCODE", {"n", k40 + "yy", "e", 0, 1}, Refusal("REGCODE", 42), kCodeBox},
    {"e-mail longer than VEMAIL", {"n", "c", k40, 0, 1}, Refusal("VEMAIL", 40), kEmailBox},
    {"the first too long in field order is named",
     {"n", k40, k40, 0, 0},
     Refusal("REGCODE", 40),
     kCodeBox},
};

INSTANTIATE_TEST_SUITE_P(Rows, NarrowedTableTest, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return CaseName(info.param.name); });

}  // namespace
