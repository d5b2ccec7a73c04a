// Groups: edit boxes named after their captions by where the captions stand in the form table;
// the window's role, modal state and reading order; images, the status line and state-holding
// labels; message boxes; the text of one-line boxes and password boxes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "form_test_support.h"
#include "forms_accessibility.h"

namespace {

// Goes from control id to handle to widget to interface. Qt keeps the interface in its own cache
// and owns it, so callers must not delete it or use it once the widget is gone.
QAccessibleInterface* ReaderOf(WindowHandle dialog, int id) {
  return QAccessible::queryAccessibleInterface(WidgetOf(GetControl(dialog, id)));
}

// Follows the relation from a box to the objects that label it, and turns each object back into a
// control id by comparing widgets. An object that is no control of the dialog adds nothing, and
// the set ignores the order in which labels are reported.
std::set<int> LabelledByIds(WindowHandle dialog, int id) {
  std::set<int> ids;
  for (const auto& [label, relation] : ReaderOf(dialog, id)->relations(QAccessible::Label)) {
    for (const auto& control : LiveDialog(dialog)->controls) {
      if (control->widget == label->object())
        ids.insert(control->id);
    }
  }
  return ids;
}

constexpr ControlKind kEdit = ControlKind::Edit;
constexpr ControlKind kLabel = ControlKind::Label;
constexpr ControlKind kFrame = ControlKind::GroupFrame;

// One form and what a reader should make of it. Each row gives kind, id, text, left, top, width,
// height and style, so a box at 24, 36 of 100 by 13 ends at 124 across and 49 down.
struct CaptionCase {
  const char* name;
  std::vector<FormRow> rows;  // the box under test is id 1
  QString expectedName;
  // Empty when no label is tied to the box, which can be so even when the box does get a name.
  std::set<int> expectedLabels;
};

// GoogleTest finds this by argument type and prints the case name in place of the raw bytes of the
// struct.
void PrintTo(const CaptionCase& row, std::ostream* out) {
  *out << row.name;
}

class CaptionPairing : public ::testing::TestWithParam<CaptionCase> {};

// The name and the label relation are checked apart, because a caption can give the first without
// the second: "PIN && Server" names its box, yet the expected set is empty.
TEST_P(CaptionPairing, TheBoxIsNamedAndLabelledByItsCaption) {
  const CaptionCase& row = GetParam();
  WindowHandle dialog = NewTestDialog();
  AddFormRows(dialog, row.rows);
  QAccessibleInterface* box = ReaderOf(dialog, 1);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(QAccessible::Name), row.expectedName);
  EXPECT_EQ(LabelledByIds(dialog, 1), row.expectedLabels);
  CloseDialog(dialog, 0);
}

