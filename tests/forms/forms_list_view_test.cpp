// Groups: the list box's text contract against the read-only QPlainTextEdit it stands in for;
// keyboard scrolling against the same edit; selection and copy by keys, mouse and menu; only the
// lines in sight laid out; the same pixels as the edit; what a screen reader reads.
//
// The edit each case compares with is made by the engine itself, from the list's style without
// ES_AUTOHSCROLL (a read-only multi-line box that wraps is still a QPlainTextEdit), then told not
// to wrap: so it is the list exactly as it was built before.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QClipboard>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include "form_test_support.h"
#include "forms_list_view.h"

namespace {

constexpr int kList = 1;
constexpr int kEdit = 2;
constexpr std::uint32_t kListStyle = 0x50200884;  // read-only, multi-line, no wrap, scroll bar
// Clearing ES_AUTOHSCROLL, bit 0x80, turns 0x50200884 into 0x50200804. That one bit decides which
// widget class the engine builds, so every other style bit must stay equal or the comparisons
// would measure a difference in style.
constexpr std::uint32_t kEditStyle = kListStyle & ~ES_AUTOHSCROLL;

std::string Lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += "Line " + std::to_string(i) + std::string(70, 'x') + "\r\n";
  return text;
}

// Builds the list and the edit in one dialog with the same rectangle, colours and font, so that a
// difference between them comes from the widgets themselves. The two overlap on the form, which
// does no harm: tests send input to one widget directly and grab each widget on its own.
class ListViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog_ = NewDialog(nullptr, "TOVRI List", 70, 70, 475, 237, 0x94C808D4, 0);
    font_ = MakeFont("Courier", 5, 400);
    for (int id : {kList, kEdit}) {
      AddControl(dialog_, ControlKind::Edit, id, "", 20, 118, 434, 78,
                 id == kList ? kListStyle : kEditStyle, 0x00020001);
      SetControlColor(dialog_, id, 0x000000, 0xF5F5F5);
      SetControlFont(dialog_, id, font_);
    }
    // The casts give null when the engine chose another widget class for the style. The assertions
    // below then stop the test before a null pointer is used.
    view_ = qobject_cast<FormListView*>(WidgetOf(GetControl(dialog_, kList)));
    edit_ = qobject_cast<QPlainTextEdit*>(WidgetOf(GetControl(dialog_, kEdit)));
    ASSERT_TRUE(view_) << "the list is a view of its lines";
    ASSERT_TRUE(edit_);
    // Wrapping has to be off, since the edit's scroll bar counts wrapped rows as lines and the
    // 76-character lines could then give it a longer range than the list has.
    edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    WidgetOf(dialog_)->show();
    ASSERT_TRUE(WaitUntil([this] { return WidgetOf(dialog_)->isVisible(); }));
  }
  // Runs even when an assertion in SetUp failed. The dialog is closed before the font is deleted,
  // because its controls were given that font.
  void TearDown() override {
    CloseDialog(dialog_, 0);
    DeleteFont(font_);
  }
  // Handling the pending events lets both widgets finish any layout and scroll bar changes they
  // have posted, so that a test compares settled values.
  void SetBoth(const std::string& text) {
    SetControlText(dialog_, kList, text);
    SetControlText(dialog_, kEdit, text);
    QApplication::processEvents();
  }
  WindowHandle dialog_ = nullptr;
  FontHandle font_ = nullptr;
  // Both pointers belong to controls of dialog_ and are valid only while it is open; the fixture
  // never deletes them.
  FormListView* view_ = nullptr;
  QPlainTextEdit* edit_ = nullptr;
};

// ---- Text contract
// -------------------------------------------------------------------------------

struct TextCase {
  const char* name;
  std::string text;
  // Counted in bytes, with a break as two; the rows with 0 expect their text uncut.
  int limit;
  std::string expected;
};

// Includes the zero byte, which is why the string is built by push_back and not from a literal.
// The counter is an int because an unsigned char could never reach 256 and the loop would not end.
std::string EveryByte() {
  std::string all;
  for (int byte = 0; byte < 256; ++byte)
    all.push_back(static_cast<char>(byte));
  return all;
}

