// Groups: text conversion; dialog units and base units; style bits as widget properties; fonts;
// labels that grow to show their caption; form rows built in order with their colours.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "form_test_support.h"
#include "forms_list_view.h"
#include "forms_text.h"

namespace {

// The string holds the zero byte too, which std::string carries like any other. The five byte
// values that Windows-1252 leaves without a character each need a counterpart of their own in Qt
// text, or two bytes would read back as one and the loss would show here.
TEST(TextConversion, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int byte = 0; byte < 256; ++byte)
    all.push_back(static_cast<char>(byte));
  EXPECT_EQ(TextFromQt(TextToQt(all)), all);
  // Bytes 0x80 to 0x9F are where Windows-1252 departs from Latin-1, so 0x80 becomes U+20AC and
  // 0x9F becomes U+0178. From 0xA0 up, byte and code point are the same number.
  EXPECT_EQ(TextToQt("\x80\x9F\xA0\xFF"), QString::fromUtf16(u"\u20AC\u0178\u00A0\u00FF"));
  // These five bytes have no character in the code page; each becomes the control character of the
  // same number, which keeps the conversion reversible.
  EXPECT_EQ(TextToQt("\x81\x8D\x8F\x90\x9D"),
            QString::fromUtf16(u"\u0081\u008D\u008F\u0090\u009D"));
}

// One question mark stands for each character that has no byte, so the positions of the others
// stay put. U+0100 is not brought down to a plain A, although it looks like one.
TEST(TextConversion, CharactersWithoutAByteBecomeQuestionMarks) {
  EXPECT_EQ(TextFromQt(QString::fromUtf16(u"a\u0100b\u4E2D")), "a?b?");
}

// The break after the last line is kept as well, so "two\r\n" does not lose its empty final line.
// In captions a single ampersand only marks the access key and is dropped, while a doubled one
// stands for a real ampersand.
TEST(TextConversion, LineBreaksAreCrLfOutsideAndLfInside) {
  EXPECT_EQ(MultiLineToQt("one\r\ntwo\r\n"), QStringLiteral("one\ntwo\n"));
  EXPECT_EQ(MultiLineFromQt(QStringLiteral("one\ntwo")), "one\r\ntwo");
  EXPECT_EQ(LabelDisplayText("PIN && Email"), QStringLiteral("PIN & Email"));
  EXPECT_EQ(LabelDisplayText("&Save"), QStringLiteral("Save"));
}

