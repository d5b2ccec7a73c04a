// Group frames as readers meet them: each control a captioned frame encloses is a child of that
// frame, in the widget tree and in the accessibility tree, and the frame is a group named by its
// caption; the control keeps its place, tab order, stacking, font and colours.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QFont>
#include <QPalette>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "form_test_support.h"
#include "forms_accessibility.h"

namespace {

constexpr ControlKind kEdit = ControlKind::Edit;
constexpr ControlKind kLabel = ControlKind::Label;
constexpr ControlKind kFrame = ControlKind::GroupFrame;
constexpr ControlKind kOption = ControlKind::OptionButton;
constexpr ControlKind kButton = ControlKind::PushButton;
constexpr int kWindow = 0;

// Laid out as the Application Information form is: the frames come after what they hold, one
// frame inside another, a line listed after both frames, a frame without a caption.
const FormRow kGroupedForm[] = {
    {kEdit, 1, "", 48, 30, 100, 13, 0, 0},
    {kEdit, 2, "", 186, 30, 100, 13, 0, 0},
    {kOption, 3, "&Yes", 60, 67, 44, 10, 0x50030D09, 0},
    {kOption, 4, "&No", 60, 82, 44, 10, 0, 0},
    {kButton, 5, "&Save", 119, 118, 50, 15, 0, 0},
    {kFrame, 6, "Application Information", 20, 4, 434, 104, 0, 0},
    {kLabel, 7, "Application Name", 48, 19, 56, 10, 0, 0},
    {kFrame, 8, "Request Reregistration?", 48, 52, 88, 48, 0, 0},
    {kLabel, 9, "Data for  2  Applications", 185, 64, 239, 16, 0x50000001, 0, 0xFF0000, -1},
    {kFrame, 10, "", 300, 80, 60, 20, 0, 0},
    {kLabel, 11, "Inner", 310, 86, 40, 10, 0, 0},
    {kLabel, 12, "Outside", 20, 110, 50, 10, 0, 0},
    {kFrame, 13, "PIN && Server", 20, 136, 200, 20, 0, 0},
};

// Where each control is read: the innermost frame with a caption that holds it.
const std::map<int, int> kParentOf = {
    {1, 6}, {2, 6}, {3, 8},  {4, 8},  {5, kWindow},  {6, kWindow},  {7, 6},
    {8, 6}, {9, 6}, {10, 6}, {11, 6}, {12, kWindow}, {13, kWindow},
};

WindowHandle NewGroupedForm() {
  WindowHandle dialog = NewDialog(nullptr, "TOVRI Groups", 10, 10, 475, 160, 0x94C808D4, 0);
  AddFormRows(dialog, kGroupedForm);
  return dialog;
}

// The same controls, one by one and never seated in a frame: how each looks in the window.
WindowHandle NewUngroupedForm() {
  WindowHandle dialog = NewDialog(nullptr, "TOVRI Flat", 10, 10, 475, 160, 0x94C808D4, 0);
  for (const FormRow& row : kGroupedForm) {
    AddControl(dialog, row.kind, row.id, row.caption, row.x, row.y, row.width, row.height,
               row.style, row.extendedStyle);
    if (row.textColor != kStandardControlColor || row.backgroundColor != kStandardControlColor)
      SetControlColor(dialog, row.id, row.textColor, row.backgroundColor);
  }
  return dialog;
}

QWidget* Control(WindowHandle dialog, int id) {
  return id == kWindow ? WidgetOf(dialog) : WidgetOf(GetControl(dialog, id));
}

QAccessibleInterface* ReaderOf(QWidget* widget) {
  return QAccessible::queryAccessibleInterface(widget);
}

int IdOf(WindowHandle dialog, const QObject* object) {
  for (const auto& control : LiveDialog(dialog)->controls) {
    if (control->widget == object)
      return control->id;
  }
  return -1;
}

QRect InWindow(const QWidget* widget) {
  return {widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()};
}

TEST(GroupFrames, EachControlIsReadAsPartOfTheInnermostCaptionedFrameHoldingIt) {
  InstallFormAccessibility();
  WindowHandle dialog = NewGroupedForm();
  for (const auto& [id, parentId] : kParentOf) {
    SCOPED_TRACE("control " + std::to_string(id));
    QWidget* widget = Control(dialog, id);
    QWidget* parent = Control(dialog, parentId);
    EXPECT_EQ(widget->parentWidget(), parent);
    QAccessibleInterface* reader = ReaderOf(widget);
    ASSERT_NE(reader->parent(), nullptr);
    EXPECT_EQ(reader->parent()->object(), parent);
    const int index = reader->parent()->indexOfChild(reader);
    ASSERT_GE(index, 0) << "its parent reads it among its children";
    EXPECT_EQ(reader->parent()->child(index), reader);
  }
  for (const auto& [id, caption] : std::map<int, QString>{
           {6, "Application Information"}, {8, "Request Reregistration?"}, {13, "PIN & Server"}}) {
    SCOPED_TRACE("frame " + std::to_string(id));
    QAccessibleInterface* frame = ReaderOf(Control(dialog, id));
    EXPECT_EQ(frame->role(), QAccessible::Grouping);
    EXPECT_EQ(frame->text(QAccessible::Name), caption);
  }
  CloseDialog(dialog, 0);
}

std::set<int> RelatedIds(WindowHandle dialog, QWidget* widget, QAccessible::Relation kind) {
  std::set<int> ids;
  for (const auto& [other, relation] : ReaderOf(widget)->relations(kind))
    ids.insert(IdOf(dialog, other->object()));
  return ids;
}

// A frame's caption labels the controls it holds; its texts are labelled by nothing, so that a
// reader still reads a loose text such as the count line with its window.
TEST(GroupFrames, ACaptionedFrameLabelsTheControlsItHoldsButNotItsTexts) {
  InstallFormAccessibility();
  WindowHandle dialog = NewGroupedForm();
  const std::map<int, std::set<int>> labelledBy = {{1, {6, 7}}, {2, {6}}, {3, {8}}, {4, {8}},
                                                   {8, {6}},    {7, {}},  {9, {}},  {11, {}}};
  for (const auto& [id, labels] : labelledBy) {
    SCOPED_TRACE("control " + std::to_string(id));
    EXPECT_EQ(RelatedIds(dialog, Control(dialog, id), QAccessible::Label), labels);
  }
  EXPECT_EQ(RelatedIds(dialog, Control(dialog, 6), QAccessible::Labelled),
            (std::set<int>{1, 2, 8, 10}));
  CloseDialog(dialog, 0);
}

// The tree read depth first, children in the order their parent gives them.
void ReadTree(WindowHandle dialog, QAccessibleInterface* node, std::vector<int>& ids) {
  for (int i = 0; i < node->childCount(); ++i) {
    QAccessibleInterface* child = node->child(i);
    ids.push_back(IdOf(dialog, child->object()));
    ReadTree(dialog, child, ids);
  }
}

TEST(GroupFrames, ReadingTheTreeMeetsTheFocusableControlsInTabOrder) {
  InstallFormAccessibility();
  WindowHandle dialog = NewGroupedForm();
  std::vector<int> read;
  ReadTree(dialog, ReaderOf(WidgetOf(dialog)), read);
  EXPECT_EQ(read, (std::vector<int>{6, 1, 2, 8, 3, 4, 7, 9, 10, 11, 5, 12, 13}));
  std::vector<int> readFocusable;
  for (int id : read) {
    if (Control(dialog, id)->focusPolicy() & Qt::TabFocus)
      readFocusable.push_back(id);
  }
  std::vector<int> tabOrder;
  QWidget* window = WidgetOf(dialog);
  for (QWidget* next = window->nextInFocusChain(); next != window;
       next = next->nextInFocusChain()) {
    const int id = IdOf(dialog, next);
    if (id > 0 && (next->focusPolicy() & Qt::TabFocus))
      tabOrder.push_back(id);
  }
  EXPECT_EQ(tabOrder, (std::vector<int>{1, 2, 3, 4, 5})) << "the tab order is the creation order";
  EXPECT_EQ(readFocusable, tabOrder);
  CloseDialog(dialog, 0);
}

TEST(GroupFrames, AControlKeepsItsPlaceStackingFontAndColoursInItsFrame) {
  WindowHandle grouped = NewGroupedForm();
  WindowHandle flat = NewUngroupedForm();
  FontHandle bold = MakeFont("MS Sans Serif", 8, 700);
  SetControlFont(grouped, 6, bold);  // as the Application Information frame's own font
  for (const FormRow& row : kGroupedForm) {
    SCOPED_TRACE("control " + std::to_string(row.id));
    QWidget* seated = Control(grouped, row.id);
    QWidget* alone = Control(flat, row.id);
    EXPECT_EQ(InWindow(seated), InWindow(alone));
    EXPECT_TRUE(seated->parentWidget()->rect().contains(seated->geometry()))
        << "nothing of it is cut off by its frame";
    if (row.id != 6) {
      EXPECT_EQ(seated->font(), alone->font());
      EXPECT_EQ(seated->palette(), alone->palette());
    }
  }
  // Within a frame, as in the window, a later control lies beneath the earlier ones.
  QWidget* frame = Control(grouped, 6);
  std::vector<int> topToBottom;
  const QObjectList stacked = frame->children();  // bottom first
  for (auto it = stacked.rbegin(); it != stacked.rend(); ++it) {
    const int id = IdOf(grouped, *it);
    if (id > 0)
      topToBottom.push_back(id);
  }
  EXPECT_EQ(topToBottom, (std::vector<int>{1, 2, 7, 8, 9, 10, 11}));
  bool allShown = false;
  WhenRunning([&] {
    allShown = WaitUntil([&] { return WidgetOf(grouped)->isVisible(); });
    for (const FormRow& row : kGroupedForm)
      allShown = allShown && Control(grouped, row.id)->isVisible();
    CloseDialog(grouped, 0);
  });
  RunModal(grouped, RecordingCallback);
  EXPECT_TRUE(allShown) << "every control shows with its window";
  CloseDialog(flat, 0);
  DeleteFont(bold);
}

}  // namespace