// In byte order LF is 0x0A and CR is 0x0D with two other bytes between them, so they never form a
// pair and each becomes a CR LF of its own. The 256 bytes therefore come back as 258.
std::string EveryByteAsKept() {
  std::string kept;
  for (int byte = 0; byte < 256; ++byte) {
    if (byte == '\n')
      kept += "\r\n";  // the lone CR before it is already a break of its own
    else if (byte == '\r')
      kept += "\r\n";
    else
      kept.push_back(static_cast<char>(byte));
  }
  return kept;
}

TEST_F(ListViewTest, TextComesBackAsTheEditGaveIt) {
  const std::vector<TextCase> cases = {
      {"empty", "", 0, ""},
      {"one line", "Alpha", 0, "Alpha"},
      {"CR LF lines", "one\r\ntwo\r\n", 0, "one\r\ntwo\r\n"},
      {"last line without its end", "one\r\ntwo", 0, "one\r\ntwo"},
      {"lone LF and lone CR become CR LF", "a\nb\rc", 0, "a\r\nb\r\nc"},
      {"CR CR LF is one break", "a\r\r\nb", 0, "a\r\nb"},
      {"CR CR CR LF is two", "a\r\r\r\nb", 0, "a\r\n\r\nb"},
      {"LF CR is two", "a\n\rb", 0, "a\r\n\r\nb"},
      {"CR at the very end", "a\r", 0, "a\r\n"},
      {"only breaks", "\r\n\r\n\n", 0, "\r\n\r\n\r\n"},
      {"Windows-1252 above 0x7F", "\x80\x81\x8D\x9F\xA0\xE9\xFF", 0,
       "\x80\x81\x8D\x9F\xA0\xE9\xFF"},
      {"every byte", EveryByte(), 0, EveryByteAsKept()},
      {"exactly at the limit", "ab\r\ncd", 6, "ab\r\ncd"},
      {"cut at the limit", "ab\r\ncdef", 6, "ab\r\ncd"},
      {"a break is not split", "ab\r\ncd", 3, "ab"},
      {"a break fits whole", "ab\r\ncd", 4, "ab\r\n"},
      {"a lone LF counts as CR LF", "ab\ncd", 4, "ab\r\n"},
      {"Windows-1252 at the limit", "\xE9\xE8\xE7", 2, "\xE9\xE8"},
  };
  // Worked limits: "ab\r\ncdef" at 6 keeps 2 + 2 + 2 bytes, which is "ab\r\ncd". At 3, one byte is
  // left after "ab", too few for a break, so the whole break is dropped. "ab\ncd" at 4 ends after
  // the break, since the LF already counts as the two bytes it becomes.
  for (const TextCase& row : cases) {
    SCOPED_TRACE(row.name);
    // The limits go in before the text, so that each row's text is set under its own limit and not
    // under that of the row before.
    SetControlTextLimit(dialog_, kList, row.limit);
    SetControlTextLimit(dialog_, kEdit, row.limit);
    SetBoth(row.text);
    EXPECT_EQ(GetControlText(dialog_, kList), row.expected);
    EXPECT_EQ(GetControlText(dialog_, kList), GetControlText(dialog_, kEdit));
    // Equal bytes could still be divided differently. Both sides count one line more than there
    // are breaks, so an empty text has one line.
    EXPECT_EQ(view_->Text().LineCount(), edit_->document()->blockCount());
  }
}

// ---- The text held packed ----------------------------------------------------------------------

// Lines as the Applications list has them: four columns, each filled up with spaces.
std::string ColumnLines(int count) {
  const auto column = [](std::string value, std::size_t width) {
    value.resize(width, ' ');
    return value;
  };
  std::string text;
  for (int i = 0; i < count; ++i) {
    // 7919 shares no factor with 100000, so at that count each number appears once, in a scattered
    // order. The product stays inside an int up to about 271000 lines; a larger count would need a
    // wider type.
    const std::string number = std::to_string((i * 7919) % count);
    text += column("App " + number, 25) + "  " + column("CODE-" + number, 20) + "  " +
            column(i % 2 ? "Yes" : "No", 3) + "  " +
            column("vendor" + number + "@example.com", 25) + "\r\n";
  }
  return text;
}

