// Groups: edit boxes named after their captions by where the captions stand in the form table;
// the window's role, modal state and reading order; images, the status line and state-holding
// labels; message boxes.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <algorithm>
#include <set>
#include <vector>

#include "form_test_support.h"
#include "forms_accessibility.h"

namespace {

QAccessibleInterface* ReaderOf(WindowHandle dialog, int id) {
  return QAccessible::queryAccessibleInterface(WidgetOf(GetControl(dialog, id)));
}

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

struct CaptionCase {
  const char* name;
  std::vector<FormRow> rows;  // the box under test is id 1
  QString expectedName;
  std::set<int> expectedLabels;
};

void PrintTo(const CaptionCase& row, std::ostream* out) {
  *out << row.name;
}

class CaptionPairing : public ::testing::TestWithParam<CaptionCase> {};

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
                      CaptionCase{"NoCaptionTheInnermostCaptionedFrameNamesIt",
                                  {{kEdit, 1, "", 16, 100, 100, 40, 0x50210004, 0},
                                   {kFrame, 2, "Outer", 4, 4, 190, 190, 0, 0},
                                   {kFrame, 3, "", 10, 90, 120, 60, 0, 0},
                                   {kFrame, 4, "Message &Body:", 8, 88, 180, 100, 0, 0}},
                                  "Message Body:",
                                  {}},
                      CaptionCase{"ACaptionShowingAnAmpersandNamesButGetsNoAltKey",
                                  {{kEdit, 1, "", 24, 36, 100, 13, 0, 0},
                                   {kLabel, 2, "PIN && Server", 24, 24, 56, 10, 0, 0}},
                                  "PIN & Server",
                                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CaptionPairing, ABuddyGivesNoShortcutOfItsOwn) {
  WindowHandle dialog = NewTestDialog();
  const FormRow rows[] = {{kEdit, 1, "", 24, 36, 100, 13, 0, 0},
                          {kLabel, 2, "PIN && Server", 24, 24, 56, 10, 0, 0},
                          {kEdit, 3, "", 150, 36, 100, 13, 0, 0},
                          {kLabel, 4, "Last Name", 150, 24, 56, 10, 0, 0}};
  AddFormRows(dialog, rows);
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

std::vector<int> ReadOrder(WindowHandle dialog) {
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(WidgetOf(dialog));
  std::vector<int> ids;
  for (int i = 0; i < window->childCount(); ++i) {
    QAccessibleInterface* child = window->child(i);
    EXPECT_EQ(window->indexOfChild(child), i);
    for (const auto& control : LiveDialog(dialog)->controls) {
      if (control->widget == child->object())
        ids.push_back(control->id);
    }
  }
  return ids;
}

TEST(ReadingOrder, ChildrenComeInTabOrderWithoutTheLabelThatHoldsState) {
  WindowHandle dialog = NewTestDialog();
  AddFormRows(dialog, kReadingForm);
  EXPECT_EQ(ReadOrder(dialog), (std::vector<int>{10, 11, 12, 13, 14, 16}));
  QAccessibleInterface* held = ReaderOf(dialog, 15);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(WidgetOf(dialog))->indexOfChild(held), -1);
  CloseDialog(dialog, 0);
}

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
  WhenRunning([&] {
    modalWhileOpen = formReader->state().modal;
    CloseDialog(form, 0);
  });
  RunModal(form, RecordingCallback);
  EXPECT_TRUE(modalWhileOpen);
  EXPECT_FALSE(mainReader->state().modal);
  CloseDialog(main, 0);
}

TEST(WhatIsRead, TheLogoIsNamedAndTheStatusLineReadsItsTextAsItsValue) {
  WindowHandle dialog = NewTestDialog();
  AddFormRows(dialog, kReadingForm);
  QAccessibleInterface* logo = ReaderOf(dialog, 11);
  EXPECT_EQ(logo->role(), QAccessible::Graphic);
  EXPECT_EQ(logo->text(QAccessible::Name), QStringLiteral("TOVRI logo"));
  SetControlText(dialog, 10, "  Data for  2  Applications");
  QAccessibleInterface* status = ReaderOf(dialog, 10);
  EXPECT_EQ(status->role(), QAccessible::StaticText);
  EXPECT_EQ(status->text(QAccessible::Name), QStringLiteral("Status"));
  EXPECT_EQ(status->text(QAccessible::Value), QStringLiteral("  Data for  2  Applications"));
  ASSERT_NE(status->textInterface(), nullptr);
  EXPECT_EQ(status->textInterface()->text(0, -1), QStringLiteral("  Data for  2  Applications"));
  QAccessibleInterface* caption = ReaderOf(dialog, 14);
  EXPECT_EQ(caption->text(QAccessible::Name), QStringLiteral("Name"));
  const auto labels = caption->relations(QAccessible::Labelled);
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0].first->object(), WidgetOf(GetControl(dialog, 13)));
  CloseDialog(dialog, 0);
}

struct IconCase {
  QMessageBox::Icon icon;
  const char* expectedName;  // nullptr: no icon is shown, so none is read
};

TEST(MessageBoxes, AModalBoxIsAnAlertAndItsIconIsNamedByItsKind) {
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
    box.setWindowModality(Qt::ApplicationModal);
    NameMessageBoxIcon(box);
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&box);
    EXPECT_EQ(reader->role(), QAccessible::AlertMessage);
    EXPECT_TRUE(reader->state().modal);
    EXPECT_EQ(reader->text(QAccessible::Description), box.text());
    std::vector<QString> images;
    for (int i = 0; i < reader->childCount(); ++i) {
      EXPECT_FALSE(static_cast<QWidget*>(reader->child(i)->object())->isHidden())
          << "what the box does not show is not read";
      if (reader->child(i)->role() == QAccessible::Graphic)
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

}  // namespace