// Only a CR directly followed by LF is one break. In "a\r\r\nb" the first CR is followed by
// another CR and stays, the second pairs with the LF, and the Qt text is a, CR, LF, b. Folding
// every CR away would lose bytes that a stored text may hold.
TEST(TextConversion, LineBreaksFoldOnlyAsCrLfPairs) {
  struct Row {
    const char* name;
    std::string bytes;
    QString text;
  };
  const std::vector<Row> rows = {
      {"empty", "", QString()},
      {"a lone CR stays", "a\rb", QStringLiteral("a\rb")},
      {"CR at the end stays", "a\r", QStringLiteral("a\r")},
      {"CR CR LF keeps the first CR", "a\r\r\nb", QStringLiteral("a\r\nb")},
      {"a lone LF stays", "a\nb", QStringLiteral("a\nb")},
      {"code page bytes beside breaks", "\x80\r\n\x9F\r\n\xFF",
       QString::fromUtf16(u"\u20AC\n\u0178\n\u00FF")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(MultiLineToQt(row.bytes), row.text);
  }
}

// The limit is counted in the bytes that GetControlText gives back, not in Qt's characters. With a
// limit of 7, "abc" takes 3 and the break 2, which leaves room for "de". A limit of 0 means none
// is set.
TEST(ControlText, AMultiLineEditKeepsToItsLimitInBytesWithCrLf) {
  struct Row {
    const char* name;
    int limit;
    QString typed;
    std::string kept;
  };
  const std::vector<Row> rows = {
      {"no limit", 0, QStringLiteral("abc\ndef"), "abc\r\ndef"},
      {"exactly at the limit", 8, QStringLiteral("abc\ndef"), "abc\r\ndef"},
      {"the break counts two bytes", 7, QStringLiteral("abc\ndef"), "abc\r\nde"},
      {"cut inside the first line", 2, QStringLiteral("abc\ndef"), "ab"},
      {"within twice the limit but over it", 5, QStringLiteral("abcdef"), "abcde"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WindowHandle dialog = NewTestDialog();
    AddControl(dialog, ControlKind::Edit, 11, "", 0, 20, 50, 40, 0x50210004, 0x200);
    SetControlTextLimit(dialog, 11, row.limit);
    // The text is inserted by the program, with no key press or paste involved. Text coming in
    // this way is cut at the limit, whereas a paste that does not fit is refused whole.
    qobject_cast<QPlainTextEdit*>(WidgetOf(GetControl(dialog, 11)))->insertPlainText(row.typed);
    EXPECT_EQ(GetControlText(dialog, 11), row.kept);
    CloseDialog(dialog, 0);
  }
}

// Across, a dialog unit is a quarter of the base width; down, an eighth of the base height. So 200
// by 100 units give 200 * 6 / 4 = 300 and 100 * 13 / 8 = 162.5, rounded to 163.
TEST(DialogUnits, BaseUnitsAreTheOriginalFontsSixByThirteenAt96Dpi) {
  SetFontResolutionOverride(96);
  WindowHandle dialog = NewDialog(nullptr, "TOVRI Units", 0, 0, 200, 100, 0x94C808D4, 0);
  EXPECT_EQ(WidgetOf(dialog)->size(), QSize(300, 163));
  // Corners are converted one by one, each rounded half away from zero.
  struct Row {
    const char* name;
    int x, y, width, height;
    QRect pixels;
  };
  // In the second row the top is 13 * 13 / 8 = 21.125, so 21, and the bottom is 28 * 13 / 8 =
  // 45.5, so 46, a height of 25. Converting the height of 15 by itself would give 24.375, so 24.
  // Sizes must therefore come from the two rounded corners, or neighbouring controls would drift
  // apart by a pixel.
  const std::vector<Row> rows = {
      {"even units", 112, 48, 252, 84, QRect(168, 78, 378, 137)},
      {"odd x rounds up", 15, 13, 50, 15, QRect(23, 21, 75, 25)},
      {"one unit wide", 8, 220, 1, 10, QRect(12, 358, 2, 16)},
      {"origin", 0, 0, 4, 8, QRect(0, 0, 6, 13)},
  };
  int id = 2000;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The captions are empty, so no label widens to show its text and the geometry is purely the
    // converted rectangle.
    AddControl(dialog, ControlKind::Label, ++id, "", row.x, row.y, row.width, row.height, 0, 0);
    EXPECT_EQ(WidgetOf(GetControl(dialog, id))->geometry(), row.pixels);
  }
  CloseDialog(dialog, 0);
  // The override is not tied to the dialog, so it has to be put back to 0 or the tests that follow
  // in this process would run at this resolution.
  SetFontResolutionOverride(0);
}

// The font size is 8 * 120 / 72 = 13.33, so 13 pixels. The dialog measures 200 * 8 / 4 = 400 by
// 200 units' worth of the larger base, 100 * 16 / 8 = 200. The override comes before NewDialog
// because the size is read straight after it.
TEST(DialogUnits, At120DpiTheDialogFontAndItsBaseUnitsGrow) {
  SetFontResolutionOverride(120);
  WindowHandle dialog = NewDialog(nullptr, "TOVRI Units", 0, 0, 200, 100, 0x94C808D4, 0);
  EXPECT_EQ(WidgetOf(dialog)->font().pixelSize(), 13) << "8 pt at 120 dpi, rounded";
  EXPECT_EQ(WidgetOf(dialog)->size(), QSize(400, 200)) << "base units 8 x 16";
  CloseDialog(dialog, 0);
  SetFontResolutionOverride(0);
}

// One row per style combination the forms use; each names the widget properties it must give.
struct StyleRow {
  const char* name;
  ControlKind kind;
  std::uint32_t style, extendedStyle;
  // The check returns void because ASSERT_TRUE leaves its function with a bare return. A failed
  // cast therefore ends only that row's check, before the null pointer is used, and the loop goes
  // on with the next row.
  std::function<void(QWidget*)> check;
};

// A style of 0 asks for the default style of the kind, not for a control with no properties: such
// an edit still has a frame and a tab stop. One kind can give different widget classes, as
// ControlKind::Edit gives a QLineEdit or a QPlainTextEdit depending on its style.
TEST(StyleBits, BecomeWidgetProperties) {
  const std::vector<StyleRow> rows = {
      {"push button default", ControlKind::PushButton, 0, 0,
       [](QWidget* w) {
         auto* b = qobject_cast<QPushButton*>(w);
         ASSERT_TRUE(b);
         EXPECT_FALSE(b->isDefault());
         EXPECT_EQ(b->focusPolicy(), Qt::StrongFocus);
       }},
      {"edit default: tab stop, frame, one line", ControlKind::Edit, 0, 0,
       [](QWidget* w) {
         auto* e = qobject_cast<QLineEdit*>(w);
         ASSERT_TRUE(e);
         EXPECT_TRUE(e->hasFrame());
         EXPECT_FALSE(e->isReadOnly());
         EXPECT_EQ(e->echoMode(), QLineEdit::Normal);
         EXPECT_EQ(e->focusPolicy(), Qt::StrongFocus);
       }},
      {"ES_UPPERCASE", ControlKind::Edit, 0x50010088, 0x200,
       [](QWidget* w) {
         auto* e = qobject_cast<QLineEdit*>(w);
         ASSERT_TRUE(e);
         // The text is set by the program, so capitals are made for more than typed keys. The
         // sharp s must stay as it is: Windows-1252 has no capital for it, and QString::toUpper
         // would turn it into two letters and lengthen the text.
         e->setText(QString::fromUtf16(u"abc\u00e9\u00df"));
         EXPECT_EQ(e->text(), QString::fromUtf16(u"ABC\u00c9\u00df"));
       }},
      {"ES_PASSWORD", ControlKind::Edit, 0x500100A0, 0x200,
       [](QWidget* w) {
         auto* e = qobject_cast<QLineEdit*>(w);
         ASSERT_TRUE(e);
         EXPECT_EQ(e->echoMode(), QLineEdit::Password);
       }},
      {"read-only with automatic scroll", ControlKind::Edit, 0x50010880, 0x200,
       [](QWidget* w) {
         auto* e = qobject_cast<QLineEdit*>(w);
         ASSERT_TRUE(e);
         EXPECT_TRUE(e->isReadOnly());
       }},
      {"list: multi-line, read-only, no wrap, scroll bar, no tab stop", ControlKind::Edit,
       0x50200884, 0x00020001,
       [](QWidget* w) {
         auto* e = qobject_cast<FormListView*>(w);
         ASSERT_TRUE(e) << "the list lays out only the lines in sight";
         EXPECT_TRUE(e->isReadOnly());
         EXPECT_EQ(e->lineWrapMode(), QPlainTextEdit::NoWrap);
         EXPECT_EQ(e->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
         EXPECT_EQ(e->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
         // With ClickFocus the Tab key passes the list by, yet a click can still give it the
         // focus.
         EXPECT_EQ(e->focusPolicy(), Qt::ClickFocus);
         EXPECT_NE(e->frameShape(), QFrame::NoFrame);
       }},
      {"body: multi-line, wraps, tab stop", ControlKind::Edit, 0x50210004, 0x200,
       [](QWidget* w) {
         auto* e = qobject_cast<QPlainTextEdit*>(w);
         ASSERT_TRUE(e);
         EXPECT_FALSE(e->isReadOnly());
         EXPECT_EQ(e->lineWrapMode(), QPlainTextEdit::WidgetWidth);
         // Unless this is set, a QPlainTextEdit takes Tab as a character of its text and the
         // keyboard cannot leave the box with it.
         EXPECT_TRUE(e->tabChangesFocus());
         EXPECT_EQ(e->focusPolicy(), Qt::StrongFocus);
       }},
      {"label SS_CENTER", ControlKind::Label, 0x50000001, 0,
       [](QWidget* w) {
         auto* l = qobject_cast<QLabel*>(w);
         ASSERT_TRUE(l);
         // The alignment is a set of flags that may hold a vertical one too, so the horizontal bit
         // is tested alone and not compared with the whole value.
         EXPECT_TRUE(l->alignment() & Qt::AlignHCenter);
         EXPECT_EQ(l->focusPolicy(), Qt::NoFocus);
         EXPECT_EQ(l->frameShape(), QFrame::NoFrame);
       }},
      {"label default: left", ControlKind::Label, 0, 0,
       [](QWidget* w) {
         auto* l = qobject_cast<QLabel*>(w);
         ASSERT_TRUE(l);
         EXPECT_TRUE(l->alignment() & Qt::AlignLeft);
       }},
      {"image SS_SUNKEN with static edge", ControlKind::Image, 0x5000100E, 0x00020000,
       [](QWidget* w) {
         auto* l = qobject_cast<QLabel*>(w);
         ASSERT_TRUE(l);
         EXPECT_EQ(l->frameShadow(), QFrame::Sunken);
         EXPECT_EQ(l->lineWidth(), 2);
         EXPECT_FALSE(l->pixmap().isNull());
         // The picture keeps its own size of 320 by 200 pixels although the control is only 50 by
         // 14 units, so the pixmap is not scaled to the control.
         EXPECT_EQ(l->pixmap().size(), QSize(320, 200));
       }},
      {"group frame", ControlKind::GroupFrame, 0, 0,
       [](QWidget* w) {
         auto* g = qobject_cast<QGroupBox*>(w);
         ASSERT_TRUE(g);
         EXPECT_EQ(g->focusPolicy(), Qt::NoFocus);
       }},
      {"option button", ControlKind::OptionButton, 0x50030D09, 0,
       [](QWidget* w) {
         auto* r = qobject_cast<QRadioButton*>(w);
         ASSERT_TRUE(r);
         // The button must belong to a QButtonGroup, since it is the group, not the shared parent
         // dialog, that decides which buttons exclude each other.
         EXPECT_TRUE(r->group());
       }},
  };
  WindowHandle dialog = NewTestDialog();
  int id = 3000;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // An image control takes the number of its picture as its caption, so only that kind gets
    // "119" here.
    const std::string caption = row.kind == ControlKind::Image ? "119" : "";
    // Unlike the assertions inside a check, a failure here ends the whole test, because the next
    // line needs the control to exist. The controls pile up at one spot in a single dialog, which
    // is harmless as each has an id of its own.
    ASSERT_TRUE(
        AddControl(dialog, row.kind, ++id, caption, 0, 0, 50, 14, row.style, row.extendedStyle));
    row.check(WidgetOf(GetControl(dialog, id)));
  }
  CloseDialog(dialog, 0);
}

// The order of creation forms the groups. Button 1 starts one, button 2 has no group bit and joins
// it, and button 3 carries the bit and starts another. Checking 3 thus leaves 1 alone, while
// checking 2 clears 1.
TEST(StyleBits, WsGroupStartsANewExclusiveGroupOfOptionButtons) {
  WindowHandle dialog = NewTestDialog();
  AddControl(dialog, ControlKind::OptionButton, 1, "&Yes", 0, 0, 40, 10, 0x50030D09, 0);
  AddControl(dialog, ControlKind::OptionButton, 2, "&No", 0, 10, 40, 10, 0, 0);
  AddControl(dialog, ControlKind::OptionButton, 3, "Other", 0, 20, 40, 10, 0x50030009, 0);
  SetOptionState(dialog, 1, 1);
  SetOptionState(dialog, 3, 1);
  EXPECT_EQ(GetOptionState(dialog, 1), 1) << "a second group leaves the first alone";
  SetOptionState(dialog, 2, 1);
  EXPECT_EQ(GetOptionState(dialog, 1), 0);
  EXPECT_EQ(GetOptionState(dialog, 2), 1);
  // An exclusive QButtonGroup ignores a plain setChecked(false) on its checked button, so
  // SetOptionState has to do more than pass the call on. Afterwards the first group has no button
  // checked at all, and the second is untouched.
  SetOptionState(dialog, 2, 0);
  EXPECT_EQ(GetOptionState(dialog, 2), 0) << "the checked one can be cleared";
  EXPECT_EQ(GetOptionState(dialog, 3), 1);
  CloseDialog(dialog, 0);
}

TEST(ControlText, EditsKeepEveryByteAndLabelsShowOneAmpersand) {
  WindowHandle dialog = NewTestDialog();
  AddControl(dialog, ControlKind::Edit, 10, "", 0, 0, 50, 14, 0, 0);
  AddControl(dialog, ControlKind::Edit, 11, "", 0, 20, 50, 40, 0x50210004, 0x200);
  AddControl(dialog, ControlKind::GroupFrame, 12, "PIN && Email", 0, 60, 50, 14, 0, 0);
  AddControl(dialog, ControlKind::Label, 13, "A && B", 0, 80, 50, 10, 0, 0);
  // The bytes are picked for the places where text may get lost: an accented letter, the euro
  // sign, two bytes without a character, and the no-break space 0xA0.
  const std::string bytes = "Caf\xE9 \x80 \x81\xA0 \x9D";
  SetControlText(dialog, 10, bytes);
  EXPECT_EQ(GetControlText(dialog, 10), bytes);
  SetControlText(dialog, 11, "line one\r\nline two " + bytes + "\r\n");
  // QPlainTextEdit::toPlainText turns each no-break space into an ordinary one, hence the
  // replacement in the expected text. GetControlText must still give 0xA0 back, as checked next,
  // so it cannot rest on toPlainText alone.
  EXPECT_EQ(qobject_cast<QPlainTextEdit*>(WidgetOf(GetControl(dialog, 11)))->toPlainText(),
            QStringLiteral("line one\nline two ") + TextToQt(bytes).replace(QChar(0xA0), u' ') +
                QStringLiteral("\n"));
  EXPECT_EQ(GetControlText(dialog, 11), "line one\r\nline two " + bytes + "\r\n");
  EXPECT_EQ(qobject_cast<QLabel*>(WidgetOf(GetControl(dialog, 13)))->text(),
            QStringLiteral("A & B"));
  // The label shows one ampersand but reads back with both, so the caption as given has to be kept
  // apart from the text on display.
  EXPECT_EQ(GetControlText(dialog, 13), "A && B");
  EXPECT_EQ(GetControlText(dialog, 999), "") << "a missing control reads as empty";
  // Writing to an id that no control has must simply pass, as reading from one does.
  SetControlText(dialog, 999, "ignored");
  SetControlTextLimit(dialog, 10, 4);
  // The box is emptied first so that all four places are free; of the seven letters then inserted,
  // the first four stay.
  SetControlText(dialog, 10, "");
  qobject_cast<QLineEdit*>(WidgetOf(GetControl(dialog, 10)))->insert(QStringLiteral("ABCDEFG"));
  EXPECT_EQ(GetControlText(dialog, 10), "ABCD");
  CloseDialog(dialog, 0);
}

// The lowest byte of the colour number is red and the highest of the three is blue, so 0x0000FF is
// red and 0xFF0000 is blue. Labels and frames take their colours in the palette roles WindowText
// and Window, edit boxes in Text and Base.
TEST(ControlColors, ColorrefIsBlueGreenRedAndMinusOneIsTheStandardColour) {
  WindowHandle dialog = NewTestDialog();
  AddControl(dialog, ControlKind::Label, 20, "red", 0, 0, 50, 10, 0x50000001, 0);
  SetControlColor(dialog, 20, 0x0000FF, -1);
  AddControl(dialog, ControlKind::Edit, 21, "", 0, 20, 50, 40, 0x50200884, 0x00020001);
  SetControlColor(dialog, 21, 0x000000, 0xF5F5F5);
  AddControl(dialog, ControlKind::GroupFrame, 22, "", 0, 60, 50, 30, 0, 0);
  SetControlColor(dialog, 22, 0xFFFFFF, 0xFF0000);
  QWidget* label = WidgetOf(GetControl(dialog, 20));
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_EQ(label->palette().color(QPalette::Window),
            QApplication::palette(label).color(QPalette::Window));
  EXPECT_TRUE(label->autoFillBackground()) << "a label paints its own rectangle";
  QWidget* list = WidgetOf(GetControl(dialog, 21));
  EXPECT_EQ(list->palette().color(QPalette::Base), QColor(245, 245, 245));
  EXPECT_EQ(list->palette().color(QPalette::Text), QColor(0, 0, 0));
  QWidget* frame = WidgetOf(GetControl(dialog, 22));
  EXPECT_EQ(frame->palette().color(QPalette::Window), QColor(0, 0, 255));
  EXPECT_EQ(frame->palette().color(QPalette::WindowText), QColor(255, 255, 255));
  EXPECT_TRUE(frame->autoFillBackground());
  AddControl(dialog, ControlKind::GroupFrame, 23, "", 0, 60, 50, 30, 0, 0);
  EXPECT_FALSE(WidgetOf(GetControl(dialog, 23))->autoFillBackground()) << "no colour, no fill";
  // Giving -1 after a colour was set must bring the standard one back, not leave the old colour in
  // place.
  SetControlColor(dialog, 20, -1, -1);
  EXPECT_EQ(label->palette().color(QPalette::WindowText),
            QApplication::palette(label).color(QPalette::WindowText));
  CloseDialog(dialog, 0);
}

TEST(FormRows, ControlsComeInRowOrderAndOnlyRowsWithColoursGetThem) {
  // Ids out of numeric order, so that the tab order can only come from the rows.
  const FormRow rows[] = {
      {ControlKind::Edit, 53, "", 0, 0, 50, 13, 0, 0},
      {ControlKind::Label, 51, "blue text", 0, 20, 50, 10, 0x50000001, 0, 0xFF0000},
      {ControlKind::Edit, 52, "", 0, 40, 50, 13, 0, 0, 0x000000, 0xF5F5F5},
      {ControlKind::GroupFrame, 50, "", 0, 60, 80, 30, 0, 0, kStandardControlColor, 0xFFFFFF},
      {ControlKind::Label, 54, "plain", 0, 100, 50, 10, 0, 0},
      {ControlKind::GroupFrame, 55, "", 0, 110, 80, 30, 0, 0},
      {ControlKind::Edit, 49, "", 0, 150, 50, 13, 0, 0},
  };
  WindowHandle dialog = NewTestDialog();
  AddFormRows(dialog, rows);

  std::vector<int> focusChain;
  QWidget* first = WidgetOf(GetControl(dialog, rows[0].id));
  ASSERT_TRUE(first);
  QWidget* widget = first;
  // The focus chain is a ring, so the walk ends on coming back to its start. It also passes
  // widgets that cannot take the focus, which is why labels and frames are in the expected list.
  // The test on window->widget skips the dialog and widgets that are only a part of a control, so
  // that each control is listed once.
  do {
    if (FormWindow* window = WindowOfWidget(widget);
        window && !window->isDialog && window->widget == widget)
      focusChain.push_back(window->id);
    widget = widget->nextInFocusChain();
  } while (widget && widget != first);
  EXPECT_EQ(focusChain, (std::vector<int>{53, 51, 52, 50, 54, 55, 49}));

  struct Expected {
    int id;
    QPalette::ColorRole role;
    QColor color;  // invalid: the standard colour of the role
  };
  // An empty pair of braces makes an invalid QColor and stands for the standard colour. Control 50
  // has a row for each of its roles because only its background was given, and its text colour
  // must not change along with it.
  for (const Expected& row : std::vector<Expected>{{51, QPalette::WindowText, QColor(0, 0, 255)},
                                                   {51, QPalette::Window, {}},
                                                   {52, QPalette::Text, QColor(0, 0, 0)},
                                                   {52, QPalette::Base, QColor(245, 245, 245)},
                                                   {50, QPalette::Window, QColor(255, 255, 255)},
                                                   {50, QPalette::WindowText, {}},
                                                   {53, QPalette::Text, {}},
                                                   {53, QPalette::Base, {}},
                                                   {54, QPalette::WindowText, {}},
                                                   {55, QPalette::Window, {}}}) {
    SCOPED_TRACE("control " + std::to_string(row.id) + " role " + std::to_string(row.role));
    QWidget* control = WidgetOf(GetControl(dialog, row.id));
    ASSERT_TRUE(control);
    // The standard colour is asked for per control, because QApplication::palette may answer
    // differently for different widget classes.
    const QColor standard = QApplication::palette(control).color(row.role);
    EXPECT_EQ(control->palette().color(row.role), row.color.isValid() ? row.color : standard);
  }
  EXPECT_TRUE(WidgetOf(GetControl(dialog, 50))->autoFillBackground()) << "a frame with colour";
  EXPECT_FALSE(WidgetOf(GetControl(dialog, 55))->autoFillBackground()) << "no colour, no fill";
  CloseDialog(dialog, 0);
}

// The height asked for and the size drawn are two numbers. For 10 points at 120 dpi the exact
// value is 10 * 120 / 72 = 16.67: the height is cut to -16, while the font is drawn at 17. For 5
// points at 96 dpi the height is -6, but drawing stops at 11, the size of 8 points.
TEST(Fonts, HeightIsPointsTimesResolutionOver72TruncatedAndNegative) {
  // `delivered` is the pixel size drawn, rounded as the dialog font's own size is, so that 8 points
  // draw as the dialog font does; below 8 points the face gives its smallest size.
  struct Row {
    int points, dotsPerInch, height, delivered;
  };
  for (const Row& row : std::vector<Row>{{5, 96, -6, 11},
                                         {8, 96, -10, 11},
                                         {10, 96, -13, 13},
                                         {12, 96, -16, 16},
                                         {10, 120, -16, 17},
                                         {8, 120, -13, 13},
                                         {5, 120, -8, 13},
                                         {12, 120, -20, 20}}) {
    SCOPED_TRACE(std::to_string(row.points) + " pt at " + std::to_string(row.dotsPerInch));
    EXPECT_EQ(FontHeightForPoints(row.points, row.dotsPerInch), row.height);
    // FontHeightForPoints is handed the resolution, but MakeFont is not, so the override must be
    // in force before the font is made.
    SetFontResolutionOverride(row.dotsPerInch);
    FontHandle font = MakeFont("MS Sans Serif", row.points, 400);
    EXPECT_EQ(FontPixelHeight(font), row.height);
    EXPECT_EQ(FontOf(font)->pixelSize(), row.delivered);
    DeleteFont(font);
  }
  SetFontResolutionOverride(0);
}

TEST(Fonts, SmallCourierDrawsEightPixelColumnsSoListsLineUpUnderTheirHeadings) {
  SetFontResolutionOverride(96);
  FontHandle font = MakeFont("Courier", 5, 400);
  EXPECT_EQ(FontPixelHeight(font), -6);
  EXPECT_EQ(FontOf(font)->pixelSize(), 13);
  const QFontMetricsF metrics(*FontOf(font));
  // Whole pixels a character, as the bitmap face drew them: no fraction adds up along a line.
  EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QString(79, QLatin1Char('M'))), 79 * 8);
  DeleteFont(font);
  SetFontResolutionOverride(0);
}