// The list holds a long text packed, and every line read from it, in an order that jumps from
// block to block and back, is the line of the text as it was set.
TEST_F(ListViewTest, ALongListIsHeldPackedAndEachLineReadsAsItWasSet) {
  const int count = 100000;
  const std::string text = ColumnLines(count);
  SetControlText(dialog_, kList, text);
  // The text is 100000 * 81 = 8,100,000 bytes, so the list may hold fewer than 2,700,000.
  EXPECT_LT(view_->Text().HeldBytes(), text.size() / 3) << "the list holds its text unpacked";
  std::vector<std::string> lines;
  // Splits the text without help from the list. The condition is <= so that the empty line after
  // the last break is taken too: there the search finds nothing, the end becomes the text's size,
  // and adding 2 then ends the loop.
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find("\r\n", at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(GetControlLineCount(dialog_, kList), count + 1);
  ASSERT_EQ(lines.size(), std::size_t(count) + 1);
  // Starts with jumps between the two ends and the middle, so that an unpacked block kept from one
  // read is of no use to the next and must not be mistaken for it.
  std::vector<int> order = {0, count, count - 1, 1, count / 2, 0, count};
  for (int i = 0; i < count; i += 997)
    order.push_back((i * 7919) % count);
  for (int line = count; line >= 0; line -= 331)
    order.push_back(line);
  for (int line = 0; line <= count; ++line)
    order.push_back(line);
  // An assertion rather than an expectation, since one wrong block could otherwise report
  // thousands of lines.
  for (int line : order)
    ASSERT_EQ(GetControlLine(dialog_, kList, line), lines[std::size_t(line)]) << "line " << line;
  EXPECT_EQ(GetControlLine(dialog_, kList, count + 1), "");
  // Comes after all the single reads, so it also shows that reading lines left the held text
  // unchanged.
  EXPECT_EQ(GetControlText(dialog_, kList), text);
}

// ---- Replacing lines ---------------------------------------------------------------------------

// The byte where a line of a CR LF text starts, or the text's end past its last line.
std::size_t StartOfLine(const std::string& text, int line) {
  std::size_t at = 0;
  for (int i = 0; i < line; ++i) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos)
      return text.size();
    at = end + 2;
  }
  return at;
}

struct ReplaceCase {
  const char* name;
  std::string text;
  // The replaced range is first up to but not including first + count. A count of 0 inserts before
  // first, and empty new lines delete the range.
  int first, count;
  std::string lines;
  int limit = 0;
  bool onlyItsBlocks = true;  // whether the replace may cut only the blocks it touches
};

