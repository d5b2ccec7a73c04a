// Group frames as containers. A form table lists a frame as one more control beside the ones it
// encloses; drawn, the two look the same either way, but a screen reader learns what a control
// belongs to from its parent in the widget tree only. So each control the table places inside a
// captioned frame becomes a child of that frame's widget: the reader then hears "Request
// Reregistration?" with the option that answers it. Nothing else changes: the control keeps its
// place in the window, its place in the tab order, its stacking among the frame's other controls,
// and its font and colours, which it would otherwise take from the frame (the "Application
// Information" frame has a bold font of its own).
#include <QFont>
#include <QPalette>
#include <QWidget>

#include "forms_internal.h"

namespace {

long Area(const FormRow& row) {
  return static_cast<long>(row.width) * row.height;
}

bool Encloses(const FormRow& frame, const FormRow& box) {
  if (&frame == &box || frame.kind != ControlKind::GroupFrame)
    return false;
  // A frame holds only a smaller frame: two frames of one size stay side by side.
  if (box.kind == ControlKind::GroupFrame && Area(box) >= Area(frame))
    return false;
  return frame.x <= box.x && frame.y <= box.y && box.x + box.width <= frame.x + frame.width &&
         box.y + box.height <= frame.y + frame.height;
}

// The widget keeps the font and palette it has now, whatever its new parent has.
void KeepLooks(QWidget* widget) {
  QFont font = widget->font();
  font.setResolveMask(QFont::AllPropertiesResolved);
  widget->setFont(font);
  QPalette palette = widget->palette();
  palette.setResolveMask(~QPalette::ResolveMask{0});
  widget->setPalette(palette);
}

void MoveInto(QWidget* widget, QWidget* frame) {
  const QPoint inWindow = widget->mapTo(widget->window(), QPoint(0, 0));
  const bool explicitlyHidden =
      widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
  KeepLooks(widget);
  widget->setParent(frame);
  widget->move(frame->mapFrom(frame->window(), inWindow));
  widget->lower();  // moved in creation order: a later control lies beneath the earlier ones
  if (!explicitlyHidden && frame->isVisible())
    widget->show();
}

}  // namespace

const FormRow* CaptionedFrameOf(const FormRow& box, std::span<const FormRow> rows) {
  const FormRow* found = nullptr;
  for (const FormRow& row : rows) {
    if (!row.caption || !*row.caption || !Encloses(row, box))
      continue;
    if (!found || Area(row) < Area(*found))
      found = &row;
  }
  return found;
}

void SeatControlsInGroupFrames(WindowHandle dialog, std::span<const FormRow> rows) {
  for (const FormRow& row : rows) {
    const FormRow* frame = CaptionedFrameOf(row, rows);
    QWidget* widget = frame ? WidgetOf(GetControl(dialog, row.id)) : nullptr;
    QWidget* frameWidget = frame ? WidgetOf(GetControl(dialog, frame->id)) : nullptr;
    if (widget && frameWidget && widget->parentWidget() != frameWidget)
      MoveInto(widget, frameWidget);
  }
}
