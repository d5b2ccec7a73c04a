// Groups: the dialog as the user meets it (opening empty, caption, buttons, the text limits, the
// list's fixed-pitch font, Escape); the callback's routing (notification codes, Cancel, fonts
// released); the screenshot.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "app.h"
#include "registry_fixture.h"

namespace {

// Exercises the dialog through its Qt widgets and its callback, then checks text, focus, fonts and
// pixels. Most tests pass WithDialogOpen a lambda that acts while the dialog is up and carries
// values out by reference for checks after it has closed. Where a test calls the blocking open
// function itself, a zero-delay timer queued beforehand does the work from inside the event loop.
// The helpers join two views of one window: handles for the control functions, and widget pointers
// for simulated keys, clicks and image grabs.
QWidget* WidgetOfCaption(const char* caption) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->windowTitle() == caption)
      return widget;
  }
  return nullptr;
}

// Searches again at each call, so the result is null while the dialog is closed and no pointer
// outlives it.
QWidget* DialogWidget() {
  return WidgetOfCaption(kApplicationInformationCaption);
}

// The widget the engine made for a control: the one that takes the focus SetControlFocus gives.
QWidget* ControlWidget(WindowHandle dialog, int id) {
  SetControlFocus(dialog, id);
  QApplication::processEvents();  // the focus moves once the window is active
  // This is whatever holds the focus once the events have run, and null when no window of the
  // program is active. Callers test it before typing.
  return QApplication::focusWidget();
}

TEST_F(RegistryTest, OpensWithAnEmptyFormOverAnEmptyTable) {
  // Each seed differs from the value expected after opening, so a form that was not read fails the
  // comparison.
  FormState form{"x", "x", "x", 1, 1};
  std::string list = "x", count = "x";
  WithDialogOpen([&](WindowHandle dialog) {
    form = ReadForm(dialog);
    list = GetControlText(dialog, kApplicationList);
    count = GetControlText(dialog, kCountLine);
  });
  EXPECT_EQ(form, (FormState{"", "", "", 0, 0}));
  EXPECT_EQ(list, "");
  EXPECT_EQ(count, "");
  EXPECT_TRUE(messages.empty());
}

TEST_F(RegistryTest, EditBoxesAcceptNoMoreThanTheirFieldsHold) {
  // Must be at least as long as the widest of the three limits, or that box would report the
  // length typed and not its own limit.
  const std::string typed(kAppNameWidth + 40, 'k');
  struct Box {
    int id, width;
  };
  std::vector<std::size_t> lengths;
  WithDialogOpen([&](WindowHandle dialog) {
    for (Box box : {Box{kNameBox, kAppNameWidth}, Box{kCodeBox, kRegCodeWidth},
                    Box{kEmailBox, kVendorEmailWidth}}) {
      QWidget* edit = ControlWidget(dialog, box.id);
      if (edit == nullptr) {
        // Goes on to the remaining boxes. The missing length also makes the final comparison of
        // three lengths fail.
        ADD_FAILURE() << "no focus in box " << box.id;
        continue;
      }
      QTest::keyClicks(edit, QString::fromStdString(typed));
      lengths.push_back(GetControlText(dialog, box.id).size());
    }
  });
  EXPECT_EQ(lengths,
            (std::vector<std::size_t>{std::size_t(kAppNameWidth), std::size_t(kRegCodeWidth),
                                      std::size_t(kVendorEmailWidth)}));
}

TEST_F(RegistryTest, TypingAndTogglingNeverTouchTheTable) {
  StoreApplications({{"Alpha", "a-1", "a@x", "No"}});
  WithDialogOpen([&](WindowHandle dialog) {
    QWidget* name = ControlWidget(dialog, kNameBox);
    // A failed ASSERT in a lambda leaves the lambda, not the test, so the table and log checks
    // below still run.
    ASSERT_NE(name, nullptr);
    QTest::keyClicks(name, "Zulu");
    SetOptionState(dialog, kYesOption, 1);
    SetOptionState(dialog, kNoOption, 1);
    EXPECT_EQ(GetOptionState(dialog, kYesOption), 0) << "Yes and No are one group";
  });
  EXPECT_EQ(StoredApplications(), (std::vector<ApplicationRecord>{{"Alpha", "a-1", "a@x", "No"}}));
  EXPECT_EQ(LogBytes(), "");
}