// The list after a replace holds and shows what the edit shows for the whole changed text set
// into it: the same bytes and lines, from the top, nothing selected. The texts of several
// thousand lines span several blocks, so that replaces within one, across two and past the last
// are all met.
TEST_F(ListViewTest, ReplacedLinesGiveWhatTheWholeChangedTextGives) {
  const std::string many = Lines(3000);
  const std::string line = "Inserted line" + std::string(60, '-') + "\r\n";
  // 2000 lines of 75 bytes make 150,000 bytes, more than two runs of 64 * 1024, so the inserted
  // lines alone cannot fit into one block of that size.
  std::string manyLines;
  for (int i = 0; i < 2000; ++i)
    manyLines += line;
  const std::vector<ReplaceCase> cases = {
      {"one line in the middle, same length", many, 1500, 1, line},
      {"a line inserted in the middle", many, 1500, 0, line},
      {"a line deleted in the middle", many, 1500, 1, ""},
      {"the first line", many, 0, 1, line},
      {"a line inserted before the first", many, 0, 0, line},
      {"the last line with a break", many, 2999, 1, line},
      {"a line added after the last break", many, 3000, 0, line},
      {"lines across a block's end deleted", many, 700, 1000, ""},
      {"many lines inserted", many, 10, 0, manyLines},
      {"every line with a break deleted", many, 0, 3000, ""},
      {"a longer line becomes the longest", many, 2000, 1, std::string(200, 'L') + "\r\n"},
      {"the longest line deleted", Lines(1000) + std::string(100, 'M') + "\r\n" + Lines(10), 1000,
       1, ""},
      {"breaks of every kind in the new lines", many, 5, 2, "a\nb\rc\r\r\nd\r\n"},
      {"a small text", "a\r\nb\r\nc", 1, 1, "B\r\n"},
      {"an empty text", "", 0, 0, "x\r\n", 0},
      {"the last line, which has no break", "a\r\nb\r\nc", 2, 1, "C\r\n", 0, false},
      {"new lines without a last break", many, 100, 1, "no break", 0, false},
      {"new lines ending with a lone CR", "a\r\n\r\nb", 1, 0, "c\r", 0, false},
      {"past the limit", "ab\r\ncd\r\nef", 1, 1, "long line\r\n", 12, false},
      {"within the limit", "ab\r\ncd\r\nef", 1, 1, "gh\r\n", 12},
  };
  for (const ReplaceCase& row : cases) {
    SCOPED_TRACE(row.name);
    SetControlTextLimit(dialog_, kList, row.limit);
    SetControlTextLimit(dialog_, kEdit, row.limit);
    SetBoth(row.text);
    // A selection and a scrolled position are set up first; without them the later checks for the
    // top line and an empty selection would pass even if the replace reset nothing.
    view_->Select(3, 9);
    view_->verticalScrollBar()->setValue(7);
    // The lines around the change are read first, so that their blocks are held unpacked when
    // the replace comes.
    for (int line :
         {row.first - 1, row.first, row.first + row.count, view_->Text().LineCount() - 1})
      GetControlLine(dialog_, kList, line);
    // The expected text starts from what the edit gives back, which has only CR LF breaks, as
    // StartOfLine needs. Other breaks in the new lines are left for SetControlText to turn into CR
    // LF.
    std::string whole = GetControlText(dialog_, kEdit);
    const std::size_t from = StartOfLine(whole, row.first);
    whole.replace(from, StartOfLine(whole, row.first + row.count) - from, row.lines);
    // The count is read before the replace, so that the bytes taken by setting the whole text are
    // left out of the check at the end of the row.
    const long long taken = view_->Text().BytesTaken();
    ReplaceControlLines(dialog_, kList, row.first, row.count, row.lines);
    SetControlText(dialog_, kEdit, whole);
    QApplication::processEvents();

    EXPECT_EQ(GetControlText(dialog_, kList), GetControlText(dialog_, kEdit));
    ASSERT_EQ(view_->Text().LineCount(), edit_->document()->blockCount());
    EXPECT_EQ(GetControlLineCount(dialog_, kList), edit_->document()->blockCount());
    // A second ListText built in one go from the edit's text. Comparing with it checks the line
    // starts and the longest line, which a replace has to bring up to date and which the text
    // alone would not show.
    ListText fresh;
    fresh.Assign(GetControlText(dialog_, kEdit), row.limit);
    EXPECT_EQ(view_->Text().LongestLine(), fresh.LongestLine());
    for (int i = 0; i < fresh.LineCount(); ++i) {
      ASSERT_EQ(view_->Text().LineStart(i), fresh.LineStart(i)) << "line " << i;
      ASSERT_EQ(GetControlLine(dialog_, kList, i), fresh.LineBytes(i)) << "line " << i;
    }
    for (int position : {0, fresh.Length() / 3, fresh.Length() / 2, fresh.Length()})
      EXPECT_EQ(view_->Text().LineOf(position), fresh.LineOf(position)) << position;
    // Between joins lines with a single LF, as toPlainText does, so lengths and positions here
    // count a break as one, unlike the bytes from GetControlText.
    EXPECT_EQ(view_->Text().Between(0, fresh.Length()), edit_->toPlainText());
    EXPECT_EQ(view_->FirstVisibleLine(), 0);
    EXPECT_EQ(view_->SelectionStart(), view_->SelectionEnd());
    EXPECT_EQ(view_->verticalScrollBar()->maximum(), edit_->verticalScrollBar()->maximum());
    if (row.onlyItsBlocks) {
      // Beyond the new lines the replace may take 2 * (65536 + 200) = 131,472 bytes. The 3000-line
      // text is 241,890 bytes, so changing one line by taking it all again would go over the
      // bound. For the small texts the bound is too wide to tell.
      EXPECT_LE(view_->Text().BytesTaken() - taken,
                static_cast<long long>(row.lines.size() + 2 * (64 * 1024 + 200)))
          << "the replace took the whole text again";
    }
  }
}

