// Names for readers, taken from the form table. The tables list each caption after its box, so
// a caption is found by where it stands, in dialog units: directly above the box, left edges
// about level, or directly to its left on the same line. The caption's label becomes the box's
// buddy, which gives the "labelled by" relation, and its text, as shown, the box's name.
#include <QLabel>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "forms_accessibility.h"
#include "forms_internal.h"
#include "forms_text.h"

namespace {

// One average character is 4 horizontal units wide, one line of text 8 vertical units high.
constexpr int kCharacterWidth = 4;
// How far the bottom of a caption may stand from the top of its box: up to half a line above,
// or overlapping it by a quarter.
constexpr int kMostGapAbove = 4;
constexpr int kMostOverlapAbove = 2;
// How far a caption on the box's left may end before the box: two characters.
constexpr int kMostGapLeft = 2 * kCharacterWidth;

struct BitmapName {
  int resource;
  const char* name;
};
constexpr BitmapName kBitmapNames[] = {{119, "TOVRI logo"}};

bool IsCaption(const FormRow& row) {
  return row.kind == ControlKind::Label && row.caption && *row.caption &&
         row.width >= kCharacterWidth;
}

bool StandsAbove(const FormRow& caption, const FormRow& box) {
  const int gap = box.y - (caption.y + caption.height);
  return gap <= kMostGapAbove && gap >= -kMostOverlapAbove &&
         caption.x >= box.x - kCharacterWidth && caption.x < box.x + box.width;
}

bool StandsLeft(const FormRow& caption, const FormRow& box) {
  const int gap = box.x - (caption.x + caption.width);
  const int middle = caption.y + caption.height / 2;
  return gap >= 0 && gap <= kMostGapLeft && middle >= box.y && middle < box.y + box.height;
}

// The captions of a box: those above it (left to right), else the nearest on its left.
std::vector<const FormRow*> CaptionsOf(const FormRow& box, std::span<const FormRow> rows) {
  std::vector<const FormRow*> above;
  const FormRow* left = nullptr;
  for (const FormRow& row : rows) {
    if (!IsCaption(row))
      continue;
    if (StandsAbove(row, box))
      above.push_back(&row);
    else if (StandsLeft(row, box) && (!left || row.x + row.width > left->x + left->width))
      left = &row;
  }
  std::sort(above.begin(), above.end(),
            [](const FormRow* a, const FormRow* b) { return a->x < b->x; });
  if (above.empty() && left)
    above.push_back(left);
  return above;
}

QString ShownCaption(const FormRow& row) {
  return LabelDisplayText(row.caption);
}

void NameEditBox(WindowHandle dialog, const FormRow& box, std::span<const FormRow> rows) {
  QWidget* boxWidget = WidgetOf(GetControl(dialog, box.id));
  if (!boxWidget)
    return;
  QStringList names;
  for (const FormRow* caption : CaptionsOf(box, rows)) {
    const QString shown = ShownCaption(*caption);
    names.append(shown);
    // A buddy turns a '&' in the shown text into an Alt key, which the table did not give.
    auto* label = qobject_cast<QLabel*>(WidgetOf(GetControl(dialog, caption->id)));
    if (label && !shown.contains(u'&'))
      label->setBuddy(boxWidget);
  }
  if (names.isEmpty()) {
    if (const FormRow* frame = CaptionedFrameOf(box, rows))
      names.append(ShownCaption(*frame));
  }
  if (!names.isEmpty())
    boxWidget->setAccessibleName(names.join(QStringLiteral(", ")));
}

std::optional<QString> NameOfBitmap(const char* resource) {
  const int number = std::atoi(resource);
  for (const BitmapName& known : kBitmapNames) {
    if (known.resource == number)
      return QString::fromLatin1(known.name);
  }
  return std::nullopt;
}

}  // namespace

void DescribeFormForReaders(WindowHandle dialog, std::span<const FormRow> rows) {
  for (const FormRow& row : rows) {
    QWidget* widget = WidgetOf(GetControl(dialog, row.id));
    if (!widget)
      continue;
    switch (row.kind) {
      case ControlKind::Edit:
        NameEditBox(dialog, row, rows);
        break;
      case ControlKind::Image:
        if (const auto name = NameOfBitmap(row.caption))
          widget->setAccessibleName(*name);
        break;
      case ControlKind::StatusBar:
        widget->setAccessibleName(QStringLiteral("Status"));
        break;
      case ControlKind::Label:
        // Narrower than one character, a label cannot show its text: it holds state.
        if (row.width < kCharacterWidth)
          MarkHeldOutOfReading(widget);
        break;
      default:
        break;
    }
  }
}
