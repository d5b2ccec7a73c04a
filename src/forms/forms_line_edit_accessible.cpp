// What a screen reader is told about a one-line edit box. Qt's own interface for a line edit
// loops for ever when a reader asks for the word or sentence at the end of the text (a reader
// asks that after Ctrl+Left), and for a password box it hands out the real characters in some
// places while it says the text is empty in others. This one answers every boundary question
// from a table of the text's boundaries, so that each question ends, and it shows a password box
// as one mask character per typed character everywhere, as other desktop toolkits do.
#include <QAccessibleWidget>
#include <QLineEdit>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <vector>

#include "forms_accessibility.h"

namespace {

// The items of a text, as the offsets where one ends and the next begins, 0 and the length
// included. A word item is a word or the run of spaces or marks between two words.
std::vector<int> ItemBounds(const QString& text, QAccessible::TextBoundaryType boundary) {
  const int length = static_cast<int>(text.size());
  std::vector<int> bounds{0};
  QTextBoundaryFinder::BoundaryType type = QTextBoundaryFinder::Grapheme;
  switch (boundary) {
    case QAccessible::WordBoundary:
      type = QTextBoundaryFinder::Word;
      break;
    case QAccessible::SentenceBoundary:
      type = QTextBoundaryFinder::Sentence;
      break;
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary:
    case QAccessible::NoBoundary:
      // One line: the whole text is one item.
      bounds.push_back(length);
      return bounds;
    case QAccessible::CharBoundary:
      break;
  }
  QTextBoundaryFinder finder(type, text);
  const auto itemEdge = QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem;
  for (int position = finder.toNextBoundary(); position > 0 && position < length;
       position = finder.toNextBoundary()) {
    if (boundary == QAccessible::CharBoundary || (finder.boundaryReasons() & itemEdge))
      bounds.push_back(position);
  }
  bounds.push_back(length);
  return bounds;
}

enum class Item { Before, At, After };

// The item at, before or after an offset. At the end of the text the item at the offset is the
// last one (the caret stands after it); an item that does not exist is empty, at -1.
QString ItemOf(const QString& text, QAccessible::TextBoundaryType boundary, int offset, Item which,
               int* startOffset, int* endOffset) {
  *startOffset = *endOffset = -1;
  const int length = static_cast<int>(text.size());
  if (offset == -1)
    offset = length;
  if (length == 0 || offset < 0 || offset > length)
    return {};
  const std::vector<int> bounds = ItemBounds(text, boundary);
  const int items = static_cast<int>(bounds.size()) - 1;
  int at =
      static_cast<int>(std::upper_bound(bounds.begin(), bounds.end(), offset) - bounds.begin()) - 1;
  if (at >= items) {
    if (boundary == QAccessible::CharBoundary && which == Item::At)
      return {};  // no character stands at the end
    at = items - 1;
  }
  const int wanted = which == Item::Before ? at - 1 : which == Item::After ? at + 1 : at;
  if (wanted < 0 || wanted >= items)
    return {};
  *startOffset = bounds[static_cast<std::size_t>(wanted)];
  *endOffset = bounds[static_cast<std::size_t>(wanted) + 1];
  return text.mid(*startOffset, *endOffset - *startOffset);
}

class LineEditAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit LineEditAccessible(QLineEdit* edit)
      : QAccessibleWidget(edit, QAccessible::EditableText) {
    addControllingSignal(QStringLiteral("textChanged(const QString&)"));
    addControllingSignal(QStringLiteral("returnPressed()"));
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = !Edit()->isReadOnly();
    state.readOnly = Edit()->isReadOnly();
    state.selectableText = true;
    state.passwordEdit = IsPasswordBox(Edit());
    return state;
  }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value)
      return Shown();
    return QAccessibleWidget::text(kind);
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface)
      return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  void selection(int index, int* startOffset, int* endOffset) const override {
    const bool has = index == 0 && Edit()->hasSelectedText();
    *startOffset = has ? Edit()->selectionStart() : 0;
    *endOffset = has ? Edit()->selectionEnd() : 0;
  }
  int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
  void addSelection(int startOffset, int endOffset) override {
    setSelection(0, startOffset, endOffset);
  }
  void removeSelection(int index) override {
    if (index == 0)
      Edit()->deselect();
  }
  void setSelection(int index, int startOffset, int endOffset) override {
    if (index == 0)
      Edit()->setSelection(startOffset, endOffset - startOffset);
  }
  int cursorPosition() const override { return Edit()->cursorPosition(); }
  void setCursorPosition(int position) override { Edit()->setCursorPosition(position); }

  QString text(int startOffset, int endOffset) const override {
    const QString shown = Shown();
    if (endOffset < 0 || endOffset > shown.size())
      endOffset = static_cast<int>(shown.size());
    startOffset = std::clamp(startOffset, 0, endOffset);
    return shown.mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return static_cast<int>(Shown().size()); }

  // Measured from the caret, which Qt places with the box's scrolling applied.
  QRect characterRect(int offset) const override {
    const QString shown = Edit()->displayText();
    if (offset < 0 || offset >= shown.size())
      return {};
    const QFontMetrics metrics = Edit()->fontMetrics();
    const QRect caret = Edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const int caretX = caret.center().x();
    const int left = caretX + metrics.horizontalAdvance(shown.left(offset)) -
                     metrics.horizontalAdvance(shown.left(Edit()->cursorPosition()));
    const int width = metrics.horizontalAdvance(shown.mid(offset, 1));
    const QRect inBox(left, caret.top(), width, caret.height());
    return {Edit()->mapToGlobal(inBox.topLeft()), inBox.size()};
  }
  int offsetAtPoint(const QPoint& point) const override {
    const QPoint inBox = Edit()->mapFromGlobal(point);
    if (!Edit()->rect().contains(inBox))
      return -1;
    for (int offset = 0; offset < characterCount(); ++offset) {
      const QRect rect = characterRect(offset);
      if (rect.isValid() && point.x() < rect.right())
        return offset;
    }
    return characterCount();
  }
  void scrollToSubstring(int startIndex, int) override { Edit()->setCursorPosition(startIndex); }
  QString attributes(int, int* startOffset, int* endOffset) const override {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
  }

  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                       int* endOffset) const override {
    return ItemOf(Shown(), boundary, Caret(offset), Item::At, startOffset, endOffset);
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                           int* endOffset) const override {
    return ItemOf(Shown(), boundary, Caret(offset), Item::Before, startOffset, endOffset);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                          int* endOffset) const override {
    return ItemOf(Shown(), boundary, Caret(offset), Item::After, startOffset, endOffset);
  }

 private:
  QLineEdit* Edit() const { return static_cast<QLineEdit*>(widget()); }
  QString Shown() const { return ReaderTextOf(Edit(), Edit()->text()); }
  // -2 asks about the caret's offset.
  int Caret(int offset) const { return offset == -2 ? Edit()->cursorPosition() : offset; }
};

}  // namespace

bool IsPasswordBox(const QLineEdit* edit) {
  return edit->echoMode() != QLineEdit::Normal;
}

QString ReaderTextOf(const QLineEdit* edit, const QString& text) {
  switch (edit->echoMode()) {
    case QLineEdit::Normal:
      return text;
    case QLineEdit::NoEcho:
      return {};
    default:
      return QString(text.size(), kPasswordMask);
  }
}

QAccessibleInterface* NewLineEditAccessible(QLineEdit* edit) {
  return new LineEditAccessible(edit);
}