// ---- Keyboard scrolling
// --------------------------------------------------------------------------

struct KeyStep {
  Qt::Key key;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};
struct ScrollCase {
  const char* name;
  std::vector<KeyStep> keys;
  int expectedFirstLine;  // -1: whatever the edit shows (checked against it)
};

TEST_F(ListViewTest, KeysScrollAsInTheEdit) {
  SetBoth(Lines(100));
  // With more than two lines to a page, Page Down moves further than two presses of Down, so the
  // rows cannot pass with one key doing the other's work.
  ASSERT_GT(view_->FullyVisibleLines(), 2);
  EXPECT_EQ(view_->verticalScrollBar()->maximum(), edit_->verticalScrollBar()->maximum());
  EXPECT_EQ(view_->verticalScrollBar()->pageStep(), edit_->verticalScrollBar()->pageStep());
  const int page = view_->FullyVisibleLines();
  // The highest line that can be at the top with the last page still full: with a page of 5 lines,
  // 101 - 5 = 96.
  const int last = 101 - page;  // the empty line after the last break is a line too
  const std::vector<ScrollCase> cases = {
      {"Down three times", {{Qt::Key_Down}, {Qt::Key_Down}, {Qt::Key_Down}}, 3},
      {"Down then Up", {{Qt::Key_Down}, {Qt::Key_Down}, {Qt::Key_Up}}, 1},
      {"Up at the top stays", {{Qt::Key_Up}}, 0},
      {"Page Down", {{Qt::Key_PageDown}}, page},
      {"Page Down twice, Page Up",
       {{Qt::Key_PageDown}, {Qt::Key_PageDown}, {Qt::Key_PageUp}},
       page},
      {"Space pages down", {{Qt::Key_Space}}, page},
      {"End", {{Qt::Key_End}}, last},
      {"End then Shift+Space", {{Qt::Key_End}, {Qt::Key_Space, Qt::ShiftModifier}}, last - page},
      {"End then Home", {{Qt::Key_End}, {Qt::Key_Home}}, 0},
      {"End then Down stays", {{Qt::Key_End}, {Qt::Key_Down}}, last},
  };
  for (const ScrollCase& row : cases) {
    SCOPED_TRACE(row.name);
    for (QAbstractScrollArea* box :
         {static_cast<QAbstractScrollArea*>(view_), static_cast<QAbstractScrollArea*>(edit_)}) {
      // Both boxes start each row from the top, so that no row depends on where the one before it
      // stopped.
      box->verticalScrollBar()->setValue(0);
      for (const KeyStep& step : row.keys)
        QTest::keyClick(box, step.key, step.modifiers);
    }
    // Checked against a number as well as against the edit, so that two boxes that both ignored a
    // key would not pass as equal.
    EXPECT_EQ(view_->FirstVisibleLine(), row.expectedFirstLine);
    EXPECT_EQ(view_->verticalScrollBar()->value(), edit_->verticalScrollBar()->value());
  }
  // Ctrl+End and Ctrl+Home go to the bottom and the top, as in the original's edits.
  QTest::keyClick(view_, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(view_->FirstVisibleLine(), last);
  QTest::keyClick(view_, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(view_->FirstVisibleLine(), 0);
}

TEST_F(ListViewTest, LongLinesScrollSidewaysAndTheWheelScrollsLines) {
  SetBoth(Lines(40) + std::string(300, 'w'));
  EXPECT_GT(view_->horizontalScrollBar()->maximum(), 0);
  QTest::keyClick(view_, Qt::Key_Right);
  QTest::keyClick(view_, Qt::Key_Right);
  EXPECT_EQ(view_->horizontalScrollBar()->value(), 2 * view_->horizontalScrollBar()->singleStep());
  QTest::keyClick(view_, Qt::Key_Left);
  EXPECT_EQ(view_->horizontalScrollBar()->value(), view_->horizontalScrollBar()->singleStep());
  const QPoint middle = view_->viewport()->rect().center();
  // An angle of -120 is one notch of a common wheel, turned towards the user. The edit gets an
  // event of its own below, because the global position depends on the viewport.
  QWheelEvent wheel(middle, view_->viewport()->mapToGlobal(middle), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view_->viewport(), &wheel);
  QWheelEvent same(middle, edit_->viewport()->mapToGlobal(middle), QPoint(), QPoint(0, -120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(edit_->viewport(), &same);
  EXPECT_EQ(view_->FirstVisibleLine(), QApplication::wheelScrollLines());
  EXPECT_EQ(view_->verticalScrollBar()->value(), edit_->verticalScrollBar()->value());
}

// The lines that fit, and so the scroll range and page, are counted as the edit counts them, at
// every height: a line that would touch the bottom margin does not count.
TEST_F(ListViewTest, ScrollRangeAndPageMatchTheEditAtEveryHeight) {
  SetBoth(Lines(60));
  // Steps by single pixels, because the count of lines that fit changes at one exact height, and a
  // coarser step could pass over a height where the two disagree by a line.
  for (int height = 12; height <= 140; ++height) {
    SCOPED_TRACE(height);
    view_->resize(view_->width(), height);
    edit_->resize(edit_->width(), height);
    QApplication::processEvents();
    EXPECT_EQ(view_->verticalScrollBar()->maximum(), edit_->verticalScrollBar()->maximum());
    EXPECT_EQ(view_->verticalScrollBar()->pageStep(), edit_->verticalScrollBar()->pageStep());
  }
}

// ---- Selection and copy
// --------------------------------------------------------------------------

struct SelectCase {
  const char* name;
  std::function<void(FormListView*)> select;
  QString copied;
};

TEST_F(ListViewTest, SelectionIsCopiedWithLfBreaksAsTheEditCopiesIt) {
  // Positions used by the rows: "Alpha  a-1" is 0 to 9 with its break at 10, "Beta  b-2" is 11 to
  // 19 with its break at 20, and the last line starts at 21. So 7 to 15 is "a-1\nBeta".
  SetBoth("Alpha  a-1\r\nBeta  b-2\r\nGamma\xE9 g-3");
  // Clicks one pixel left of the character's centre, so that the caret lands before the character
  // and not after it. The rows count on the caret being exactly at the given position.
  const auto click = [](FormListView* view, int position, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                      view->CharacterRect(position).center() - QPoint(1, 0));
  };
  const std::vector<SelectCase> cases = {
      {"part of a line", [](FormListView* v) { v->Select(2, 5); }, "pha"},
      {"across lines", [](FormListView* v) { v->Select(7, 15); }, "a-1\nBeta"},
      {"backwards", [](FormListView* v) { v->Select(15, 7); }, "a-1\nBeta"},
      {"Ctrl+A", [](FormListView* v) { QTest::keyClick(v, Qt::Key_A, Qt::ControlModifier); },
       QString::fromUtf16(u"Alpha  a-1\nBeta  b-2\nGamma\u00e9 g-3")},
      {"Shift+End from a click",
       [&](FormListView* v) {
         click(v, 13);
         QTest::keyClick(v, Qt::Key_End, Qt::ShiftModifier);
       },
       "ta  b-2"},
      {"Shift+Down from a click",
       [&](FormListView* v) {
         // The caret goes from column 2 of the first line to column 2 of the second, position 13,
         // so the selection is 2 to 13.
         click(v, 2);
         QTest::keyClick(v, Qt::Key_Down, Qt::ShiftModifier);
       },
       "pha  a-1\nBe"},
      {"Shift+Right twice, Shift+Left",
       [&](FormListView* v) {
         // Three steps right and one left end at 11, so the selection is 9 to 11: the last
         // character of the line and its break, which the caret crosses in one step.
         click(v, 9);
         for (Qt::Key key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Left})
           QTest::keyClick(v, key, Qt::ShiftModifier);
       },
       "1\n"},
      {"Ctrl+Shift+End",
       [&](FormListView* v) {
         click(v, 19);
         QTest::keyClick(v, Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
       },
       QString::fromUtf16(u"2\nGamma\u00e9 g-3")},
      {"Shift+click extends",
       [&](FormListView* v) {
         click(v, 1);
         click(v, 14, Qt::ShiftModifier);
       },
       "lpha  a-1\nBet"},
      {"mouse drag",
       [](FormListView* v) {
         QTest::mousePress(v->viewport(), Qt::LeftButton, {},
                           v->CharacterRect(3).topLeft() + QPoint(1, 2));
         // A drag is a move whose held buttons include the left one while its own button is
         // NoButton, so the event is built by hand to carry both.
         QMouseEvent move(QEvent::MouseMove, v->CharacterRect(13).topLeft() + QPoint(1, 2),
                          v->viewport()->mapToGlobal(v->CharacterRect(13).topLeft() + QPoint(1, 2)),
                          Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(v->viewport(), &move);
         QTest::mouseRelease(v->viewport(), Qt::LeftButton, {},
                             v->CharacterRect(13).topLeft() + QPoint(1, 2));
       },
       "ha  a-1\nBe"},
      {"double-click a word",
       [](FormListView* v) {
         QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, v->CharacterRect(13).center());
       },
       "Beta"},
  };
  for (const SelectCase& row : cases) {
    SCOPED_TRACE(row.name);
    view_->Select(0, 0);
    // A known text on the clipboard shows up a copy that did nothing, which could otherwise pass
    // on what an earlier row left there.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    row.select(view_);
    QTest::keyClick(view_, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), row.copied);
    // The edit copies the same characters from the same positions.
    QTextCursor cursor(edit_->document());
    // The anchor is set first and the caret second with KeepAnchor, so the edit's selection also
    // runs in the same direction as the list's.
    cursor.setPosition(view_->Anchor());
    cursor.setPosition(view_->Caret(), QTextCursor::KeepAnchor);
    edit_->setTextCursor(cursor);
    edit_->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), row.copied);
  }
}

