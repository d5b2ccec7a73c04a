// Groups: text outside Windows-1252 typed or pasted into each kind of User Setup box (plain,
// upper-case PIN, password), then saved: the table, the log, the credential store and the form
// hold what the boxes show.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "user_setup_fixture.h"

namespace {

struct UserInputCase {
  const char* name;
  int box;
  bool paste;  // otherwise typed key by key at the end of the box
  const char16_t* input;
  UserRecord shown;  // what the boxes show, and so what is stored, logged and kept
};

void PrintTo(const UserInputCase& row, std::ostream* out) {
  *out << row.name;
}

UserRecord With(std::string UserRecord::*entry, const std::string& value) {
  UserRecord record = Alice();
  record.*entry = value;
  return record;
}

const UserInputCase kUserInputCases[] = {
    {"PastedCyrillicIntoTheFirstNameIsRefused", kFirstNameBox, true, u"Жук€é", Alice()},
    {"TypedCyrillicIntoTheFirstNameLeavesTheEuroAndEAcute", kFirstNameBox, false, u"Жук€é",
     With(&UserRecord::FNAME, "Alice\x80\xE9")},
    {"TypedChineseIntoThePinIsRefused", kNewPinBox, false, u"中", Alice()},
    {"PastedJapaneseIntoTheServerIsRefused", kServerBox, true, u"日本", Alice()},
    {"PastedGreekIntoThePasswordIsRefused", kPasswordBox, true, u"λόγος", Alice()},
    {"TypedAcuteIntoThePasswordIsKept", kPasswordBox, false, u"é",
     With(&UserRecord::PASSWORD, "alice-mail-pw\xE9")},
};

class UserInputTest : public UserSetupTest, public ::testing::WithParamInterface<UserInputCase> {};

TEST_P(UserInputTest, StoresOnlyWhatTheBoxesShow) {
  const UserInputCase& row = GetParam();
  UserRecord shown;
  bool focusKept = false;
  WithUserSetupOpen([&](WindowHandle dialog) {
    TypeEntries(dialog, Alice());
    QWidget* box = ControlWidget(dialog, row.box);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_End);
    const QString input = QString::fromUtf16(row.input);
    if (row.paste) {
      QGuiApplication::clipboard()->setText(input);
      QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    } else {
      for (const QChar character : input)
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(character), Qt::NoModifier);
    }
    SetControlFocus(dialog, kUserSaveButton);
    SaveUserInformation();
    shown = BoxContents(dialog);
    QApplication::processEvents();
    focusKept = HasFocus(dialog, kUserSaveButton);
  });
  EXPECT_EQ(shown, row.shown);
  ASSERT_EQ(UserRecordCount(), 1);
  EXPECT_EQ(ReadUserRecord(1), AsStored(row.shown));
  EXPECT_EQ(ReadFile("TOVRI.dat"), LogEntryFor(row.shown));
  std::string password;
  EXPECT_EQ(store.Read(password), platform::CredentialStatus::Ok);
  EXPECT_EQ(password, row.shown.PASSWORD);
  EXPECT_TRUE(focusKept) << "the first save keeps the focus";
}

INSTANTIATE_TEST_SUITE_P(Rows, UserInputTest, ::testing::ValuesIn(kUserInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