TEST_F(RegistryTest, ListUsesAFixedPitchFontAndTakesNoTypingOrTabStop) {
  StoreApplications({{"Alpha", "a-1", "a@x", "No"}});
  WithDialogOpen([&](WindowHandle dialog) {
    QWidget* widget = DialogWidget();
    ASSERT_NE(widget, nullptr);
    // The list is the one multi-line text widget; find it by its text.
    QWidget* list = nullptr;
    for (QWidget* child : widget->findChildren<QWidget*>()) {
      // Qt's text edit classes expose a plainText property, so this finds the list without knowing
      // its class. The text test tells it from other widgets that have the property.
      if (child->metaObject()->indexOfProperty("plainText") >= 0 &&
          child->property("plainText").toString().startsWith("Alpha")) {
        list = child;
      }
    }
    ASSERT_NE(list, nullptr);
    // QFontInfo describes the font really in use, not the one requested, so a proportional
    // substitute on the test machine would fail here.
    EXPECT_TRUE(QFontInfo(list->font()).fixedPitch()) << list->font().family().toStdString();
    EXPECT_TRUE(list->property("readOnly").toBool());
    EXPECT_FALSE(list->focusPolicy() & Qt::TabFocus);
    // Zero is NoWrap in the line wrap enumerations of both QTextEdit and QPlainTextEdit.
    EXPECT_EQ(list->property("lineWrapMode").toInt(), 0) << "lines never wrap";
    const std::string before = GetControlText(dialog, kApplicationList);
    // The keys go straight to the widget whatever has the focus, so this tests the read-only state
    // apart from the focus policy.
    QTest::keyClicks(list, "typed");
    EXPECT_EQ(GetControlText(dialog, kApplicationList), before);
    // Black on RGB 245, 245, 245: the corner below the one line is background.
    const QImage listImage = list->grab().toImage();
    EXPECT_EQ(listImage.pixelColor(listImage.width() / 2, listImage.height() - 8),
              QColor(245, 245, 245));
  });
}

TEST_F(RegistryTest, CountLineIsCentredAndBlue) {
  StoreApplications({{"Alpha", "a-1", "a@x", "No"}});
  WithDialogOpen([&](WindowHandle) {
    QLabel* countLine = nullptr;
    for (QLabel* label : DialogWidget()->findChildren<QLabel*>()) {
      // Matches the full count text for one record, so the label is found only if the count itself
      // is right.
      if (label->text() == QString::fromStdString(CountText(1)))
        countLine = label;
    }
    ASSERT_NE(countLine, nullptr);
    // The alignment is a set of flags. Masking out the horizontal one leaves the vertical
    // placement free.
    EXPECT_TRUE(countLine->alignment() & Qt::AlignHCenter);
    const QImage image = countLine->grab().toImage();
    int bluePixels = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        // Adds 1 for each strongly blue pixel: 0, 0, 255 counts, white does not because its red is
        // 255, and the paler pixels of smoothed letter edges drop out too.
        bluePixels += pixel.blue() > 200 && pixel.red() < 60 && pixel.green() < 60;
      }
    }
    EXPECT_GT(bluePixels, 50) << "the count text is drawn in blue";
  });
}