TEST_F(ListViewTest, ContextMenuOffersWhatTheEditOffers) {
  SetBoth("Alpha\r\nBeta");
  for (const bool selected : {false, true}) {
    SCOPED_TRACE(selected);
    view_->Select(0, selected ? 3 : 0);
    QTextCursor cursor(edit_->document());
    // A new cursor stands at 0, so moving it to 3 and keeping the anchor selects "Alp", and moving
    // it to 0 selects nothing.
    cursor.setPosition(selected ? 3 : 0, QTextCursor::KeepAnchor);
    edit_->setTextCursor(cursor);
    // The edit's standard menu belongs to the caller, and the list's is taken over in the same
    // way, so both are freed at the end of each pass.
    std::unique_ptr<QMenu> ours(view_->CreateContextMenu());
    std::unique_ptr<QMenu> theirs(edit_->createStandardContextMenu());
    // Marks a disabled action in its text, so that one comparison covers the wording, the order
    // and what is enabled.
    const auto shown = [](QMenu* menu) {
      QStringList actions;
      for (QAction* action : menu->actions()) {
        if (action->isVisible() && !action->isSeparator())
          actions << action->text() + (action->isEnabled() ? "" : " (off)");
      }
      return actions;
    };
    EXPECT_EQ(shown(ours.get()), shown(theirs.get()));
    if (selected) {
      QGuiApplication::clipboard()->setText(QStringLiteral("before"));
      ours->actions().first()->trigger();
      EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Alp"));
      ours->actions().last()->trigger();
      EXPECT_EQ(view_->SelectedText(), QStringLiteral("Alpha\nBeta"));
    }
  }
}

