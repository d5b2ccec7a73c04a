// What a screen reader is told about the list box: a read-only, multi-line text, named and
// labelled like every edit box of a form, whose text, lines, selection and character positions
// it can read without the whole text being copied out for each question.
#include <QAccessibleWidget>
#include <QScrollBar>

#include "forms_list_view.h"

namespace {

// Answers a screen reader straight from the view and keeps no copy of text, caret or selection, so
// each answer fits the view as it is at that moment. Offsets are ListText positions, with one
// character for each line break. QAccessibleWidget supplies what is not particular to a text.
class ListViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  // The role is that of an edit box; state() adds that it is read-only.
  explicit ListViewAccessible(FormListView* view)
      : QAccessibleWidget(view, QAccessible::EditableText) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
  }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value)
      return View()->toPlainText();
    return QAccessibleWidget::text(kind);
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast is needed because the class has two bases: the text interface lies at another
    // address than the object's first base, and a void pointer would lose that difference.
    if (type == QAccessible::TextInterface)
      return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  void selection(int index, int* startOffset, int* endOffset) const override {
    // There is at most one selection, with index 0. Any other index, or an empty selection, gives
    // 0 and 0.
    const bool has = index == 0 && selectionCount() == 1;
    *startOffset = has ? View()->SelectionStart() : 0;
    *endOffset = has ? View()->SelectionEnd() : 0;
  }
  int selectionCount() const override {
    return View()->SelectionStart() < View()->SelectionEnd() ? 1 : 0;
  }
  void addSelection(int startOffset, int endOffset) override {
    // The view holds a single selection, so adding one replaces the one before.
    setSelection(0, startOffset, endOffset);
  }
  void removeSelection(int index) override {
    if (index == 0)
      View()->Select(View()->Caret(), View()->Caret());
  }
  void setSelection(int index, int startOffset, int endOffset) override {
    if (index == 0)
      View()->Select(startOffset, endOffset);
  }
  int cursorPosition() const override { return View()->Caret(); }
  void setCursorPosition(int position) override {
    View()->Select(position, position);
    View()->ScrollToPosition(position);
  }

  QString text(int startOffset, int endOffset) const override {
    // A negative end stands for the end of the text.
    if (endOffset < 0)
      endOffset = characterCount();
    return View()->Text().Between(startOffset, endOffset);
  }
  int characterCount() const override { return View()->Text().Length(); }

  QRect characterRect(int offset) const override {
    // The view answers in viewport coordinates, while accessibility works in screen coordinates;
    // offsetAtPoint converts the other way.
    const QRect inView = View()->CharacterRect(offset);
    return {View()->viewport()->mapToGlobal(inView.topLeft()), inView.size()};
  }
  int offsetAtPoint(const QPoint& point) const override {
    const QPoint inView = View()->viewport()->mapFromGlobal(point);
    // PositionAt clamps to the nearest line and column, so a point outside the viewport has to be
    // turned away here.
    return View()->viewport()->rect().contains(inView) ? View()->PositionAt(inView) : -1;
  }
  void scrollToSubstring(int startIndex, int) override { View()->ScrollToPosition(startIndex); }
  // The whole text is one run without attributes, whatever the offset asked about.
  QString attributes(int, int* startOffset, int* endOffset) const override {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
  }

  // Lines are read from the line table; a line includes its break, as a reader expects.
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                       int* endOffset) const override {
    if (boundary != QAccessible::LineBoundary)
      return QAccessibleTextInterface::textAtOffset(offset, boundary, startOffset, endOffset);
    return LineAround(View()->Text().LineOf(offset), startOffset, endOffset);
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                           int* endOffset) const override {
    if (boundary != QAccessible::LineBoundary)
      return QAccessibleTextInterface::textBeforeOffset(offset, boundary, startOffset, endOffset);
    // On the first line this asks for line -1, which LineAround answers with an empty text;
    // textAfterOffset relies on the same at the last line.
    return LineAround(View()->Text().LineOf(offset) - 1, startOffset, endOffset);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                          int* endOffset) const override {
    if (boundary != QAccessible::LineBoundary)
      return QAccessibleTextInterface::textAfterOffset(offset, boundary, startOffset, endOffset);
    return LineAround(View()->Text().LineOf(offset) + 1, startOffset, endOffset);
  }

 private:
  FormListView* View() const { return static_cast<FormListView*>(widget()); }

  QString LineAround(int line, int* startOffset, int* endOffset) const {
    const ListText& text = View()->Text();
    // Offsets of -1 tell the reader that there is no such line.
    if (line < 0 || line >= text.LineCount()) {
      *startOffset = *endOffset = -1;
      return {};
    }
    *startOffset = text.LineStart(line);
    *endOffset = line + 1 < text.LineCount() ? text.LineStart(line + 1) : text.Length();
    return text.Between(*startOffset, *endOffset);
  }
};

}  // namespace

QAccessibleInterface* NewListViewAccessible(FormListView* view) {
  // The caller receives a newly allocated object and has to see to its deletion.
  return new ListViewAccessible(view);
}