// In the first case label 3 ends at 24 + 10 = 34, two units above the box top at 36, and shares
// its left edge 24, so it is the caption; label 2 starts at 151, past the box's right edge at 124.
// In the "Far" case the label ends at 61, five above the top at 66, and is refused. The headings
// are listed as 2, 4, 3 but joined by their left edges 21, 162, 256. The box in frames lies within
// all three; frame 3 is the tightest but has no caption, so frame 4 names it.
INSTANTIATE_TEST_SUITE_P(
    FromTheFormTable, CaptionPairing,
    ::testing::Values(CaptionCase{"CaptionAboveListedAfterItsBox",
                                  {{kEdit, 1, "", 24, 36, 100, 13, 0, 0},
                                   {kLabel, 2, "Last Name", 151, 24, 52, 10, 0, 0},
                                   {kLabel, 3, "First &Name", 24, 24, 56, 10, 0, 0}},
                                  "First Name",
                                  {3}},
                      CaptionCase{"CaptionOverlappingTheTopOfItsBox",
                                  {{kEdit, 1, "", 276, 97, 100, 13, 0, 0},
                                   {kLabel, 2, "Password", 276, 87, 48, 10, 0, 0}},
                                  "Password",
                                  {2}},
                      CaptionCase{"CaptionOnTheLeft",
                                  {{kEdit, 1, "", 44, 38, 80, 13, 0, 0},
                                   {kLabel, 2, "Code:", 10, 40, 30, 10, 0, 0}},
                                  "Code:",
                                  {2}},
                      CaptionCase{"CaptionAboveWinsOverTheLeft",
                                  {{kEdit, 1, "", 44, 38, 80, 13, 0, 0},
                                   {kLabel, 2, "Left", 10, 40, 30, 10, 0, 0},
                                   {kLabel, 3, "Above", 44, 27, 30, 10, 0, 0}},
                                  "Above",
                                  {3}},
                      CaptionCase{"CaptionMoreThanHalfALineAboveIsNotItsCaption",
                                  {{kEdit, 1, "", 16, 66, 128, 13, 0, 0},
                                   {kLabel, 2, "Far", 16, 51, 100, 10, 0, 0}},
                                  "",
                                  {}},
                      CaptionCase{"CaptionOverTheNextBoxIsNotThisBoxs",
                                  {{kEdit, 1, "", 24, 98, 50, 13, 0, 0},
                                   {kEdit, 2, "", 82, 98, 50, 13, 0, 0},
                                   {kLabel, 3, "New PIN", 82, 87, 50, 10, 0, 0}},
                                  "",
                                  {}},
                      CaptionCase{"ColumnHeadingsNameTheListInTheirOrder",
                                  {{kEdit, 1, "", 20, 118, 434, 78, 0x50200884, 0},
                                   {kLabel, 2, "Application", 21, 108, 51, 10, 0, 0},
                                   {kLabel, 4, "Flag", 256, 108, 48, 10, 0, 0},
                                   {kLabel, 3, "Code", 162, 108, 72, 10, 0, 0}},
                                  "Application, Code, Flag",
                                  {2, 3, 4}},
                      // The frame holds the box, and a frame's caption labels what it holds.
                      CaptionCase{"NoCaptionTheInnermostCaptionedFrameNamesIt",
                                  {{kEdit, 1, "", 16, 100, 100, 40, 0x50210004, 0},
                                   {kFrame, 2, "Outer", 4, 4, 190, 190, 0, 0},
                                   {kFrame, 3, "", 10, 90, 120, 60, 0, 0},
                                   {kFrame, 4, "Message &Body:", 8, 88, 180, 100, 0, 0}},
                                  "Message Body:",
                                  {4}},
                      CaptionCase{"ACaptionShowingAnAmpersandNamesButGetsNoAltKey",
                                  {{kEdit, 1, "", 24, 36, 100, 13, 0, 0},
                                   {kLabel, 2, "PIN && Server", 24, 24, 56, 10, 0, 0}},
                                  "PIN & Server",
                                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Puts a caption with a shown ampersand beside an ordinary one, to show that only the ordinary
// label gets a buddy.
TEST(CaptionPairing, ABuddyGivesNoShortcutOfItsOwn) {
  WindowHandle dialog = NewTestDialog();
  const FormRow rows[] = {{kEdit, 1, "", 24, 36, 100, 13, 0, 0},
                          {kLabel, 2, "PIN && Server", 24, 24, 56, 10, 0, 0},
                          {kEdit, 3, "", 150, 36, 100, 13, 0, 0},
                          {kLabel, 4, "Last Name", 150, 24, 56, 10, 0, 0}};
  AddFormRows(dialog, rows);
  // The doubled ampersand is already a single one in the label's text. QLabel takes a single
  // ampersand in plain text as a shortcut mark once it has a buddy, which would change what is
  // shown and add an Alt key, so this label must have none.
  const auto* shown = qobject_cast<QLabel*>(WidgetOf(GetControl(dialog, 2)));
  EXPECT_EQ(shown->text(), QStringLiteral("PIN & Server")) << "the label still shows its caption";
  EXPECT_EQ(shown->buddy(), nullptr);
  EXPECT_EQ(qobject_cast<QLabel*>(WidgetOf(GetControl(dialog, 4)))->buddy(),
            WidgetOf(GetControl(dialog, 3)));
  CloseDialog(dialog, 0);
}

// A window as a reader meets it: its role, whether it is modal, its children in tab order.
const FormRow kReadingForm[] = {
    {ControlKind::StatusBar, 10, "", 0, 87, 200, 13, 0x50000000, 0x20},
    {ControlKind::Image, 11, "119", 10, 4, 60, 20, 0x5000100E, 0},
    {ControlKind::PushButton, 12, "&Go", 10, 60, 50, 15, 0, 0},
    {kEdit, 13, "", 80, 40, 60, 13, 0, 0},
    {kLabel, 14, "Name", 80, 30, 40, 10, 0, 0},
    {kLabel, 15, "3", 8, 70, 1, 10, 0, 0},
    {kFrame, 16, "Group", 4, 26, 150, 34, 0, 0},
};

// The children of the window, or of one of its controls, as a reader reads them.
std::vector<int> ReadOrder(WindowHandle dialog, int id = 0) {
  // Id 0 stands for the window itself, so a control with id 0 could not be asked about here.
  QAccessibleInterface* window =
      QAccessible::queryAccessibleInterface(WidgetOf(id ? GetControl(dialog, id) : dialog));
  std::vector<int> ids;
  for (int i = 0; i < window->childCount(); ++i) {
    QAccessibleInterface* child = window->child(i);
    // Both directions must agree: the child found at a position has to report that same position
    // when looked up.
    EXPECT_EQ(window->indexOfChild(child), i);
    for (const auto& control : LiveDialog(dialog)->controls) {
      // A child that is no control of the dialog is left out of the list without a failure, so the
      // result tells the order of the controls alone.
      if (control->widget == child->object())
        ids.push_back(control->id);
    }
  }
  return ids;
}

TEST(ReadingOrder, ChildrenComeInTabOrderWithoutTheLabelThatHoldsState) {
  WindowHandle dialog = NewTestDialog();
  AddFormRows(dialog, kReadingForm);
  // The frame holds the box and its caption, and stands where the first of them was made.
  EXPECT_EQ(ReadOrder(dialog), (std::vector<int>{10, 11, 12, 16}));
  // Box 13 (80 to 140 across, 40 to 53 down) and label 14 (80 to 120, 30 to 40) both lie in the
  // frame, which spans 4 to 154 and 26 to 60. They are therefore children of the frame and absent
  // from the window's own list.
  EXPECT_EQ(ReadOrder(dialog, 16), (std::vector<int>{13, 14}));
  QAccessibleInterface* held = ReaderOf(dialog, 15);
  // Label 15, one unit wide, still has an interface when asked for directly, but the window does
  // not count it as a child, so its index is -1.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(WidgetOf(dialog))->indexOfChild(held), -1);
  CloseDialog(dialog, 0);
}

// The role depends on the parent: the window made without one is a plain window, and the one made
// over it is a dialog.
TEST(WindowRoles, TheMainWindowIsAFrameAndAFormOverItAModalDialog) {
  WindowHandle main = NewTestDialog(nullptr, "TOVRI");
  WindowHandle form = NewTestDialog(main, "TOVRI Form");
  QAccessibleInterface* mainReader = QAccessible::queryAccessibleInterface(WidgetOf(main));
  QAccessibleInterface* formReader = QAccessible::queryAccessibleInterface(WidgetOf(form));
  EXPECT_EQ(mainReader->role(), QAccessible::Window);
  EXPECT_EQ(mainReader->text(QAccessible::Name), QStringLiteral("TOVRI"));
  EXPECT_EQ(formReader->role(), QAccessible::Dialog);
  EXPECT_EQ(formReader->text(QAccessible::Name), QStringLiteral("TOVRI Form"));
  EXPECT_FALSE(formReader->state().modal) << "not yet shown, it blocks nothing";
  bool modalWhileOpen = false;
  // The check has to be handed over before RunModal, which holds this test until the form is
  // closed. The lambda reads the state first and then closes the form, and that close is what lets
  // RunModal return.
  WhenRunning([&] {
    modalWhileOpen = formReader->state().modal;
    CloseDialog(form, 0);
  });
  RunModal(form, RecordingCallback);
  EXPECT_TRUE(modalWhileOpen);
  // Only the main window's interface is used from here on, as the form has been closed.
  EXPECT_FALSE(mainReader->state().modal);
  CloseDialog(main, 0);
}

// Uses one form to check the logo, the status line before and after a text change, and the tie
// from a caption to its box.
TEST(WhatIsRead, TheLogoIsNamedAndTheStatusLineIsAStatusBarNamedByItsText) {
  WindowHandle dialog = NewTestDialog();
  AddFormRows(dialog, kReadingForm);
  QAccessibleInterface* logo = ReaderOf(dialog, 11);
  EXPECT_EQ(logo->role(), QAccessible::Graphic);
  EXPECT_EQ(logo->text(QAccessible::Name), QStringLiteral("TOVRI logo"));
  QAccessibleInterface* status = ReaderOf(dialog, 10);
  EXPECT_EQ(status->role(), QAccessible::StatusBar);
  EXPECT_EQ(status->text(QAccessible::Name), QStringLiteral("Status")) << "while it says nothing";
  // The same interface is asked again after the change, so its answers must be worked out from the
  // current text. The name drops the two leading blanks but keeps the double blanks inside; the
  // value and the text interface keep the whole string.
  SetControlText(dialog, 10, "  Data for  2  Applications");
  EXPECT_EQ(status->text(QAccessible::Name), QStringLiteral("Data for  2  Applications"));
  EXPECT_EQ(status->text(QAccessible::Value), QStringLiteral("  Data for  2  Applications"));
  ASSERT_NE(status->textInterface(), nullptr);
  // An end of -1 asks for the text up to its last character.
  EXPECT_EQ(status->textInterface()->text(0, -1), QStringLiteral("  Data for  2  Applications"));
  QAccessibleInterface* caption = ReaderOf(dialog, 14);
  EXPECT_EQ(caption->text(QAccessible::Name), QStringLiteral("Name"));
  // The opposite direction to LabelledByIds: from the caption to what it labels, which must be box
  // 13 and nothing else.
  const auto labels = caption->relations(QAccessible::Labelled);
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0].first->object(), WidgetOf(GetControl(dialog, 13)));
  CloseDialog(dialog, 0);
}

struct IconCase {
  QMessageBox::Icon icon;
  const char* expectedName;  // nullptr: no icon is shown, so none is read
};

// Runs the same box once for each icon kind and looks at what its interface offers: role, modal
// state, description and children.
TEST(MessageBoxes, AModalBoxIsAnAlertReadOnceWithItsKindAsItsFirstLine) {
  InstallFormAccessibility();
  const std::vector<IconCase> cases = {{QMessageBox::Warning, "Warning"},
                                       {QMessageBox::Information, "Information"},
                                       {QMessageBox::Question, "Question"},
                                       {QMessageBox::Critical, "Error"},
                                       {QMessageBox::NoIcon, nullptr}};
  for (const IconCase& row : cases) {
    SCOPED_TRACE(row.expectedName ? row.expectedName : "no icon");
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("TOVRI System Message"));
    box.setText(QStringLiteral("Backup of databases and indexes is complete"));
    box.setIcon(row.icon);
    // The box is neither shown nor run in this test, so its modal state has to come from this
    // setting alone.
    box.setWindowModality(Qt::ApplicationModal);
    NameMessageBoxIcon(box);
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&box);
    EXPECT_EQ(reader->role(), QAccessible::AlertMessage);
    EXPECT_TRUE(reader->state().modal);
    EXPECT_TRUE(reader->text(QAccessible::Description).isEmpty())
        << "the text is read from its label, not a second time as the box's description";
    // Gathers the names of the icon label wherever it turns up among the children. A vector and
    // not a flag, so that an icon read twice would fail the comparison below.
    std::vector<QString> images;
    for (int i = 0; i < reader->childCount(); ++i) {
      // Asks isHidden and not isVisible: the box itself is not on the screen, so isVisible would
      // be false even for the children it would show.
      EXPECT_FALSE(static_cast<QWidget*>(reader->child(i)->object())->isHidden())
          << "what the box does not show is not read";
      EXPECT_NE(reader->child(i)->role(), QAccessible::Graphic) << "the icon is read as a line";
      // The icon label is known by its object name, since its role is no longer that of an image
      // and could not be used to find it.
      if (reader->child(i)->object() ==
          box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")))
        images.push_back(reader->child(i)->text(QAccessible::Name));
    }
    if (row.expectedName)
      EXPECT_EQ(images, std::vector<QString>{QString::fromLatin1(row.expectedName)});
    else
      EXPECT_TRUE(images.empty());
    EXPECT_TRUE(std::none_of(images.begin(), images.end(), [](const QString& name) {
      return name.isEmpty();
    })) << "no image goes unnamed";
  }
}

