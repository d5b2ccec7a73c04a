// Every dialog against its form table, on the real widgets at 96 and 120 dpi. Groups: the
// dialog's own size, window kind and centring; each row's rectangle through the dialog-unit rule,
// its kind, caption, style effects and colours; the hidden mode label.
// The rows are written out here as the form tables give them, not taken from the program, so
// that a row the program builds wrongly and a conversion the engine makes wrongly both show.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>

#include "app.h"
#include "data.h"
#include "form_test_support.h"
#include "forms_list_view.h"
#include "forms_text.h"
#include "mail.h"
#include "registry.h"
#include "user.h"
#include "working_folder.h"

namespace {

using K = ControlKind;
// Lies outside the colour range 0 to 0xFFFFFF, so that black, 0x000000, can still be asked for
// explicitly, as control 1039 does.
constexpr std::int32_t kStd = -1;

// One control, with its place and size in dialog units. For a label, a null caption leaves the
// text unchecked; for a group frame, "" demands an empty title.
struct Row {
  int id;
  ControlKind kind;
  const char* caption;
  int x, y, w, h;
  std::uint32_t style;  // 0: the kind's default
  std::uint32_t extendedStyle;
  // Colours are written blue, green, red from the high byte down, so 0x0000FF is red and 0xFF0000
  // is blue. kStd asks for the palette's own colour.
  std::int32_t text = kStd, background = kStd;
};

// What a dialog must look like and how to start it. The caption is also the key by which the test
// finds the running window, and owned tells the test to provide an owner first.
struct Form {
  const char* name;
  const char* caption;
  int width, height;
  bool systemMenu, owned;
  int (*open)();
  std::vector<Row> rows;
};

// Form::open takes no arguments, so the one dialog function that needs one is wrapped.
int OpenApplications() {
  return ApplicationInformationDialog(nullptr);
}

// Built once and kept until the program ends. The test cases hold pointers to its elements, so the
// vector must stay unchanged after it is built, which the const enforces.
const std::vector<Form>& Forms() {
  static const std::vector<Form> forms = {
      {"Main",
       "TOVRI",
       475,
       249,
       true,
       false,
       MainDialog,
       {{1001, K::StatusBar, "", 0, 236, 475, 13, 0x50000000, 0x20},
        {1003, K::Image, "119", 112, 48, 252, 84, 0x5000100E, 0x20000},
        {1004, K::Label, "The original Vestrel", 132, 137, 210, 8, 0x50000001, 0, 0xFF0000},
        {1005, K::PushButton, "&User Info", 88, 217, 50, 15, 0, 0},
        {1006, K::PushButton, "&Applications", 150, 217, 50, 15, 0, 0},
        {1007, K::PushButton, "&Email", 212, 217, 50, 15, 0, 0},
        {1002, K::PushButton, "&Databases", 274, 217, 50, 15, 0, 0},
        {1008, K::PushButton, "A&bout", 336, 217, 50, 15, 0, 0}}},
      {"About",
       "TOVRI About",
       282,
       179,
       false,
       true,
       AboutDialog,
       {{1009, K::Image, "119", 15, 13, 252, 84, 0, 0x20000},
        {1010, K::Label, nullptr, 54, 119, 174, 13, 0x50000001, 0, 0x0000FF},
        {1011, K::Label, "The original Vestrel", 35, 102, 210, 8, 0x50000001, 0, 0xFF0000},
        {1012, K::Label, nullptr, 61, 134, 159, 10, 0x50000001, 0, 0xFF0000},
        {1013, K::PushButton, "&OK", 116, 160, 50, 15, 0, 0}}},
      {"Databases",
       "TOVRI Databases",
       201,
       121,
       true,
       true,
       DatabaseDialog,
       {{1105, K::PushButton, "&Backup", 76, 10, 50, 14, 0, 0},
        {1106, K::PushButton, "&Restore", 76, 40, 50, 14, 0, 0},
        {1107, K::PushButton, "Re&index", 76, 70, 50, 15, 0, 0},
        {1108, K::PushButton, "&Cancel", 75, 101, 50, 15, 0, 0},
        {1111, K::GroupFrame, "", 60, 0, 82, 92, 0, 0, kStd, 0xFFFFFF}}},
      {"UserSetup",
       "TOVRI User Setup",
       402,
       201,
       true,
       true,
       UserSetupDialog,
       {{1015, K::Edit, nullptr, 24, 36, 100, 13, 0, 0},
        {1016, K::Edit, nullptr, 150, 36, 100, 13, 0, 0},
        {1019, K::Edit, nullptr, 276, 36, 100, 13, 0, 0},
        {1020, K::Edit, nullptr, 24, 98, 50, 13, 0x50010088, 0x200},
        {1021, K::Edit, nullptr, 82, 98, 50, 13, 0x50010088, 0x200},
        {1018, K::Edit, nullptr, 152, 98, 100, 13, 0, 0},
        {1062, K::Edit, nullptr, 276, 97, 100, 13, 0x500100A0, 0x200},
        {1028, K::PushButton, "&Save", 144, 181, 50, 15, 0, 0},
        {1029, K::PushButton, "&Cancel", 206, 181, 50, 15, 0, 0},
        {1022, K::Label, "Your Email", 276, 24, 52, 10, 0, 0},
        {1023, K::Label, "BB PIN", 23, 88, 33, 10, 0, 0},
        {1024, K::Label, "New PIN", 82, 87, 50, 10, 0, 0},
        {1025, K::Label, "First Name", 24, 24, 56, 10, 0, 0},
        {1026, K::Label, "Last Name", 151, 24, 52, 10, 0, 0},
        {1027, K::Label, "Outgoing Mail Server", 152, 87, 104, 10, 0, 0},
        {1030, K::GroupFrame, "User Information", 10, 8, 380, 52, 0, 0},
        {1031, K::GroupFrame, "PIN && Email Server Information", 10, 64, 380, 58, 0, 0},
        {1063, K::Label, "Password", 276, 87, 48, 10, 0, 0},
        {1064, K::GroupFrame, "Optional", 144, 76, 240, 39, 0, 0},
        {1076, K::GroupFrame, "", 16, 76, 124, 39, 0, 0}}},
      {"Applications",
       "TOVRI Application Information",
       475,
       237,
       true,
       true,
       OpenApplications,
       {{1033, K::Edit, nullptr, 48, 30, 100, 13, 0, 0},
        {1034, K::Edit, nullptr, 186, 30, 100, 13, 0, 0},
        {1035, K::Edit, nullptr, 322, 30, 100, 13, 0, 0},
        {1058, K::OptionButton, "&Yes", 60, 67, 44, 10, 0x50030D09, 0},
        {1059, K::OptionButton, "&No", 60, 82, 44, 10, 0, 0},
        {1040, K::PushButton, "Ne&w", 57, 218, 50, 15, 0, 0},
        {1041, K::PushButton, "&Save", 119, 218, 50, 15, 0, 0},
        {1042, K::PushButton, "Ne&xt", 181, 218, 50, 15, 0, 0},
        {1043, K::PushButton, "&Previous", 243, 218, 50, 15, 0, 0},
        {1044, K::PushButton, "&Delete", 305, 218, 50, 15, 0, 0},
        {1045, K::PushButton, "&Cancel", 367, 218, 50, 15, 0, 0},
        {1032, K::GroupFrame, "Application Information", 20, 4, 434, 104, 0, 0},
        {1036, K::Label, "Vendor Email", 322, 19, 52, 10, 0, 0},
        {1037, K::Label, "Application Name", 48, 19, 56, 10, 0, 0},
        {1038, K::Label, "Code/Key", 186, 19, 52, 10, 0, 0},
        {1039, K::Edit, nullptr, 20, 118, 434, 78, 0x50200884, 0x20001, 0x000000, 0xF5F5F5},
        {1057, K::GroupFrame, "Request Reregistration?", 48, 52, 88, 48, 0, 0},
        {1061, K::Label, nullptr, 185, 64, 239, 16, 0x50000001, 0, 0xFF0000},
        {1113, K::Label, "Application", 21, 108, 51, 10, 0, 0},
        {1114, K::Label, "Registration Code", 162, 108, 72, 10, 0, 0},
        {1115, K::Label, "Reregister?", 256, 108, 48, 10, 0, 0},
        {1116, K::Label, "Vendor Email", 310, 108, 55, 10, 0, 0}}},
      {"Compose",
       "TOVRI Email Application Vendors",
       475,
       249,
       true,
       true,
       ComposeEmailDialog,
       {{1079, K::Edit, nullptr, 16, 21, 284, 13, 0x50200004, 0x200},
        {1089, K::Edit, nullptr, 332, 21, 128, 13, 0x50010880, 0x200, kStd, 0xFFFFFF},
        {1077, K::Edit, nullptr, 16, 66, 128, 13, 0, 0},
        {1078, K::Edit, nullptr, 174, 66, 128, 13, 0, 0},
        {1080, K::Edit, nullptr, 332, 66, 128, 13, 0, 0},
        {1087, K::PushButton, "&Send", 88, 230, 50, 15, 0, 0},
        {1097, K::PushButton, "Email &Test", 150, 230, 50, 15, 0, 0},
        {1096, K::PushButton, "&Select", 212, 230, 50, 15, 0, 0},
        {1095, K::PushButton, "Email &All", 274, 230, 50, 15, 0, 0},
        {1088, K::PushButton, "&Cancel", 336, 230, 50, 15, 0, 0},
        {1081, K::Edit, nullptr, 16, 100, 444, 100, 0x50210004, 0x200},
        {1082, K::Label, "Send To:", 15, 10, 100, 10, 0, 0},
        {1083, K::Label, "Subject:", 16, 54, 100, 10, 0, 0},
        {1084, K::Label, "Your Address:", 173, 54, 100, 10, 0, 0},
        {1085, K::Label, "Your Mail Server Name:", 331, 54, 100, 10, 0, 0},
        {1090, K::Label, "CC To:", 331, 10, 100, 10, 0, 0},
        {1091, K::GroupFrame, "", 8, 1, 460, 83, 0, 0, 0xFFFFFF, 0xFF0000},
        {1093, K::GroupFrame, "Compose Message to Vendors:", 8, 88, 460, 124, 0, 0},
        {1099, K::Label, nullptr, 16, 41, 284, 10, 0, 0, 0xFF0000},
        {1104, K::Label, nullptr, 8, 220, 1, 10, 0, 0, 0xC0C0C0}}},
  };
  return forms;
}

// MapDialogRect with the original font's base units, 6 x 13 at 96 dpi, scaled with the dpi.
int Round(long long product, int denominator) {
  // Adding half the denominator makes the integer division round to nearest, with halves going up.
  // This holds for the products used here, none of them negative: 179 * 13 = 2327, plus 4 is 2331,
  // and 2331 / 8 gives 291.
  return static_cast<int>((product + denominator / 2) / denominator);
}
// The base units are rounded to whole pixels before any coordinate is converted. 96 dpi gives 6 x
// 13; 120 dpi gives 8 x 16, from 7.5 and 16.25. A width of 475 units is therefore 713 pixels at 96
// dpi and 950 at 120, not 1.25 times as much.
struct Units {
  int x, y;
  explicit Units(int dpi) : x(Round(6LL * dpi, 96)), y(Round(13LL * dpi, 96)) {}
  int X(int units) const { return Round(1LL * units * x, 4); }
  int Y(int units) const { return Round(1LL * units * y, 8); }
  // Both edges are converted and then subtracted; converting the height alone can differ by a
  // pixel. Label 1024 starts at 87 and is 10 high: at 96 dpi its edges fall on 141 and 158, a
  // height of 17, while Y(10) is 16. Qt takes a width and height, hence the subtraction.
  QRect Rect(const Row& row) const {
    return QRect(X(row.x), Y(row.y), X(row.x + row.w) - X(row.x), Y(row.y + row.h) - Y(row.y));
  }
};

// Red sits in the low byte and blue in the third, so 0xFF0000 becomes QColor(0, 0, 255). kStd must
// be sorted out by the caller; passed in here it would come out as white.
QColor FromColorref(std::int32_t value) {
  const auto bgr = static_cast<std::uint32_t>(value);
  return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// Fills in the style for rows that give 0. The defaults of push buttons, option buttons and edits
// include WS_TABSTOP and the others do not, which decides the focus policy expected of an edit.
std::uint32_t StyleOf(const Row& row) {
  if (row.style)
    return row.style;
  switch (row.kind) {
    case K::PushButton:
      return 0x50010000;
    case K::OptionButton:
      return 0x50010009;
    case K::Edit:
      return 0x50010080;
    default:
      return 0x50000000;
  }
}

// Each case first asserts the widget's class, since the checks after it use the cast pointer. A
// failed assertion ends only this function, so the caller goes on to the colours and the next row.
void CheckKindAndStyle(const Row& row, QWidget* widget) {
  const std::uint32_t style = StyleOf(row);
  const bool tabStop = style & WS_TABSTOP;
  switch (row.kind) {
    case K::PushButton: {
      auto* button = qobject_cast<QPushButton*>(widget);
      ASSERT_TRUE(button);
      EXPECT_FALSE(button->isDefault());
      // QPushButton keeps the mnemonic's ampersand in its text, so the caption is compared as
      // written. Labels further down go through LabelDisplayText instead.
      EXPECT_EQ(button->text(), QString::fromLatin1(row.caption));
      EXPECT_EQ(button->focusPolicy(), Qt::StrongFocus);
      break;
    }
    case K::OptionButton: {
      auto* button = qobject_cast<QRadioButton*>(widget);
      ASSERT_TRUE(button);
      EXPECT_EQ(button->text(), QString::fromLatin1(row.caption));
      break;
    }
    case K::GroupFrame: {
      auto* frame = qobject_cast<QGroupBox*>(widget);
      ASSERT_TRUE(frame);
      EXPECT_EQ(frame->title(), QString::fromLatin1(row.caption));
      EXPECT_EQ(frame->focusPolicy(), Qt::NoFocus);
      break;
    }
    case K::Label:
    case K::Image:
    case K::StatusBar: {
      auto* label = qobject_cast<QLabel*>(widget);
      ASSERT_TRUE(label);
      EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
      if (row.kind == K::Image) {
        EXPECT_FALSE(label->pixmap().isNull());
      }
      // A null caption marks a text the table does not fix, such as that of label 1104, which
      // ModeLabelTest sets itself.
      if (row.kind == K::Label && row.caption) {
        EXPECT_EQ(label->text(), LabelDisplayText(row.caption));
      }
      if (row.kind == K::Label) {
        // The low four bits of a label's style are one number, not separate flags, so they are
        // compared as a whole: 0x50000001 gives 1, which is SS_CENTER.
        EXPECT_EQ(bool(label->alignment() & Qt::AlignHCenter), (style & 0xF) == SS_CENTER);
      }
      break;
    }
    case K::Edit: {
      // An edit without the tab stop can still be clicked into but is passed over by the Tab key;
      // 1079 and 1039 are such boxes.
      const Qt::FocusPolicy focus = tabStop ? Qt::StrongFocus : Qt::ClickFocus;
      if (style & ES_MULTILINE) {
        // A read-only box of lines that never wrap is the list view; it reads as the edit.
        auto* edit = qobject_cast<QAbstractScrollArea*>(widget);
        ASSERT_TRUE(edit);
        // Traced for 1039, style 0x50200884: multiline, read-only and auto-scrolling sideways, so
        // a FormListView is expected, with an always visible vertical scroll bar and click focus.
        // 1081, style 0x50210004, is neither read-only nor auto-scrolling, so it must be a
        // wrapping QPlainTextEdit with strong focus.
        const bool isList = (style & ES_READONLY) && (style & ES_AUTOHSCROLL);
        EXPECT_EQ(qobject_cast<FormListView*>(widget) != nullptr, isList);
        EXPECT_EQ(qobject_cast<QPlainTextEdit*>(widget) != nullptr, !isList);
        // Read by property name because the pointer's type, QAbstractScrollArea, has neither
        // accessor. The list view therefore has to offer readOnly and lineWrapMode under the same
        // names as QPlainTextEdit.
        EXPECT_EQ(edit->property("readOnly").toBool(), bool(style & ES_READONLY));
        EXPECT_EQ(edit->property("lineWrapMode").toInt(),
                  (style & ES_AUTOHSCROLL) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        EXPECT_EQ(edit->verticalScrollBarPolicy(),
                  (style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(edit->focusPolicy(), focus);
      } else {
        auto* edit = qobject_cast<QLineEdit*>(widget);
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->isReadOnly(), bool(style & ES_READONLY));
        EXPECT_EQ(edit->echoMode(),
                  (style & ES_PASSWORD) ? QLineEdit::Password : QLineEdit::Normal);
        // Upper-casing shows only when text is entered, so "ab" is put in and must come back as
        // "AB" or unchanged. The earlier text is restored, so the dialog goes on with what it had
        // loaded.
        if (!edit->isReadOnly()) {
          const QString before = edit->text();
          edit->setText(QStringLiteral("ab"));
          EXPECT_EQ(edit->text(), (style & ES_UPPERCASE) ? QStringLiteral("AB") : "ab");
          edit->setText(before);
        }
        EXPECT_TRUE(edit->hasFrame()) << "every one-line box of the forms has an edge";
        EXPECT_EQ(edit->focusPolicy(), focus);
      }
      break;
    }
  }
}

void CheckColours(const Row& row, QWidget* widget) {
  // The table gives these kinds no colours to compare, apart from label-like images and bars whose
  // look comes from their content.
  if (row.kind == K::PushButton || row.kind == K::Image || row.kind == K::StatusBar)
    return;
  const bool isEdit = row.kind == K::Edit;
  // Qt paints an edit with Text on Base and the other kinds checked here with WindowText on
  // Window, so the same table column is looked up under different roles.
  const QPalette::ColorRole textRole = isEdit ? QPalette::Text : QPalette::WindowText;
  const QPalette::ColorRole backRole = isEdit ? QPalette::Base : QPalette::Window;
  // The palette for this widget's class is the baseline, so kStd follows the style in use and
  // needs no fixed colour values.
  const QPalette standard = QApplication::palette(widget);
  const QColor text = row.text == kStd ? standard.color(textRole) : FromColorref(row.text);
  const QColor back =
      row.background == kStd ? standard.color(backRole) : FromColorref(row.background);
  if (row.text == 0xC0C0C0) {
    // Light grey on the standard face was the original's face colour: the text is never seen.
    EXPECT_EQ(widget->palette().color(textRole), standard.color(QPalette::Window));
  } else {
    EXPECT_EQ(widget->palette().color(textRole), text);
  }
  EXPECT_EQ(widget->palette().color(backRole), back);
}

// A one-line label of several words may grow sideways to show its whole caption (the stand-in
// face is wider than the original's); it keeps its row and grows no more than its text needs.
void CheckRectangle(const Row& row, const Units& units, QWidget* widget) {
  const QRect expected = units.Rect(row);
  // Mapped to the window because a widget's own position is relative to its parent; the table's
  // coordinates are relative to the dialog.
  const QRect actual(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
  auto* label = qobject_cast<QLabel*>(widget);
  // Only a label wider than its rectangle gets the looser checks; one that is too narrow falls
  // through to the exact comparison.
  if (row.kind == K::Label && label && actual.width() > expected.width()) {
    // "First Name" may grow, "Subject:" may not. A null caption counts as empty and has no space,
    // so such a label fails here if it is wider than its row.
    EXPECT_TRUE(QString::fromLatin1(row.caption ? row.caption : "").contains(u' '));
    EXPECT_EQ(actual.top(), expected.top());
    EXPECT_EQ(actual.height(), expected.height());
    EXPECT_TRUE(actual.contains(expected)) << "grows around its rectangle";
    // The two extra pixels are a small allowance over the measured text; a label stretched further
    // than that fails.
    EXPECT_LE(actual.width(), QFontMetrics(label->font()).horizontalAdvance(label->text()) + 2);
    return;
  }
  EXPECT_EQ(actual, expected);
}

// One dialog at one resolution. The pointer refers to an element of Forms(), which outlives the
// tests.
struct Case {
  const Form* form;
  int dpi;
};

class FormGeometryTest : public WorkingFolderTest, public ::testing::WithParamInterface<Case> {};

TEST_P(FormGeometryTest, EveryRowIsItsWidget) {
  const Form& form = *GetParam().form;
  const Units units(GetParam().dpi);
  // Set before the dialog is opened, because its units are turned into pixels while it is being
  // built.
  SetFontResolutionOverride(GetParam().dpi);
  // Shows that the callback got to its end. Without it, a dialog that never appeared, or an
  // assertion that left the lambda early, could leave the rows unchecked without this being
  // reported as such.
  bool checked = false;
  WhenRunning([&] {
    WindowHandle dialog = FindWindowByCaption(form.caption);
    ASSERT_TRUE(dialog);
    QWidget* window = WidgetOf(dialog);
    EXPECT_TRUE(WaitUntil([window] { return window->isActiveWindow(); }));
    // size() is the area inside the frame, which is what the form's width and height describe. The
    // centring check below uses frameGeometry(), which adds the title bar and borders.
    EXPECT_EQ(window->size(), QSize(units.X(form.width), units.Y(form.height)));
    EXPECT_EQ(window->windowType(), form.owned ? Qt::Dialog : Qt::Window)
        << "only an ownerless window is a top-level window of its own";
    EXPECT_EQ(bool(window->windowFlags() & Qt::WindowCloseButtonHint), form.systemMenu);
    EXPECT_FALSE(window->windowFlags() &
                 (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // Example: the main dialog at 120 dpi is 950 pixels wide. On a work area 800 wide, half the
    // difference is -75, and the maximum moves the expected left edge back to the area's own. The
    // tolerance of 1 absorbs the rounding of an odd remainder.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    // The frame, title bar included, is centred; one larger than the work area keeps its
    // top-left corner on it.
    EXPECT_NEAR(frame.x(), std::max(area.x(), area.x() + (area.width() - frame.width()) / 2), 1);
    EXPECT_NEAR(frame.y(), std::max(area.y(), area.y() + (area.height() - frame.height()) / 2), 1);
    // The loop below finds controls that are missing or wrong, but not ones too many; the equal
    // count covers those.
    EXPECT_EQ(static_cast<int>(dialog->dialog->controls.size()), static_cast<int>(form.rows.size()))
        << "no control beyond the form's";
    for (const Row& row : form.rows) {
      SCOPED_TRACE("control " + std::to_string(row.id));
      WindowHandle control = GetControl(dialog, row.id);
      ASSERT_TRUE(control);
      EXPECT_EQ(control->kind, row.kind);
      QWidget* widget = WidgetOf(control);
      CheckRectangle(row, units, widget);
      CheckKindAndStyle(row, widget);
      CheckColours(row, widget);
    }
    checked = true;
    // Ends the dialog, which lets form.open() return and the test carry on.
    CloseDialog(dialog, 0);
  });
  // An owned dialog finds its owner by the main window's caption; a stand-in, never shown, serves.
  WindowHandle owner =
      form.owned ? NewDialog(nullptr, kMainWindowCaption, 0, 0, 100, 50, 0x94C808D4, 0) : nullptr;
  // The callback above runs inside this call. By now the owner must exist, as the dialog looks for
  // it while opening; the main dialog is listed as not owned and gets none.
  form.open();
  CloseDialog(owner, 0);
  // The override belongs to no dialog or fixture and would carry over into later tests; 0 takes it
  // away.
  SetFontResolutionOverride(0);
  EXPECT_TRUE(checked);
}

// Pairs each form with both resolutions, twelve cases for the six forms. The loop variable has to
// be a reference: the address of a copy would dangle as soon as the loop moved on.
std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Form& form : Forms())
    for (int dpi : {96, 120})
      cases.push_back({&form, dpi});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryDialog, FormGeometryTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so Form::name is used and not the caption with its spaces. A
                           // result reads "AboutAt96Dpi".
                           return std::string(info.param.form->name) + "At" +
                                  std::to_string(info.param.dpi) + "Dpi";
                         });

// The compose dialog's mode label holds the mode as text and is meant to go unseen: every pixel
// it paints is the dialog's face.
class ModeLabelTest : public WorkingFolderTest, public ::testing::WithParamInterface<int> {};

// Checks the painted pixels, where CheckColours compares palette entries only.
TEST_P(ModeLabelTest, ShowsNothingOfTheMode) {
  SetFontResolutionOverride(GetParam());
  WhenRunning([] {
    WindowHandle dialog = FindWindowByCaption("TOVRI Email Application Vendors");
    ASSERT_TRUE(dialog);
    // Gives the label a digit to paint; with an empty text the pixel count would prove nothing.
    SetControlText(dialog, 1104, "3");
    QWidget* label = WidgetOf(GetControl(dialog, 1104));
    const QImage image = label->grab().toImage();
    // The reference is the dialog's own window colour, so the test holds for whatever face the
    // style gives it.
    const QColor face = WidgetOf(dialog)->palette().color(QPalette::Window);
    int shown = 0;
    // Each comparison adds 0 or 1. Lightness runs from 0 to 255, and a difference of up to 2 is
    // let through as rounding, so a face of 239 accepts 237 to 241.
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        shown += std::abs(image.pixelColor(x, y).lightness() - face.lightness()) > 2;
    EXPECT_EQ(shown, 0) << "pixels of the mode's digit are visible";
    // Hidden must not mean lost: the mode is kept in this label's text and has to be readable from
    // it.
    EXPECT_EQ(GetControlText(dialog, 1104), "3");
    CloseDialog(dialog, 0);
  });
  // The compose dialog is an owned one, so a window with the main caption must exist before it
  // opens. It is closed only after the dialog has returned.
  WindowHandle owner = NewDialog(nullptr, kMainWindowCaption, 0, 0, 100, 50, 0x94C808D4, 0);
  ComposeEmailDialog();
  CloseDialog(owner, 0);
  SetFontResolutionOverride(0);
}

// Both resolutions are run because the label's rectangle and its text are scaled with the dpi, so
// different pixels get painted.
INSTANTIATE_TEST_SUITE_P(AtEachResolution, ModeLabelTest, ::testing::Values(96, 120));

}  // namespace