TEST(Labels, AOneLineLabelGrowsSoItsWholeCaptionShows) {
  SetFontResolutionOverride(96);
  WindowHandle dialog = NewDialog(nullptr, "TOVRI Labels", 0, 0, 200, 100, 0x94C808D4, 0);
  struct Row {
    const char* name;
    std::uint32_t style;
    int x, width;
  };
  int id = 3000;
  for (const Row& row : std::vector<Row>{{"left-aligned grows right", 0, 20, 30},
                                         {"centred grows both ways", 0x50000001, 80, 30}}) {
    SCOPED_TRACE(row.name);
    AddControl(dialog, ControlKind::Label, ++id, "Application Name", row.x, 10, row.width, 10,
               row.style, 0);
    const QWidget* label = WidgetOf(GetControl(dialog, id));
    // This is the place the label would have without growing: x of 20 units is 30 pixels and a
    // width of 30 units is 45. The checks below measure the growth against it.
    const QRect before(row.x * 6 / 4, 15, row.width * 6 / 4, 15);
    EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance("Application Name"));
    if (row.style == 0) {
      EXPECT_EQ(label->x(), before.x());
    } else {
      EXPECT_LT(label->x(), before.x());
      // The centre may move by one pixel, since an odd number of added pixels cannot be shared
      // evenly between the two sides.
      EXPECT_NEAR(label->geometry().center().x(), before.center().x(), 1);
    }
    // The width has to be worked out again whenever the caption changes, not only when the label
    // is made.
    SetControlText(dialog, id, "A much longer caption than before");
    EXPECT_GE(label->width(),
              QFontMetrics(label->font()).horizontalAdvance("A much longer caption than before"));
  }
  // A single word is clipped, not grown: a label one unit wide keeps its text out of sight.
  AddControl(dialog, ControlKind::Label, ++id, "3", 8, 60, 1, 10, 0, 0);
  // The corners at 8 and 9 units fall on 12 and 13.5 pixels, the latter rounded to 14, which
  // leaves a width of 2.
  EXPECT_EQ(WidgetOf(GetControl(dialog, id))->width(), 2);
  SetControlText(dialog, id, "Hidden");
  EXPECT_EQ(WidgetOf(GetControl(dialog, id))->width(), 2);
  // A label two lines high wraps as the form means it to, and keeps its width.
  AddControl(dialog, ControlKind::Label, ++id, "Application Name", 20, 40, 30, 20, 0, 0);
  // From 20 to 50 units is 30 to 75 pixels, so 45 is the unchanged width. The caption is the same
  // one that made the labels above grow; only the greater height makes the difference.
  EXPECT_EQ(WidgetOf(GetControl(dialog, id))->width(), 45);
  CloseDialog(dialog, 0);
  SetFontResolutionOverride(0);
}