// ---- the text of one-line boxes -----------------------------------------------------------

constexpr QAccessible::TextBoundaryType kBoundaries[] = {
    QAccessible::CharBoundary, QAccessible::WordBoundary,      QAccessible::SentenceBoundary,
    QAccessible::LineBoundary, QAccessible::ParagraphBoundary, QAccessible::NoBoundary};

// One question to a text interface: the kind of boundary, the offset, and whether the piece
// before, at or after that offset is wanted.
struct Query {
  QAccessible::TextBoundaryType boundary;
  int offset;
  int which;  // 0 before, 1 at, 2 after
};

// Offsets run from -2 to one past the end, so the special values -2 (the cursor) and -1 (the end
// of the text) and an offset out of range are asked as well. For a text of 8 characters that is 12
// offsets, times 6 boundaries, times 3 directions: 216 queries.
std::vector<Query> EveryQuery(int length) {
  std::vector<Query> queries;
  for (QAccessible::TextBoundaryType boundary : kBoundaries) {
    for (int offset = -2; offset <= length + 1; ++offset) {
      for (int which = 0; which < 3; ++which)
        queries.push_back({boundary, offset, which});
    }
  }
  return queries;
}

// Sends a query to the matching call. The piece is returned, and its range goes into start and
// end, with end one past the last character.
QString Ask(QAccessibleTextInterface* text, const Query& query, int* start, int* end) {
  switch (query.which) {
    case 0:
      return text->textBeforeOffset(query.offset, query.boundary, start, end);
    case 1:
      return text->textAtOffset(query.offset, query.boundary, start, end);
    default:
      return text->textAfterOffset(query.offset, query.boundary, start, end);
  }
}

