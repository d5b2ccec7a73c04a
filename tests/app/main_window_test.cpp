// Groups: the main window's form; its buttons, their mnemonics and the notification-code rule;
// closing it. Each test runs the real MainDialog and drives it from inside its modal loop.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app.h"
#include "form_test_support.h"
#include "working_folder.h"

namespace {

// Each test runs in its own working folder; message boxes of the opened dialogs are answered.
class MainWindowTest : public WorkingFolderTest {
 protected:
  void SetUp() override {
    WorkingFolderTest::SetUp();
    ResetRecording();
  }

  // Runs MainDialog; the action runs once the main window is up and active, then the main
  // window is closed through its close box.
  void RunMain(const std::function<void(WindowHandle, QWindow*)>& action) {
    WhenRunning([&] {
      main = FindWindowByCaption("TOVRI");
      ASSERT_TRUE(main);
      QWidget* widget = WidgetOf(main);
      // The window is closed on every path, so a failed expectation never leaves the loop open.
      if (WaitUntil([widget] { return widget->isActiveWindow(); }))
        action(main, widget->windowHandle());
      else
        ADD_FAILURE() << "the main window never became active";
      widget->close();
    });
    EXPECT_EQ(MainDialog(), 0);
    EXPECT_EQ(FindWindowByCaption("TOVRI"), nullptr);
  }

  WindowHandle main = nullptr;
};

TEST_F(MainWindowTest, TheFormIsExactlyItsTable) {
  RunMain([](WindowHandle main, QWindow*) {
    QWidget* window = WidgetOf(main);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("TOVRI"));
    EXPECT_EQ(window->size(), QSize(713, 405)) << "475 x 249 dialog units of 6 x 13 pixels";
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window->windowIcon().isNull());
    for (const int size : {16, 32}) {  // shipped at both sizes it is shown at, not scaled
      SCOPED_TRACE(size);
      const QImage shipped(size == 16 ? QStringLiteral(":/tovri/icon/120-16.png")
                                      : QStringLiteral(":/tovri/icon/120.png"));
      ASSERT_EQ(shipped.size(), QSize(size, size));
      EXPECT_EQ(window->windowIcon().pixmap(size).toImage().convertToFormat(QImage::Format_RGB32),
                shipped.convertToFormat(QImage::Format_RGB32));
    }
    struct Row {
      int id;
      ControlKind kind;
      const char* caption;
      QRect pixels;
    };
    const std::vector<Row> rows = {
        {1003, ControlKind::Image, "119", QRect(168, 78, 378, 137)},
        {1004, ControlKind::Label, "The original Vestrel", QRect(198, 223, 315, 13)},
        {1005, ControlKind::PushButton, "&User Info", QRect(132, 353, 75, 24)},
        {1006, ControlKind::PushButton, "&Applications", QRect(225, 353, 75, 24)},
        {1007, ControlKind::PushButton, "&Email", QRect(318, 353, 75, 24)},
        {1002, ControlKind::PushButton, "&Databases", QRect(411, 353, 75, 24)},
        {1008, ControlKind::PushButton, "A&bout", QRect(504, 353, 75, 24)},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.id);
      WindowHandle control = GetControl(main, row.id);
      ASSERT_TRUE(control);
      EXPECT_EQ(control->kind, row.kind);
      EXPECT_EQ(GetControlText(main, row.id), row.caption);
      EXPECT_EQ(WidgetOf(control)->geometry(), row.pixels);
      if (auto* button = qobject_cast<QPushButton*>(WidgetOf(control))) {
        EXPECT_FALSE(button->isDefault());
      }
    }
    EXPECT_EQ(WidgetOf(GetControl(main, 1004))->palette().color(QPalette::WindowText),
              QColor(0, 0, 255));
    // The status bar has been placed by WM_SIZE along the bottom, at the full width, empty.
    QWidget* status = WidgetOf(GetControl(main, 1001));
    EXPECT_EQ(status->geometry().bottom(), window->height() - 1);
    EXPECT_EQ(status->geometry().left(), 0);
    EXPECT_EQ(status->width(), window->width());
    EXPECT_EQ(GetControlText(main, 1001), "");
    SetControlText(main, 1001, "3 applications on file");
    EXPECT_EQ(qobject_cast<QLabel*>(status)->text(), QStringLiteral("3 applications on file"));
  });
}

TEST_F(MainWindowTest, TabGoesThroughTheButtonsLeftToRight) {
  std::vector<int> order;
  RunMain([&](WindowHandle main, QWindow* window) {
    SetControlFocus(main, 1005);
    order.push_back(GetFocusedWindow()->id);
    for (int i = 0; i < 5; ++i) {
      QTest::keyClick(window, Qt::Key_Tab);
      order.push_back(GetFocusedWindow() ? GetFocusedWindow()->id : 0);
    }
  });
  EXPECT_EQ(order, (std::vector<int>{1005, 1006, 1007, 1002, 1008, 1005}));
}