TEST(Fonts, FacesStandInAndAreCountedUntilDeleted) {
  // The count is compared with what it was at the start, so fonts still alive from elsewhere do
  // not upset the test.
  const int before = LiveFontCount();
  FontHandle bold = MakeFont("MS Sans Serif", 8, 700);
  FontHandle list = MakeFont("Courier", 5, 400);
  EXPECT_EQ(LiveFontCount(), before + 2);
  // QFontInfo tells which font is really used, not which was asked for, so this needs the
  // Liberation fonts to be present on the machine.
  EXPECT_EQ(QFontInfo(*FontOf(bold)).family(), QStringLiteral("Liberation Sans"));
  EXPECT_TRUE(QFontInfo(*FontOf(bold)).bold());
  EXPECT_EQ(QFontInfo(*FontOf(list)).family(), QStringLiteral("Liberation Mono"));
  EXPECT_TRUE(QFontInfo(*FontOf(list)).fixedPitch());
  WindowHandle dialog = NewTestDialog();
  AddControl(dialog, ControlKind::GroupFrame, 30, "Bold", 0, 0, 50, 30, 0, 0);
  // As in Windows, the font handle travels in the message's first parameter as an integer.
  SendControlMessage(dialog, 30, WM_SETFONT, reinterpret_cast<std::uintptr_t>(bold), 0);
  EXPECT_TRUE(WidgetOf(GetControl(dialog, 30))->font().bold());
  DeleteFont(bold);
  DeleteFont(list);
  EXPECT_EQ(LiveFontCount(), before);
  EXPECT_TRUE(WidgetOf(GetControl(dialog, 30))->font().bold()) << "the control keeps its copy";
  CloseDialog(dialog, 0);
}

}  // namespace

