// Groups: names that differ only in letter case (or not at all), stored by another xBase tool:
// Next and Previous reach every record in the stated order and the list shows that order; a
// save over the record shown writes that record; a delete of the record shown deletes that one.
// The table is written by python3-dbf and read back by dbfread.

#include "peer_records.h"
#include "registry_fixture.h"

namespace {

// In file order. Tied names are met by their stored bytes (capitals first), then by record
// number: ALPHA, Alpha, alpha, beta, gamma (g-1), gamma (g-2).
const std::vector<ApplicationRecord> kTied = {
    {"alpha", "a-1", "a1@x.example", "No"},  {"ALPHA", "a-2", "a2@x.example", "Yes"},
    {"Alpha", "a-3", "a3@x.example", "No"},  {"beta", "b-1", "b@x.example", "No"},
    {"gamma", "g-1", "g1@x.example", "Yes"}, {"gamma", "g-2", "g2@x.example", "No"},
};

std::string Shown(const ApplicationRecord& record) {
  return record.APPNAME + "/" + record.REGCODE;
}

class CaseTiedTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    AppendWithPeer(kTied);
  }
  // Presses Next (or Previous) until the record is shown; fails when it never is.
  static void StepTo(WindowHandle dialog, const ApplicationRecord& record) {
    for (std::size_t i = 0; i <= kTied.size(); ++i) {
      Click(dialog, kNextButton);
      if (GetControlText(dialog, kNameBox) == record.APPNAME &&
          GetControlText(dialog, kCodeBox) == record.REGCODE)
        return;
    }
    ADD_FAILURE() << "Next never showed " << Shown(record);
  }
};

TEST_F(CaseTiedTest, NextAndPreviousReachEveryRecordInTheStatedOrder) {
  std::vector<std::string> forward, backward;
  std::string list;
  WithDialogOpen([&](WindowHandle dialog) {
    list = GetControlText(dialog, kApplicationList);
    for (std::size_t i = 0; i <= kTied.size(); ++i) {
      Click(dialog, kNextButton);
      forward.push_back(GetControlText(dialog, kNameBox) + "/" + GetControlText(dialog, kCodeBox));
    }
    SetControlText(dialog, kNameBox, "");
    for (std::size_t i = 0; i <= kTied.size(); ++i) {
      Click(dialog, kPreviousButton);
      backward.push_back(GetControlText(dialog, kNameBox) + "/" + GetControlText(dialog, kCodeBox));
    }
  });
  const std::vector<std::string> order = {"ALPHA/a-2", "Alpha/a-3", "alpha/a-1",
                                          "beta/b-1",  "gamma/g-1", "gamma/g-2"};
  std::vector<std::string> expectedForward = order;
  expectedForward.push_back(order.front());
  std::vector<std::string> expectedBackward(order.rbegin(), order.rend());
  expectedBackward.push_back(order.back());
  EXPECT_EQ(forward, expectedForward);
  EXPECT_EQ(backward, expectedBackward);
  std::string listed;
  for (int record : {1, 2, 0, 3, 4, 5})
    listed += ApplicationListLine(kTied[record].APPNAME, kTied[record].REGCODE,
                                  kTied[record].REQUEST, kTied[record].VEMAIL);
  EXPECT_EQ(list, listed) << "the list shows the order Next meets";
}

struct OverCase {
  const char* name;
  int shown;  // the record (index into kTied) the user steps to
};

void PrintTo(const OverCase& row, std::ostream* out) {
  *out << row.name;
}

class CaseTiedOverTest : public CaseTiedTest, public ::testing::WithParamInterface<OverCase> {};

TEST_P(CaseTiedOverTest, ASaveOverTheRecordShownWritesThatRecord) {
  const int shown = GetParam().shown;
  WithDialogOpen([&](WindowHandle dialog) {
    StepTo(dialog, kTied[shown]);
    SetControlText(dialog, kCodeBox, "NEW-CODE");
    answers = {IDYES};  // the code differs: only the overwrite question
    Click(dialog, kSaveButton);
  });
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < kTied.size(); ++i) {
    ApplicationRecord record = kTied[i];
    if (int(i) == shown)
      record.REGCODE = "NEW-CODE";
    expected.push_back(PeerLine(record));
  }
  EXPECT_EQ(ReadWithPeer(), expected);
}

TEST_P(CaseTiedOverTest, ADeleteOfTheRecordShownDeletesThatRecord) {
  const int shown = GetParam().shown;
  WithDialogOpen([&](WindowHandle dialog) {
    StepTo(dialog, kTied[shown]);
    answers = {IDYES, IDYES};
    Click(dialog, kDeleteButton);
  });
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < kTied.size(); ++i)
    if (int(i) != shown)
      expected.push_back(PeerLine(kTied[i]));
  EXPECT_EQ(ReadWithPeer(), expected);
  EXPECT_EQ(LogBytes(), DeletedEntry("Application Deleted was " + AnsiUpper(kTied[shown].APPNAME) +
                                     "   Code/Key was " + AnsiUpper(kTied[shown].REGCODE)));
}

INSTANTIATE_TEST_SUITE_P(Rows, CaseTiedOverTest,
                         ::testing::Values(OverCase{"the name in capitals, stored second", 1},
                                           OverCase{"the capitalised name, stored third", 2},
                                           OverCase{"the second of two equal names", 5}),
                         [](const auto& info) { return CaseName(info.param.name); });

}  // namespace