// Asks every question in a child process and waits a bounded time for it, so that a question
// that never ends fails this test instead of hanging it.
bool EveryQueryEnds(QAccessibleTextInterface* text) {
  const std::vector<Query> queries = EveryQuery(text->characterCount());
  // The child works on its own copy of the process, so the interface can be asked there while the
  // parent's objects stay as they are.
  const pid_t child = fork();
  if (child == 0) {
    int start = 0;
    int end = 0;
    for (const Query& query : queries)
      Ask(text, query, &start, &end);
    // Leaves without running exit handlers or static destructors, which belong to the parent's
    // run, and without flushing output the child copied from it.
    _exit(0);
  }
  // A thousand rounds of 10 ms bound the wait at about 10 seconds.
  for (int waited = 0; waited < 1000; ++waited) {
    int status = 0;
    // With WNOHANG the call returns 0 while the child still runs and its id once it has ended. A
    // child that was ended by a signal gives false, the same as one that did not finish.
    if (waitpid(child, &status, WNOHANG) == child)
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, SIGKILL);
  // Waits for the killed child to be collected, so that no zombie process is left behind.
  waitpid(child, nullptr, 0);
  return false;
}

// The text of a box and its style; ES_PASSWORD in the style makes the same checks run on masked
// text.
struct BoxCase {
  const char* text;
  std::uint32_t style;
};

