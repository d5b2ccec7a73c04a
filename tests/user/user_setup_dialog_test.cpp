// The User Setup form as a user meets it: text limits of the boxes, upper-casing and masking,
// the tab order, the bold frames; and its screenshot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include "user_setup_fixture.h"
#include "xbase.h"

namespace {

struct LimitCase {
  const char* name;
  int id;
  int accepted;  // how many of the typed characters the box keeps
};
void PrintTo(const LimitCase& row, std::ostream* out) {
  *out << row.name;
}

class TextLimitTest : public UserSetupTest, public ::testing::WithParamInterface<LimitCase> {};

// Typing past a table field's width is refused key by key; the PIN boxes take anything, since
// the save admits only eight characters, and the password goes to the credential store.
TEST_P(TextLimitTest, BoxesFeedingAFieldAcceptNoMoreThanItHolds) {
  const LimitCase& row = GetParam();
  constexpr int kTyped = 200;
  WithUserSetupOpen([&](WindowHandle dialog) {
    TypeInto(dialog, row.id, std::string(kTyped, '7'));
    EXPECT_EQ(GetControlText(dialog, row.id), std::string(row.accepted, '7'));
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, TextLimitTest,
                         ::testing::Values(LimitCase{"FirstName", kFirstNameBox, kFirstNameWidth},
                                           LimitCase{"LastName", kLastNameBox, kLastNameWidth},
                                           LimitCase{"Email", kUserEmailBox, kUserEmailWidth},
                                           LimitCase{"Server", kServerBox, kServerWidth},
                                           LimitCase{"Pin", kPinBox, 200},
                                           LimitCase{"NewPin", kNewPinBox, 200},
                                           LimitCase{"Password", kPasswordBox, 200}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(UserSetupTest, PinBoxesUpperCaseAsTypedAndThePasswordIsMasked) {
  WithUserSetupOpen([&](WindowHandle dialog) {
    TypeInto(dialog, kPinBox, "ab12cd34");
    TypeInto(dialog, kNewPinBox, "z9y8x7w6");
    TypeInto(dialog, kPasswordBox, "secret");
    TypeInto(dialog, kFirstNameBox, "mixed Case");
    EXPECT_EQ(GetControlText(dialog, kPinBox), "AB12CD34");
    EXPECT_EQ(GetControlText(dialog, kNewPinBox), "Z9Y8X7W6");
    EXPECT_EQ(GetControlText(dialog, kFirstNameBox), "mixed Case");
    EXPECT_EQ(GetControlText(dialog, kPasswordBox), "secret");
    auto* password = qobject_cast<QLineEdit*>(ControlWidget(dialog, kPasswordBox));
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->displayText().size(), 6);
    EXPECT_FALSE(password->displayText().contains(QLatin1Char('s')));
  });
}

TEST_F(UserSetupTest, TabRunsThroughTheBoxesThenSaveAndCancel) {
  const int order[] = {kFirstNameBox,     kLastNameBox, kUserEmailBox, kPinBox,
                       kNewPinBox,        kServerBox,   kPasswordBox,  kUserSaveButton,
                       kUserCancelButton, kFirstNameBox};
  WithUserSetupOpen([&](WindowHandle dialog) {
    SetControlFocus(dialog, order[0]);
    for (std::size_t step = 1; step < std::size(order); ++step) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      EXPECT_TRUE(HasFocus(dialog, order[step])) << "after Tab number " << step;
    }
  });
}

// ---- Screenshot ---------------------------------------------------------------------------------

TEST_F(UserSetupTest, ScreenshotWithMaskedPasswordAndUpperCasedPin) {
  WriteUserTable({AsStored(Alice())});
  store.hasEntry = true;
  store.entry = Alice().PASSWORD;
  const QString folderName = qEnvironmentVariable(
      "TOVRI_SCREENSHOT_DIR", QCoreApplication::applicationDirPath() + "/screenshots");
  ASSERT_TRUE(QDir().mkpath(folderName));
  const QString path = QDir(folderName).filePath("user-setup.png");
  WithUserSetupOpen([&](WindowHandle dialog) {
    TypeInto(dialog, kPinBox, "2a4b6c8d");
    TypeInto(dialog, kNewPinBox, "9f8e7d6c");
    TypeInto(dialog, kPasswordBox, "typed-secret");
    QApplication::processEvents();
    const QImage image = UserSetupWindow()->grab().toImage();
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(path));
  });
  EXPECT_TRUE(QFile::exists(path));
}

}  // namespace