// ---- Only the lines in sight
// ----------------------------------------------------------------------

TEST_F(ListViewTest, AHundredThousandLinesLayOutOnlyTheLinesInSight) {
  SetControlText(dialog_, kList, Lines(100000));
  ASSERT_EQ(view_->Text().LineCount(), 100001);
  const int inSight = view_->FullyVisibleLines() + 1;  // and the part of one below
  // Grabbing paints at once, so the count read next is of this paint and does not depend on when
  // the window is next exposed.
  view_->grab();
  EXPECT_GT(view_->LinesLaidOutByLastPaint(), 0);
  EXPECT_LE(view_->LinesLaidOutByLastPaint(), inSight);
  QTest::keyClick(view_, Qt::Key_End);
  view_->grab();
  EXPECT_EQ(view_->FirstVisibleLine(), 100001 - view_->FullyVisibleLines());
  EXPECT_LE(view_->LinesLaidOutByLastPaint(), inSight);
  // The two grabs need at most 2 * inSight lines between them; the bound leaves as much again for
  // paints the window makes by itself.
  EXPECT_LE(view_->LinesLaidOut(), 4 * inSight) << "setting the text laid out no line";
  // No object per line: the view holds its scroll bars and viewport, whatever the text.
  EXPECT_LT(view_->findChildren<QObject*>().size(), 20);
}