void PrintTo(const BoxCase& row, std::ostream* out) {
  *out << '"' << row.text << '"' << (row.style & ES_PASSWORD ? " (password)" : "");
}

class OneLineBoxText : public ::testing::TestWithParam<BoxCase> {};

// Checks every answer against rules that hold for any text, without listing the expected pieces.
// The bounded run in a child comes first, because the loop below asks the same questions in this
// process, where an endless one would hang the test.
TEST_P(OneLineBoxText, EveryBoundaryQueryAtEveryOffsetEndsAndReadsTheBoxsText) {
  WindowHandle dialog = NewTestDialog();
  const FormRow rows[] = {{kEdit, 1, GetParam().text, 24, 36, 100, 13, GetParam().style, 0}};
  AddFormRows(dialog, rows);
  QAccessibleTextInterface* text = ReaderOf(dialog, 1)->textInterface();
  ASSERT_NE(text, nullptr);
  ASSERT_TRUE(EveryQueryEnds(text)) << "a boundary query went on for more than 10 s";
  const QString all = text->text(0, -1);
  const int length = text->characterCount();
  EXPECT_EQ(all.size(), length);
  for (const Query& query : EveryQuery(length)) {
    // Starts from -3, which is neither a valid position nor the -1 that means no text, so a query
    // that leaves the range unset fails the check below.
    int start = -3;
    int end = -3;
    const QString found = Ask(text, query, &start, &end);
    SCOPED_TRACE(testing::Message() << "boundary " << query.boundary << " offset " << query.offset
                                    << " which " << query.which);
    // A start of -1 says there is no such piece; the end must then be -1 too and the text empty.
    if (start == -1) {
      EXPECT_EQ(end, -1);
      EXPECT_TRUE(found.isEmpty());
      continue;
    }
    ASSERT_TRUE(0 <= start && start <= end && end <= length) << start << ".." << end;
    EXPECT_EQ(found, all.mid(start, end - start));
    // Turns the special offsets into real ones before comparing: -2 becomes the cursor position
    // and -1 the length.
    const int offset = query.offset == -2   ? text->cursorPosition()
                       : query.offset == -1 ? length
                                            : query.offset;
    // A piece "at" must contain its offset; at the very end it need only start no later, as in 4
    // to 8 for offset 8 of "Ada King". A piece "before" may not reach past the offset, and one
    // "after" must end beyond it. For offset 9 of the same text, "at" and "after" can therefore
    // pass only by reporting no text.
    if (query.which == 1)
      EXPECT_TRUE(start <= offset && (offset < end || offset == length)) << start << ".." << end;
    else if (query.which == 0)
      EXPECT_LE(end, std::max(offset, 0));
    else
      EXPECT_GT(end, offset);
  }
  CloseDialog(dialog, 0);
}

// The texts include an empty one, where offset 0 is both start and end, and one with double and
// trailing blanks, where pieces can consist of blanks alone.
INSTANTIATE_TEST_SUITE_P(Texts, OneLineBoxText,
                         ::testing::Values(BoxCase{"Ada King", 0}, BoxCase{"ada@example.org", 0},
                                           BoxCase{"", 0}, BoxCase{"EFGH5678", 0},
                                           BoxCase{"Two.  Sentences here. ", 0},
                                           BoxCase{"s3cret pass", ES_PASSWORD}));