TEST_F(RegistryTest, CommandsActOnNotificationCodesZeroAndOneOnly) {
  StoreApplications({{"Alpha", "a-1", "a@x", "Yes"}});
  struct Row {
    unsigned notification;
    std::string nameAfter;
  };
  // The dialog is opened afresh for each row, so the name box starts empty. "Alpha" afterwards
  // means Next ran, and empty text means the code was ignored.
  for (Row row : {Row{0, "Alpha"}, Row{1, "Alpha"}, Row{0x100, ""}, Row{5, ""}}) {
    SCOPED_TRACE(row.notification);
    std::string nameAfter = "not read";
    WithDialogOpen([&](WindowHandle dialog) {
      ApplicationInformationCallback(dialog, WM_COMMAND, MakeCommand(kNextButton, row.notification),
                                     0);
      ApplicationInformationCallback(dialog, WM_COMMAND, MakeCommand(kCancelButton, 0x100), 0);
      nameAfter = GetControlText(dialog, kNameBox);
      EXPECT_NE(FindWindowByCaption(kApplicationInformationCaption), nullptr)
          << "a focus notification from Cancel closes nothing";
    });
    EXPECT_EQ(nameAfter, row.nameAfter);
  }
}

TEST_F(RegistryTest, EscapeLeavesTheDialogOpen) {
  WithDialogOpen([&](WindowHandle dialog) {
    QWidget* widget = DialogWidget();
    ASSERT_NE(widget, nullptr);
    // Qt's own dialogs close on Escape by default, so staying open is behaviour that has to be
    // kept up on purpose.
    QTest::keyClick(widget, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(FindWindowByCaption(kApplicationInformationCaption), dialog);
  });
}

TEST_F(RegistryTest, TheButtonsOfTheFormReachTheirOperations) {
  StoreApplications({{"Alpha", "a-1", "a@x", "Yes"}, {"Bravo", "b-2", "b@x", "No"}});
  std::vector<std::string> names;
  bool closedByCancel = false;
  const int fontsBefore = LiveFontCount();
  int fontsWhileOpen = 0;
  // Queued before the dialog opens, because ApplicationInformationDialog does not return until it
  // is closed. The locals captured by reference are still alive when the timer fires inside that
  // call.
  QTimer::singleShot(0, [&] {
    QWidget* widget = DialogWidget();
    if (widget == nullptr)
      return ADD_FAILURE() << "the dialog is not open";
    fontsWhileOpen = LiveFontCount();
    WindowHandle dialog = FindWindowByCaption(kApplicationInformationCaption);
    for (QPushButton* button : widget->findChildren<QPushButton*>()) {
      if (button->text() == "Ne&xt") {
        QTest::mouseClick(button, Qt::LeftButton);
        names.push_back(GetControlText(dialog, kNameBox));
        QTest::mouseClick(button, Qt::LeftButton);
        names.push_back(GetControlText(dialog, kNameBox));
      }
    }
    // New is pressed in a loop of its own, after both presses of Next, so the name box has to go
    // from "Bravo" to empty whatever order the buttons are found in.
    for (QPushButton* button : widget->findChildren<QPushButton*>()) {
      if (button->text() == "Ne&w")
        QTest::mouseClick(button, Qt::LeftButton);
    }
    names.push_back(GetControlText(dialog, kNameBox));
    for (QPushButton* button : widget->findChildren<QPushButton*>()) {
      if (button->text() == "&Cancel") {
        // Records that the button was found. That it closes the dialog is shown by the blocking
        // call returning.
        closedByCancel = true;
        QTest::mouseClick(button, Qt::LeftButton);
      }
    }
  });
  EXPECT_EQ(ApplicationInformationDialog(nullptr), 0);
  EXPECT_TRUE(closedByCancel);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Bravo", ""}));
  // The open dialog holds four fonts, and the count has to fall back to its starting value on
  // closing, or each opening would leak fonts.
  EXPECT_EQ(fontsWhileOpen, fontsBefore + 4);
  EXPECT_EQ(LiveFontCount(), fontsBefore);
  EXPECT_EQ(FindWindowByCaption(kApplicationInformationCaption), nullptr);
}

TEST_F(RegistryTest, FocusComesBackAfterTheDialogWasDeactivated) {
  WindowHandle before = nullptr, after = nullptr;
  WithDialogOpen([&](WindowHandle dialog) {
    SetControlFocus(dialog, kEmailBox);
    QApplication::processEvents();
    before = GetFocusedWindow();
    ApplicationInformationCallback(dialog, WM_NCACTIVATE, 0, 0);  // losing activation
    // Moves the focus away between the two messages. Without this step the e-mail box would still
    // have the focus, and the test would pass even if nothing were restored.
    SetControlFocus(dialog, kNameBox);
    QApplication::processEvents();
    ApplicationInformationCallback(dialog, WM_NCACTIVATE, 1, 0);  // active again
    QApplication::processEvents();
    after = GetFocusedWindow();
  });
  // Two null handles would compare equal, so the first one must be real.
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(after, before);
}

TEST_F(RegistryTest, TheMainWindowsApplicationsButtonOpensTheDialogOverIt) {
  CloseDialog(mainWindow, 0);  // the real main window takes the stand-in's place
  mainWindow = nullptr;
  StoreApplications({{"Alpha", "a-1", "a@x", "Yes"}, {"Bravo", "b-2", "b@x", "No"}});
  std::string status, count;
  bool mainBlocked = false, mainUsableAfter = false;
  QTimer::singleShot(0, [&] {
    WindowHandle main = FindWindowByCaption(kMainWindowCaption);
    if (main == nullptr)
      return ADD_FAILURE() << "no main window";
    // The inner timer is queued before MainCallback, which blocks while the dialog is open, so it
    // fires in the dialog's event loop. The handle is copied because it is a local of the outer
    // lambda.
    QTimer::singleShot(0, [&, main] {
      WindowHandle dialog = FindWindowByCaption(kApplicationInformationCaption);
      if (dialog == nullptr)
        return ADD_FAILURE() << "the dialog did not open";
      status = GetControlText(main, kMainStatusLine);
      count = GetControlText(dialog, kCountLine);
      mainBlocked = !IsWindowEnabled(main);
      // Closing the dialog lets the blocked MainCallback return, and only then is the main window
      // tested for being usable again.
      Click(dialog, kCancelButton);
    });
    MainCallback(main, WM_COMMAND, MakeCommand(1006, BN_CLICKED), 0);  // Applications
    mainUsableAfter =
        IsWindowEnabled(main) && FindWindowByCaption(kApplicationInformationCaption) == nullptr;
    // Ends the main window's loop, without which MainDialog below would not return.
    CloseDialog(main, 0);
  });
  MainDialog();
  EXPECT_EQ(status, CountText(2));
  EXPECT_EQ(count, CountText(2));
  EXPECT_TRUE(mainBlocked);
  EXPECT_TRUE(mainUsableAfter);
  EXPECT_TRUE(messages.empty());
}

TEST_F(RegistryTest, ScreenshotWithSeveralApplications) {
  StoreApplications({
      {"BerryWeather", "BW-2231-77", "support@berryweather.example", "Yes"},
      {"Astro Organizer", "AO-99812", "keys@astro.example", "No"},
      {"Pocket Ledger Professional Edition", "PLP-7781-ZZKQ-0021", "reg@pocketledger.example",
       "Yes"},
      {"chess master", "CM3", "sales@chessmaster.example", "No"},
      {"Tide Tables", "TT-5150", "help@tides.example", "Yes"},
  });
  // Beside the test program when the environment names no folder.
  const QString folder = qEnvironmentVariable(
      "TOVRI_SCREENSHOT_DIR", QCoreApplication::applicationDirPath() + "/screenshots");
  // Creates missing parent folders too and succeeds when the folder already exists.
  ASSERT_TRUE(QDir().mkpath(folder));
  bool saved = false;
  WithDialogOpen([&](WindowHandle dialog) {
    Click(dialog, kNextButton);
    QWidget* widget = DialogWidget();
    ASSERT_NE(widget, nullptr);
    widget->show();
    widget->activateWindow();
    QApplication::processEvents();
    // Gives the window a moment to be activated and painted before it is grabbed.
    QTest::qWait(50);
    saved = widget->grab().save(folder + "/application_information.png");
  });
  EXPECT_TRUE(saved);
}

}  // namespace