// ---- Looks --------------------------------------------------------------------------------------

TEST_F(ListViewTest, DrawsTheSamePixelsAsTheEdit) {
  SetBoth(Lines(50) + "G\xE9g\xFF & descenders: gjpqy");
  struct Look {
    const char* name;
    int firstLine, anchor, caret;
  };
  const std::vector<Look> looks = {
      {"top", 0, 0, 0},
      {"scrolled", 7, 0, 0},
      {"at the bottom", 1000, 0, 0},
      {"with a selection across lines", 0, 80, 250},
  };
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    view_->Select(look.anchor, look.caret);
    QTextCursor cursor(edit_->document());
    cursor.setPosition(look.anchor);
    cursor.setPosition(look.caret, QTextCursor::KeepAnchor);
    edit_->setTextCursor(cursor);
    // Scrolling comes after the selection, because setting a cursor makes the edit scroll to show
    // it and would undo the row's position.
    view_->verticalScrollBar()->setValue(look.firstLine);
    edit_->verticalScrollBar()->setValue(look.firstLine);
    QApplication::processEvents();
    const QImage ours = view_->grab().toImage();
    const QImage theirs = edit_->grab().toImage();
    EXPECT_EQ(ours, theirs);
  }
  WidgetOf(dialog_)->setEnabled(false);
  EXPECT_EQ(view_->grab().toImage(), edit_->grab().toImage()) << "disabled";
}

// ---- Screen readers -----------------------------------------------------------------------------

TEST_F(ListViewTest, ReadersReadALineAtATime) {
  SetControlText(dialog_, kList, "Alpha\r\nBeta\r\nGamma");
  view_->setAccessibleName(QStringLiteral("Application"));
  QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(view_);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->role(), QAccessible::EditableText);
  EXPECT_TRUE(reader->state().readOnly);
  EXPECT_TRUE(reader->state().multiLine);
  EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Application"));
  QAccessibleTextInterface* text = reader->textInterface();
  ASSERT_TRUE(text);
  // 5 + 1 + 4 + 1 + 5: a break is one character to a reader, though it is two bytes in the
  // control's text.
  EXPECT_EQ(text->characterCount(), 16);
  EXPECT_EQ(text->text(0, -1), QStringLiteral("Alpha\nBeta\nGamma"));
  struct LineCase {
    int offset;
    QString at, before, after;
    int start, end;
  };
  // The end is exclusive and takes in the line's break, so "Beta" is 6 to 11. There is nothing
  // before the first line and nothing after the last, and the last has no break to include.
  const std::vector<LineCase> lines = {
      {0, "Alpha\n", "", "Beta\n", 0, 6},
      {8, "Beta\n", "Alpha\n", "Gamma", 6, 11},
      {15, "Gamma", "Beta\n", "", 11, 16},
  };
  for (const LineCase& row : lines) {
    SCOPED_TRACE(row.offset);
    int start = 0, end = 0;
    EXPECT_EQ(text->textAtOffset(row.offset, QAccessible::LineBoundary, &start, &end), row.at);
    EXPECT_EQ(start, row.start);
    EXPECT_EQ(end, row.end);
    EXPECT_EQ(text->textBeforeOffset(row.offset, QAccessible::LineBoundary, &start, &end),
              row.before);
    EXPECT_EQ(text->textAfterOffset(row.offset, QAccessible::LineBoundary, &start, &end),
              row.after);
  }
  text->setSelection(0, 6, 10);
  EXPECT_EQ(view_->SelectedText(), QStringLiteral("Beta"));
  EXPECT_EQ(text->selectionCount(), 1);
  // The point is in screen coordinates. Position 13 is the first "m" of "Gamma", which starts at
  // 11.
  EXPECT_EQ(text->offsetAtPoint(view_->viewport()->mapToGlobal(view_->CharacterRect(13).center())),
            13);
}

}  // namespace
