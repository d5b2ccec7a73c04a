// Groups: About's form, fonts and colours; the ways it closes and the ones it ignores; the font
// it makes per opening; the missing main window.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app.h"
#include "form_test_support.h"

namespace {

// Each test starts with an empty message list and a responder that answers IDOK, so a message box
// cannot hold up a run; what the box would have shown is kept as "text|title|type" for comparison.
class AboutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRecording();
    SetMessageResponder(
        [this](const std::string& text, const std::string& title, std::uint32_t uType) {
          messages.push_back(text + "|" + title + "|" + std::to_string(uType));
          return IDOK;
        });
  }
  // The responder holds this fixture's address, so it has to go before the fixture is destroyed.
  void TearDown() override { SetMessageResponder(nullptr); }

  // Opens About; the action runs while it is up and active and must end it.
  void RunAbout(const std::function<void(WindowHandle, QWindow*)>& action) {
    // Registered first because AboutDialog() below returns only when the dialog has ended. A
    // failed ASSERT_TRUE in here leaves just this lambda, not the test.
    WhenRunning([&] {
      WindowHandle about = FindWindowByCaption("TOVRI About");
      ASSERT_TRUE(about);
      QWidget* widget = WidgetOf(about);
      // Key presses go to the active window's focus, so the action waits for activation.
      EXPECT_TRUE(WaitUntil([widget] { return widget->isActiveWindow(); }));
      action(about, widget->windowHandle());
    });
    EXPECT_EQ(AboutDialog(), 0);
  }

  std::vector<std::string> messages;
};

TEST_F(AboutTest, FontsColoursAndTextsAreThoseOfItsForm) {
  RunAbout([](WindowHandle about, QWindow*) {
    QWidget* window = WidgetOf(about);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("TOVRI About"));
    // 282 * 6 / 4 = 423, and 179 * 13 / 8 = 290.875, which rounds to 291.
    EXPECT_EQ(window->size(), QSize(423, 291)) << "282 x 179 dialog units of 6 x 13 pixels";
    EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint) << "no system menu";
    EXPECT_EQ(window->windowIcon().pixmap(16).toImage().pixelColor(8, 8).alpha(), 0)
        << "no window icon, not even the main window's";
    struct Row {
      int id;
      QColor text;
      int pixelSize;
    };
    const std::vector<Row> rows = {{1010, QColor(255, 0, 0), 11},
                                   {1011, QColor(0, 0, 255), 11},
                                   {1012, QColor(0, 0, 255), 13}};
    for (const auto& row : rows) {
      SCOPED_TRACE(row.id);
      QWidget* label = WidgetOf(GetControl(about, row.id));
      EXPECT_EQ(label->palette().color(QPalette::WindowText), row.text);
      EXPECT_EQ(label->palette().color(QPalette::Window),
                QApplication::palette(label).color(QPalette::Window))
          << "the background stays the standard one";
      EXPECT_EQ(label->font().pixelSize(), row.pixelSize);
      // QFontInfo names the face that was really matched; the label's own font would only repeat
      // the family asked for.
      EXPECT_EQ(QFontInfo(label->font()).family(), QStringLiteral("Liberation Sans"));
      EXPECT_FALSE(label->font().bold());
      EXPECT_TRUE(qobject_cast<QLabel*>(label)->alignment() & Qt::AlignHCenter);
    }
    EXPECT_EQ(GetControlText(about, 1011), "The original Vestrel");
    // The control interface gives one byte, 0xA9, for the sign, while the QLabel below must hold
    // the Unicode character. The space after the escape matters: a hex digit there would be read
    // as part of it.
    EXPECT_EQ(GetControlText(about, 1010), "Copyright \xA9 2026 The TOVRI developers");
    EXPECT_EQ(qobject_cast<QLabel*>(WidgetOf(GetControl(about, 1010)))->text(),
              QString::fromUtf16(u"Copyright \u00a9 2026 The TOVRI developers"));
    EXPECT_FALSE(qobject_cast<QLabel*>(WidgetOf(GetControl(about, 1009)))->pixmap().isNull());
    EXPECT_EQ(WidgetOf(GetControl(about, 1013))->font().pixelSize(), 11);
    CloseDialog(about, 0);
  });
}

TEST_F(AboutTest, OnlyOkClosesIt) {
  struct Way {
    const char* name;
    std::function<void(WindowHandle, QWindow*)> press;
  };
  // Only the click addresses the button itself. The three key presses go to the window, so focus
  // and mnemonic handling have to bring them to it.
  const std::vector<Way> ways = {
      {"click",
       [](WindowHandle about, QWindow*) {
         qobject_cast<QPushButton*>(WidgetOf(GetControl(about, 1013)))->click();
       }},
      {"Alt+O", [](WindowHandle, QWindow* w) { QTest::keyClick(w, Qt::Key_O, Qt::AltModifier); }},
      {"Enter", [](WindowHandle, QWindow* w) { QTest::keyClick(w, Qt::Key_Return); }},
      {"Space", [](WindowHandle, QWindow* w) { QTest::keyClick(w, Qt::Key_Space); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    bool openAfterIgnored = false;
    bool closedByWay = false;
    RunAbout([&](WindowHandle about, QWindow* window) {
      // The two ignored ways come first, in the same opening, so that the way under test also
      // proves the dialog still works after them.
      QTest::keyClick(window, Qt::Key_Escape);
      WidgetOf(about)->close();  // the window manager's close request
      // Lets a close that was merely queued take effect before the dialog is looked up.
      QApplication::processEvents();
      openAfterIgnored = FindWindowByCaption("TOVRI About") == about;
      way.press(about, window);
      closedByWay = FindWindowByCaption("TOVRI About") == nullptr;
      // Without this, a way that fails would leave AboutDialog() waiting and the test would hang
      // instead of reporting.
      if (!closedByWay)
        CloseDialog(about, 0);
    });
    EXPECT_TRUE(openAfterIgnored);
    EXPECT_TRUE(closedByWay);
  }
}

TEST_F(AboutTest, EachOpeningMakesOneFontAndDeletesItAgain) {
  // Counting from a baseline leaves fonts made elsewhere out of it. Three openings must each show
  // before + 1; a font left behind would make the second one show before + 2.
  const int before = LiveFontCount();
  for (int opening = 0; opening < 3; ++opening) {
    int whileOpen = 0;
    RunAbout([&](WindowHandle about, QWindow*) {
      whileOpen = LiveFontCount();
      CloseDialog(about, 0);
    });
    EXPECT_EQ(whileOpen, before + 1);
    EXPECT_EQ(LiveFontCount(), before);
  }
}

TEST_F(AboutTest, WithoutTheMainWindowItWarnsAndStillOpens) {
  bool hasOwner = true;
  RunAbout([&](WindowHandle about, QWindow*) {
    hasOwner = WidgetOf(about)->parentWidget() != nullptr;
    CloseDialog(about, 0);
  });
  EXPECT_FALSE(hasOwner);
  // Comparing the whole list also demands that there is exactly one message. Its last part is the
  // box type in decimal, as the responder writes it.
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "wHandle Error in About Dialog Function|TOVRI System Message|8240"}));
}

}  // namespace