// A word query with its exact answer; an expected start of -1 stands for no such word.
struct WordCase {
  int offset;
  int which;
  const char* expected;
  int start;
};

TEST(OneLineBoxText, TheWordAtTheEndIsTheLastWordAsAfterCtrlLeft) {
  WindowHandle dialog = NewTestDialog();
  const FormRow rows[] = {{kEdit, 1, "Ada King", 24, 36, 100, 13, 0, 0}};
  AddFormRows(dialog, rows);
  QAccessibleTextInterface* text = ReaderOf(dialog, 1)->textInterface();
  ASSERT_TRUE(EveryQueryEnds(text)) << "a boundary query went on for more than 10 s";
  // In "Ada King" the words are 0 to 3, the blank 3 to 4, and 4 to 8. Offset 8 and the special -1
  // both give "King". The blank is a piece of its own, so the word before offset 8 is the blank
  // before "King", not "Ada". After offset 4 nothing follows, hence the empty text and -1.
  const WordCase cases[] = {{8, 1, "King", 4}, {-1, 1, "King", 4}, {0, 1, "Ada", 0},
                            {2, 1, "Ada", 0},  {3, 1, " ", 3},     {8, 0, " ", 3},
                            {4, 0, " ", 3},    {0, 2, " ", 3},     {4, 2, "", -1}};
  for (const WordCase& row : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << row.offset << " which " << row.which);
    int start = 0;
    int end = 0;
    const QString found =
        Ask(text, {QAccessible::WordBoundary, row.offset, row.which}, &start, &end);
    EXPECT_EQ(found, QString::fromLatin1(row.expected));
    EXPECT_EQ(start, row.start);
  }
  CloseDialog(dialog, 0);
}

// What a password box tells readers: a mask per character everywhere, never a typed character.
// The events are the ones Qt's line edit sends while the user types, deletes and the program
// sets the text; they carry the real characters.
std::vector<QString> ReportedTexts(QLineEdit* box) {
  // The events are built by hand and passed straight to MaskedForReaders, so the result does not
  // depend on a reader being connected.
  std::vector<std::unique_ptr<QAccessibleEvent>> sent;
  for (int i = 0; i < 6; ++i)
    sent.push_back(
        std::make_unique<QAccessibleTextInsertEvent>(box, i, QString(QStringLiteral("s3cret")[i])));
  sent.push_back(std::make_unique<QAccessibleTextRemoveEvent>(box, 5, QStringLiteral("t")));
  sent.push_back(std::make_unique<QAccessibleTextUpdateEvent>(box, 0, QStringLiteral("s3cre"),
                                                              QStringLiteral("other")));
  std::vector<QString> told;
  for (const auto& event : sent) {
    const std::unique_ptr<QAccessibleEvent> masked = MaskedForReaders(*event);
    EXPECT_NE(masked, nullptr);
    // A missing replacement has already been recorded as a failure; skipping it keeps the casts
    // below from following a null pointer.
    if (!masked)
      continue;
    EXPECT_EQ(masked->type(), event->type());
    // Masking may change the characters only: the event's type and cursor position must come
    // through as they were.
    EXPECT_EQ(static_cast<QAccessibleTextCursorEvent&>(*masked).cursorPosition(),
              static_cast<QAccessibleTextCursorEvent&>(*event).cursorPosition());
    // The cast follows the event's type. The update is the one kind left for the default branch,
    // and it carries two texts, the removed and the inserted, which must both be masked.
    switch (masked->type()) {
      case QAccessible::TextInserted:
        told.push_back(static_cast<QAccessibleTextInsertEvent&>(*masked).textInserted());
        break;
      case QAccessible::TextRemoved:
        told.push_back(static_cast<QAccessibleTextRemoveEvent&>(*masked).textRemoved());
        break;
      default:
        told.push_back(static_cast<QAccessibleTextUpdateEvent&>(*masked).textRemoved());
        told.push_back(static_cast<QAccessibleTextUpdateEvent&>(*masked).textInserted());
        break;
    }
  }
  return told;
}