// Watches for About while it lives: once About is up and active, notes what it sees and presses
// OK with Space. Polls, because a key sent through the window may run queued timers early.
struct AboutVisit {
  AboutVisit() {
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [this] {
      WindowHandle about = FindWindowByCaption("TOVRI About");
      if (!about || !WidgetOf(about)->isActiveWindow())
        return;
      watch.stop();
      opened = true;
      mainEnabled = IsWindowEnabled(FindWindowByCaption("TOVRI"));
      focused = GetFocusedWindow() ? GetFocusedWindow()->id : 0;
      QTest::keyClick(WidgetOf(about)->windowHandle(), Qt::Key_Space);
    });
    watch.start();
  }
  QTimer watch;
  bool opened = false;
  bool mainEnabled = true;
  int focused = 0;
};

TEST_F(MainWindowTest, AltBOpensAboutOverTheBlockedMainWindowAndOkGivesTheFocusBack) {
  bool enabledAfter = false;
  int focusAfter = 0;
  std::unique_ptr<AboutVisit> visit;
  RunMain([&](WindowHandle main, QWindow* window) {
    visit = std::make_unique<AboutVisit>();
    SetControlFocus(main, 1006);
    QTest::keyClick(window, Qt::Key_B, Qt::AltModifier);  // returns when About has closed
    WaitUntil([main] { return WidgetOf(main)->isActiveWindow(); });
    QApplication::processEvents();
    enabledAfter = IsWindowEnabled(main);
    focusAfter = GetFocusedWindow() ? GetFocusedWindow()->id : 0;
    EXPECT_EQ(FindWindowByCaption("TOVRI About"), nullptr);
  });
  EXPECT_TRUE(visit->opened);
  EXPECT_FALSE(visit->mainEnabled);
  EXPECT_EQ(visit->focused, 1013) << "OK, the only tab stop, has the focus";
  EXPECT_TRUE(enabledAfter);
  EXPECT_EQ(focusAfter, 1008) << "the mnemonic focused About's button before it opened";
}

TEST_F(MainWindowTest, OnlyNotificationCodesZeroAndOneOpenADialog) {
  struct Row {
    unsigned code;
    bool opens;
  };
  const std::vector<Row> rows = {
      {0, true}, {1, true}, {2, false}, {0x0300, false}, {0xFFFF, false}};
  RunMain([&](WindowHandle main, QWindow*) {
    for (const auto& row : rows) {
      SCOPED_TRACE(row.code);
      AboutVisit visit;
      SendDialogMessage(main, WM_COMMAND, MakeCommand(1008, row.code), 0);
      EXPECT_EQ(visit.opened, row.opens);
    }
    // The other buttons with a code other than 0 or 1 open nothing either.
    for (const int id : {1005, 1006, 1007, 1002}) {
      SCOPED_TRACE(id);
      SendDialogMessage(main, WM_COMMAND, MakeCommand(id, 2), 0);
      EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
      for (const char* caption : {"TOVRI User Setup", "TOVRI Application Information",
                                  "TOVRI Email Application Vendors", "TOVRI Databases"}) {
        EXPECT_EQ(FindWindowByCaption(caption), nullptr);
      }
    }
  });
}

TEST_F(MainWindowTest, EscapeDoesNothingAndTheCloseBoxEndsItWithZero) {
  bool openAfterEscape = false;
  RunMain([&](WindowHandle main, QWindow* window) {
    QTest::keyClick(window, Qt::Key_Escape);
    QApplication::processEvents();
    openAfterEscape = WidgetOf(main)->isVisible() && !FindWindowByCaption("TOVRI About");
  });
  EXPECT_TRUE(openAfterEscape);
}

// Watches for one dialog by caption: once it is up and active, notes whether the main window is
// blocked and ends it as a user would (its close box; OK for About, which has none).
struct DialogVisit {
  explicit DialogVisit(const char* caption) {
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [this, caption] {
      WindowHandle dialog = FindWindowByCaption(caption);
      if (!dialog || !WidgetOf(dialog)->isActiveWindow())
        return;
      watch.stop();
      opened = true;
      mainEnabled = IsWindowEnabled(FindWindowByCaption("TOVRI"));
      if (std::string(caption) == "TOVRI About") {
        SendDialogMessage(dialog, WM_COMMAND, MakeCommand(1013, BN_CLICKED), 0);
      } else {
        WidgetOf(dialog)->close();
      }
    });
    watch.start();
  }
  QTimer watch;
  bool opened = false;
  bool mainEnabled = true;
};

TEST_F(MainWindowTest, EachMnemonicOpensItsDialogOverTheBlockedMainWindow) {
  struct Row {
    Qt::Key key;
    const char* caption;
  };
  const std::vector<Row> rows = {{Qt::Key_U, "TOVRI User Setup"},
                                 {Qt::Key_A, "TOVRI Application Information"},
                                 {Qt::Key_E, "TOVRI Email Application Vendors"},
                                 {Qt::Key_D, "TOVRI Databases"},
                                 {Qt::Key_B, "TOVRI About"}};
  RunMain([&](WindowHandle main, QWindow* window) {
    for (const auto& row : rows) {
      SCOPED_TRACE(row.caption);
      DialogVisit visit(row.caption);
      QTest::keyClick(window, row.key, Qt::AltModifier);  // returns when the dialog has closed
      EXPECT_TRUE(visit.opened);
      EXPECT_FALSE(visit.mainEnabled);
      EXPECT_EQ(FindWindowByCaption(row.caption), nullptr);
      EXPECT_TRUE(IsWindowEnabled(main));
      WaitUntil([main] { return WidgetOf(main)->isActiveWindow(); });
    }
  });
}

}  // namespace