namespace {

// Whether a pixel can be told from the face (antialiasing may leave a step of one).
bool Visible(const QColor& pixel, const QColor& face) {
  // A difference of 2 in all three channels still counts as unseen, while 3 in a single channel is
  // enough to be seen.
  return std::abs(pixel.red() - face.red()) > 2 || std::abs(pixel.green() - face.green()) > 2 ||
         std::abs(pixel.blue() - face.blue()) > 2;
}

// Light grey on the standard face was the original's face colour: a label written so is never
// seen, however narrow or wide; another colour on the same label shows.
TEST(Labels, TextInTheClassicFaceGreyIsNeverSeen) {
  struct Row {
    const char* name;
    std::int32_t textColor;
    int width;
    bool seen;
  };
  WindowHandle dialog = NewTestDialog();
  int id = 4000;
  // The last row guards the test itself: if the pixel count could not find text at all, the first
  // two rows would pass for nothing.
  for (const Row& row : std::vector<Row>{{"one unit wide", 0xC0C0C0, 1, false},
                                         {"wide", 0xC0C0C0, 40, false},
                                         {"another grey", 0x808080, 40, true}}) {
    SCOPED_TRACE(row.name);
    AddControl(dialog, ControlKind::Label, ++id, "3", 8, 20, row.width, 10, 0, 0);
    SetControlColor(dialog, id, row.textColor, kStandardControlColor);
    QWidget* label = WidgetOf(GetControl(dialog, id));
    // Grabbing draws only this label, so the ones made earlier at the same place do not show in
    // the image.
    const QImage image = label->grab().toImage();
    // The comparison is with the dialog's face, not the label's own background, so a label whose
    // rectangle stood out from the dialog would count as seen too.
    const QColor face = WidgetOf(dialog)->palette().color(QPalette::Window);
    int shown = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        shown += Visible(image.pixelColor(x, y), face);
    EXPECT_EQ(shown > 0, row.seen);
  }
  CloseDialog(dialog, 0);
}

// The original's bitmap face drew MakeFont's 8 points and the dialog font's 8 points alike.
TEST(Fonts, EightPointsFromMakeFontDrawAsTheDialogFont) {
  // At 96 dpi 8 points are 10.67 pixels and at 120 dpi 13.33, so one resolution rounds up and the
  // other down. Cutting instead of rounding would go wrong only at the first.
  for (int dotsPerInch : {96, 120}) {
    SCOPED_TRACE(dotsPerInch);
    SetFontResolutionOverride(dotsPerInch);
    WindowHandle dialog = NewTestDialog();
    for (int weight : {400, 700}) {
      FontHandle font = MakeFont("MS Sans Serif", 8, weight);
      EXPECT_EQ(FontOf(font)->pixelSize(), WidgetOf(dialog)->font().pixelSize());
      DeleteFont(font);
    }
    CloseDialog(dialog, 0);
  }
  SetFontResolutionOverride(0);
}

// A multi-line box one line high, as the compose dialog's Send To box, shows its line whole,
// descenders included.
TEST(StyleBits, AOneLineHighMultiLineBoxShowsItsWholeLine) {
  // At 96 dpi the box runs from 34 to 55 pixels, only 21 high. Qt's usual document margin of 4
  // pixels above and below would leave 13 for the line, before the frame takes its share.
  for (int dotsPerInch : {96, 120}) {
    SCOPED_TRACE(dotsPerInch);
    SetFontResolutionOverride(dotsPerInch);
    WindowHandle dialog = NewDialog(nullptr, "TOVRI Lines", 0, 0, 300, 60, 0x94C808D4, 0);
    AddControl(dialog, ControlKind::Edit, 1079, "", 16, 21, 284, 13, 0x50200004, 0x200);
    SetControlText(dialog, 1079, "Vendors will be emailed separately");
    auto* edit = qobject_cast<QPlainTextEdit*>(WidgetOf(GetControl(dialog, 1079)));
    ASSERT_TRUE(edit);
    const QFontMetrics metrics(edit->font());
    const int margin = static_cast<int>(edit->document()->documentMargin());
    // The viewport is measured and not the whole widget, because the frame lies outside it. The
    // font height covers ascent and descent, so tails below the baseline are counted.
    EXPECT_LE(2 * margin + metrics.height(), edit->viewport()->height());
    CloseDialog(dialog, 0);
  }
  SetFontResolutionOverride(0);
}

}  // namespace