// Covers both ways a password could get out: the events sent on a change, and the answers to
// direct questions about value and text.
TEST(PasswordBox, EveryInterfaceAndEveryTextEventCarriesOnlyMasks) {
  WindowHandle dialog = NewTestDialog();
  const FormRow rows[] = {{kEdit, 1, "", 24, 36, 100, 13, ES_PASSWORD, 0},
                          {kEdit, 2, "", 24, 56, 100, 13, 0, 0}};
  AddFormRows(dialog, rows);
  auto* box = qobject_cast<QLineEdit*>(WidgetOf(GetControl(dialog, 1)));
  QAccessibleInterface* reader = ReaderOf(dialog, 1);
  const std::vector<QString> reportedTexts = ReportedTexts(box);
  // Six inserts and one removal give one text each and the update gives two, so 6 + 1 + 2 = 9.
  // Without this count an empty list would pass the loop below.
  EXPECT_EQ(reportedTexts.size(), 9u);
  QAccessibleTextInsertEvent plain(WidgetOf(GetControl(dialog, 2)), 0, QStringLiteral("s"));
  EXPECT_EQ(MaskedForReaders(plain), nullptr) << "an ordinary box's events go out as they are";
  // Compares with a run of masks of the text's own length, so a single real character in it fails.
  for (const QString& told : reportedTexts)
    EXPECT_EQ(told, QString(told.size(), kPasswordMask));
  // Set on the widget itself, so the box really holds the six characters while its interface is
  // asked about them.
  box->setText(QStringLiteral("s3cret"));
  const QString masks(6, kPasswordMask);
  EXPECT_TRUE(reader->state().passwordEdit);
  EXPECT_EQ(reader->text(QAccessible::Value), masks);
  QAccessibleTextInterface* text = reader->textInterface();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->characterCount(), 6);
  EXPECT_EQ(text->text(0, -1), masks);
  int start = 0;
  int end = 0;
  for (QAccessible::TextBoundaryType boundary : kBoundaries) {
    for (int offset = 0; offset <= 6; ++offset) {
      const QString found = text->textAtOffset(offset, boundary, &start, &end);
      // The range and the piece must agree, since a reader may use either: the piece has to be the
      // masks from start to end.
      EXPECT_EQ(found, masks.mid(start, end - start));
    }
  }
  CloseDialog(dialog, 0);
}

// A filled box the focus comes into is read once, by the focus: the selection Qt makes of its
// whole text on the way in, and drops on the way out, is not told as a change of its own.
class AskDuringFocusChange : public QObject {
 public:
  // Both flags start as false, so a focus event that did not reach the filter would fail the test
  // as well.
  bool skippedDuringFocusIn = false;
  bool skippedDuringFocusOut = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The range 0 to 8 is the whole of the eight-character text in the box, as Qt selects it when
    // focus comes in by Tab.
    const QAccessibleTextSelectionEvent selection(watched, 0, 8);
    if (event->type() == QEvent::FocusIn)
      skippedDuringFocusIn = SkippedForReaders(selection);
    if (event->type() == QEvent::FocusOut)
      skippedDuringFocusOut = SkippedForReaders(selection);
    // The filter only looks on; returning false lets the event go on to the box.
    return false;
  }
};

TEST(FilledBox, TheSelectionMadeByTheFocusIsNotToldButTheUsersIs) {
  InstallFormAccessibility();
  WindowHandle dialog = NewTestDialog();
  const FormRow rows[] = {{kEdit, 1, "EFGH5678", 24, 36, 100, 13, 0, 0}};
  AddFormRows(dialog, rows);
  QWidget* box = WidgetOf(GetControl(dialog, 1));
  AskDuringFocusChange asker;
  box->installEventFilter(&asker);
  // The focus events are sent by hand and handled before sendEvent returns, so the test does not
  // need a window system to move the focus.
  QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
  QCoreApplication::sendEvent(box, &focusIn);
  QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
  QCoreApplication::sendEvent(box, &focusOut);
  EXPECT_TRUE(asker.skippedDuringFocusIn);
  EXPECT_TRUE(asker.skippedDuringFocusOut);
  // Lets queued work run first, so that the next questions are asked after the focus change is
  // over.
  QCoreApplication::processEvents();
  EXPECT_FALSE(SkippedForReaders(QAccessibleTextSelectionEvent(box, 0, 4)))
      << "a selection the user makes in the box is told";
  // Moving the cursor is not a selection, and it is told too.
  EXPECT_FALSE(SkippedForReaders(QAccessibleTextCursorEvent(box, 8)));
  // The filter lives on this test's stack, so the box lets go of it before the dialog is closed.
  box->removeEventFilter(&asker);
  CloseDialog(dialog, 0);
}

// A line whose text the program changes carries a notice a reader speaks off the focus.
TEST(ChangedLine, ItsNewTextIsANoticeOfItsOwn) {
  InstallFormAccessibility();
  WindowHandle dialog = NewTestDialog();
  AddFormRows(dialog, kReadingForm);
  SetControlText(dialog, 10, "  Data for  2  Applications");
  QWidget* line = WidgetOf(GetControl(dialog, 10));
  // The notice is looked up among the line's child objects as a plain QObject, by its name.
  auto* notice = line->findChild<QObject*>(QStringLiteral("tovri-change-notice"));
  ASSERT_NE(notice, nullptr);
  QAccessibleInterface* told = QAccessible::queryAccessibleInterface(notice);
  ASSERT_NE(told, nullptr);
  EXPECT_EQ(told->role(), QAccessible::Notification);
  EXPECT_EQ(told->text(QAccessible::Name), QStringLiteral("Data for  2  Applications"));
  // Although its object hangs below the line, the notice reports the application as its parent, so
  // it stands outside the window's own children.
  EXPECT_EQ(told->parent()->role(), QAccessible::Application);
  // The interface from before the change is used again, so one notice must follow the line's text
  // from 2 to 3.
  SetControlText(dialog, 10, "  Data for  3  Applications");
  EXPECT_EQ(told->text(QAccessible::Name), QStringLiteral("Data for  3  Applications"));
  CloseDialog(dialog, 0);
}

// The window system activates a window in its own time, so the request alone proves nothing; the
// result is false if the window has not become active within the wait.
bool Activate(QWidget* window) {
  window->activateWindow();
  return WaitUntil([window] { return window->isActiveWindow(); });
}

// A delete ends with a message box closing: the form's line changes before the window system has
// activated the form again. The news waits for that activation instead of being lost.
TEST(ChangedLine, ItsNewsIsToldInTheActiveWindowAndHeldForAWindowThatIsNotActiveYet) {
  InstallFormAccessibility();
  WindowHandle form = NewTestDialog(nullptr, "TOVRI Form");
  AddFormRows(form, kReadingForm);
  WindowHandle other = NewTestDialog(nullptr, "TOVRI Other");
  WidgetOf(form)->show();
  WidgetOf(other)->show();
  std::vector<QString> shownNotices;
  // The listener writes into a local vector by reference, so it has to be taken off before that
  // vector goes away.
  SetNoticeListener([&](const QString& text) { shownNotices.push_back(text); });

  ASSERT_TRUE(Activate(WidgetOf(form)));
  SetControlText(form, 10, "  Data for  2  Applications");
  EXPECT_EQ(shownNotices, std::vector<QString>{"Data for  2  Applications"}) << "told at once";

  // The form must have lost activation before its line changes, or the text would be told at once
  // as in the step above.
  ASSERT_TRUE(Activate(WidgetOf(other)));
  shownNotices.clear();
  SetControlText(form, 10, "  Data for  1  Applications");
  // Running the pending events gives a notice sent too early the chance to show itself before the
  // list is checked for being empty.
  QCoreApplication::processEvents();
  EXPECT_TRUE(shownNotices.empty()) << "not while another window is active";
  ASSERT_TRUE(Activate(WidgetOf(form)));
  // The held notice may arrive after the window has become active, so the test waits for it and
  // does not look only once.
  EXPECT_TRUE(WaitUntil([&] { return !shownNotices.empty(); }));
  EXPECT_EQ(shownNotices, std::vector<QString>{"Data for  1  Applications"});

  // Goes away from the form and back once more with no new text; the list must still hold just the
  // one entry gathered since it was cleared.
  ASSERT_TRUE(Activate(WidgetOf(other)));
  ASSERT_TRUE(Activate(WidgetOf(form)));
  QCoreApplication::processEvents();
  EXPECT_EQ(shownNotices.size(), 1U) << "told once, not at every activation";

  // What a form writes as it is made, into any window, is not news.
  WindowHandle opened = NewTestDialog(form, "TOVRI Opened");
  // Writes to the form behind the new dialog, not into the dialog itself, while WM_INITDIALOG is
  // being handled. That shows the silence covers other windows too.
  onMessage = [&](const SeenMessage& seen) {
    if (seen.message == WM_INITDIALOG)
      SetControlText(form, 10, "  Data for  5  Applications");
  };
  // Queued before RunModal for the same reason as any close of a modal form here: RunModal does
  // not return until the dialog is closed.
  WhenRunning([&] { CloseDialog(opened, 0); });
  RunModal(opened, RecordingCallback);
  ResetRecording();
  // The form is made active again before the check, since text held back by mistake would be told
  // at this point.
  ASSERT_TRUE(Activate(WidgetOf(form)));
  QCoreApplication::processEvents();
  EXPECT_EQ(shownNotices.size(), 1U) << "nothing told of a form being made";

  SetNoticeListener(nullptr);
  CloseDialog(other, 0);
  CloseDialog(form, 0);
}

}  // namespace
