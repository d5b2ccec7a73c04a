// The read-only list box: its text (forms_list_view_text.cpp), and a viewport that lays out
// only the lines in sight. Its geometry copies what a QPlainTextEdit with a document margin
// of one pixel does, so that the list looks as that edit drew it: lines one font line apart,
// the margin above the first line only while it is in sight, scroll bar ranges counted in lines.
#include "forms_list_view.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "forms.h"
#include "forms_text.h"

// ---- The view --------------------------------------------------------------------------------

FormListView::FormListView(QWidget* parent) : QAbstractScrollArea(parent) {
  viewport()->setCursor(Qt::ArrowCursor);
  verticalScrollBar()->setSingleStep(1);
  // The two bars count in different units: the vertical one in lines, the horizontal one in
  // pixels.
  horizontalScrollBar()->setSingleStep(20);
  UpdateMetrics();
}

FormListView::~FormListView() = default;

void FormListView::Notify(unsigned notification) const {
  if (notify_)
    notify_(notification);
}

void FormListView::SetText(const std::string& bytes, int limit) {
  TakeText([&] { text_.Assign(bytes, limit); });
}

void FormListView::ReplaceLines(int first, int count, const std::string& lines, int limit) {
  TakeText([&] { text_.ReplaceLines(first, count, lines, limit); });
}

// A changed text shows as a text set whole: from its start, nothing selected.
void FormListView::TakeText(const std::function<void()>& change) {
  // A screen reader is told the text changed, with the text it had and the new one: only while
  // one listens, as building both costs a pass over each.
  const bool readerListens = QAccessible::isActive();
  // Read before the change runs, because afterwards text_ holds only the new text.
  const QString before = readerListens ? toPlainText() : QString();
  change();
  if (readerListens) {
    QAccessibleTextUpdateEvent update(this, 0, before, toPlainText());
    QAccessible::updateAccessibility(&update);
  }
  // The old offsets may lie past the end of the new text, so both go back to 0 before anything is
  // painted from them. EN_CHANGE goes out last, when the metrics, the scroll bars and the
  // selection already fit the new text.
  anchor_ = caret_ = 0;
  UpdateMetrics();
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  viewport()->update();
  Notify(EN_CHANGE);
}

// Must run after each change of font or text: the line height comes from the font, the width from
// both. The probe includes the leading just as LayOut does, so that the line spacing agrees with
// the lines drawn.
void FormListView::UpdateMetrics() {
  QTextLayout probe(QStringLiteral("x"), font());
  probe.beginLayout();
  QTextLine line = probe.createLine();
  line.setLeadingIncluded(true);
  probe.endLayout();
  // The height of a line leaves out a negative leading, so it is added here: a height of 15 with a
  // leading of -1.5 gives 15 - 1 = 14. The minimum of 1 keeps the divisions by lineHeight_ valid.
  lineHeight_ = std::max(1.0, line.height() + (line.leading() < 0 ? std::ceil(line.leading()) : 0));
  // A fixed-pitch font measures every line by its length; a proportional one widens the range
  // when a wider line is drawn.
  documentWidth_ =
      QFontMetricsF(font()).horizontalAdvance(text_.Line(text_.LongestLine())) + 2 * margin_;
  UpdateScrollBars();
}

// With a viewport 200 high, a margin of 1 and lines of 15, visible is 198 and 197 / 15 rounds down
// to 13 lines. A viewport too small for one line gives 0, and a short text gives its own line
// count.
int FormListView::FullyVisibleLines() const {
  // As the edit counts them from the bottom: the last line carries the margin below it.
  const double visible = viewport()->height() - margin_ - 1;
  const int fit = static_cast<int>(std::floor((visible - margin_) / lineHeight_));
  return std::clamp(fit, 0, text_.LineCount());
}

void FormListView::UpdateScrollBars() {
  const int full = FullyVisibleLines();
  // The largest value puts the last line at the bottom of the view: 100 lines with 13 fully
  // visible give a range of 0 to 87. A text that fits gives an empty range.
  verticalScrollBar()->setRange(0, std::max(0, text_.LineCount() - full));
  verticalScrollBar()->setPageStep(full);
  const int width = viewport()->width();
  horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(documentWidth_ - width)));
  horizontalScrollBar()->setPageStep(width);
}

int FormListView::FirstVisibleLine() const {
  return verticalScrollBar()->value();
}

double FormListView::TopOfLine(int line) const {
  const int first = FirstVisibleLine();
  return (line - first) * lineHeight_ + (first == 0 ? margin_ : 0);
}

// Painting, hit testing and character rectangles all go through this layout, so they agree on
// where each character is. The whole text line becomes the single layout line that callers fetch
// with lineAt(0).
void FormListView::LayOut(QTextLayout& layout, int line) const {
  layout.setText(text_.Line(line));
  layout.setFont(font());
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine laidOut = layout.createLine();
  laidOut.setLeadingIncluded(true);
  // Wide enough for any line, yet well below the int range, because Qt keeps text measures as
  // fixed-point numbers that a larger width could overflow.
  laidOut.setLineWidth(std::numeric_limits<int>::max() / 256.0);
  // The left margin is part of the layout, so cursorToX and xToCursor already count it and callers
  // must not add it again.
  laidOut.setPosition(QPointF(margin_, 0));
  layout.endLayout();
}

void FormListView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect area = event->rect();
  const QPalette colours = palette();
  const QPalette::ColorGroup selectionGroup = hasFocus() ? QPalette::Active : QPalette::Inactive;
  painter.setPen(colours.color(QPalette::Text));
  const double left = -horizontalScrollBar()->value();
  lastPaintLines_ = 0;
  for (int line = FirstVisibleLine(); line < text_.LineCount(); ++line) {
    const double top = TopOfLine(line);
    // Tops only grow from line to line, so nothing after this line can touch the area to be
    // painted.
    if (top > area.bottom())
      break;
    if (top + lineHeight_ < area.top())
      continue;
    QTextLayout layout;
    LayOut(layout, line);
    QList<QTextLayout::FormatRange> selected;
    const int start = text_.LineStart(line);
    // Turns the selection into columns of this line. With a selection of 5 to 30 and a line of
    // length 8 starting at 10, from is 0 and to is 9: the eight characters and the break. A
    // selection wholly before or after the line leaves to at or below from.
    const int from = std::max(SelectionStart() - start, 0);
    // A selection that runs on past the line's end shows its break as a space.
    const int to = std::min(SelectionEnd() - start, text_.LineLength(line) + 1);
    if (to > from) {
      QTextLayout::FormatRange range;
      range.start = from;
      range.length = to - from;
      range.format.setBackground(colours.brush(selectionGroup, QPalette::Highlight));
      range.format.setForeground(colours.brush(selectionGroup, QPalette::HighlightedText));
      selected.append(range);
    }
    layout.draw(&painter, QPointF(left, top), selected, area);
    // The natural width leaves out the layout's position, so both margins are added. The document
    // width only grows here; UpdateMetrics sets it afresh.
    const double width = layout.lineAt(0).naturalTextWidth() + 2 * margin_;
    if (width > documentWidth_) {
      documentWidth_ = width;
      // Queued because a new range can show or hide a scroll bar and so resize the viewport, which
      // must not happen in the middle of a paint. With this as the context object, the call is
      // dropped if the view is destroyed first.
      QMetaObject::invokeMethod(
          this, [this] { UpdateScrollBars(); }, Qt::QueuedConnection);
    }
    ++lastPaintLines_;
    ++linesLaidOut_;
  }
}

void FormListView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // Both the number of full lines and the visible width depend on the viewport's size.
  UpdateScrollBars();
}

void FormListView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange)
    UpdateMetrics();
  viewport()->update();
}

void FormListView::scrollContentsBy(int, int) {
  viewport()->update();
}

int FormListView::PositionAt(QPoint point) const {
  const int first = FirstVisibleLine();
  const int line =
      std::clamp(first + static_cast<int>(std::floor((point.y() - TopOfLine(first)) / lineHeight_)),
                 0, text_.LineCount() - 1);
  QTextLayout layout;
  LayOut(layout, line);
  // The layout knows nothing of scrolling, so the bar's value turns the viewport's x into the
  // line's x.
  const int column = layout.lineAt(0).xToCursor(point.x() + horizontalScrollBar()->value());
  return text_.LineStart(line) + std::clamp(column, 0, text_.LineLength(line));
}

// The result is in viewport coordinates and may lie outside the viewport when the position is
// scrolled out of sight. At the end of a line, where no character follows, the rectangle is as
// wide as a space.
QRect FormListView::CharacterRect(int position) const {
  position = std::clamp(position, 0, text_.Length());
  const int line = text_.LineOf(position);
  const int column = position - text_.LineStart(line);
  QTextLayout layout;
  LayOut(layout, line);
  const QTextLine laidOut = layout.lineAt(0);
  const double x = laidOut.cursorToX(column) - horizontalScrollBar()->value();
  const double width = column < text_.LineLength(line)
                           ? laidOut.cursorToX(column + 1) - laidOut.cursorToX(column)
                           : QFontMetricsF(font()).horizontalAdvance(u' ');
  return QRectF(x, TopOfLine(line), width, lineHeight_).toAlignedRect();
}

void FormListView::ScrollToPosition(int position) {
  const int line = text_.LineOf(std::clamp(position, 0, text_.Length()));
  const int first = FirstVisibleLine();
  // At least one line, or in a view lower than a line the second branch would scroll one line past
  // the target.
  const int full = std::max(1, FullyVisibleLines());
  if (line < first)
    verticalScrollBar()->setValue(line);
  else if (line >= first + full)
    verticalScrollBar()->setValue(line - full + 1);
  // Taken after the vertical scroll. Horizontally the bar moves just far enough: at 0, with a
  // right edge of 310 in a viewport 300 wide, it goes to 11, which puts that edge on pixel 299.
  const QRect character = CharacterRect(position);
  QScrollBar* across = horizontalScrollBar();
  if (character.left() < 0)
    across->setValue(across->value() + character.left() - static_cast<int>(margin_));
  else if (character.right() >= viewport()->width())
    across->setValue(across->value() + character.right() - viewport()->width() + 1);
}

// ---- Selection and copy ------------------------------------------------------------------------

void FormListView::Select(int anchor, int caret) {
  // Callers may pass offsets outside the text. Select neither scrolls nor touches a clipboard;
  // MoveCaret and PublishSelection do that.
  anchor_ = std::clamp(anchor, 0, text_.Length());
  caret_ = std::clamp(caret, 0, text_.Length());
  viewport()->update();
}

void FormListView::SelectAll() {
  Select(0, text_.Length());
}

void FormListView::MoveCaret(int position, bool extend) {
  Select(extend ? anchor_ : position, position);
  ScrollToPosition(caret_);
}

void FormListView::Copy() const {
  // With nothing selected the clipboard keeps what it holds.
  if (SelectionStart() < SelectionEnd())
    QGuiApplication::clipboard()->setText(SelectedText());
}

// Fills the separate selection clipboard that some platforms, such as X11, paste from with the
// middle button. It is called when a key or mouse gesture has finished a selection, not on every
// move of a drag.
void FormListView::PublishSelection() const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard->supportsSelection() && SelectionStart() < SelectionEnd())
    clipboard->setText(SelectedText(), QClipboard::Selection);
}

QMenu* FormListView::CreateContextMenu() {
  const bool showKeys = !QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus) &&
                        QGuiApplication::styleHints()->showShortcutsInContextMenus();
  const auto withKey = [showKeys](const char* text, QKeySequence::StandardKey key) {
    const QKeySequence sequence(key);
    // The labels are looked up in the translation context of Qt's own text control, so Qt's
    // translations apply to them.
    QString shown = QApplication::translate("QWidgetTextControl", text);
    // QMenu shows what follows a tab in the column for shortcuts.
    if (showKeys && !sequence.isEmpty())
      shown += u'\t' + sequence.toString(QKeySequence::NativeText);
    return shown;
  };
  auto* menu = new QMenu(this);
  QAction* copy = menu->addAction(withKey("&Copy", QKeySequence::Copy), this, [this] { Copy(); });
  copy->setIcon(QIcon::fromTheme(QStringLiteral("edit-copy")));
  copy->setObjectName(QStringLiteral("edit-copy"));
  // Whether the entries are enabled is settled when the menu is made, so a menu should be built
  // for each showing.
  copy->setEnabled(SelectionStart() < SelectionEnd());
  menu->addSeparator();
  QAction* all = menu->addAction(withKey("Select All", QKeySequence::SelectAll), this,
                                 [this] { SelectAll(); });
  all->setIcon(QIcon::fromTheme(QStringLiteral("edit-select-all")));
  all->setObjectName(QStringLiteral("select-all"));
  all->setEnabled(text_.Length() > 0);
  return menu;
}

void FormListView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = CreateContextMenu();
  // popup returns at once, so the menu has to delete itself when it closes; otherwise each one
  // would stay until the view is destroyed.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

// ---- Keys and the mouse ------------------------------------------------------------------------

bool FormListView::MoveCaretByKey(QKeyEvent* event) {
  const int line = text_.LineOf(caret_);
  const int column = caret_ - text_.LineStart(line);
  const bool byText = event->modifiers() & Qt::ControlModifier;
  // Keeps the column as far as the other line allows: from column 12 to a line of length 8 gives
  // column 8. The column is worked out again for each key, so a wider one is not remembered past a
  // short line.
  const auto onLine = [this, column](int other) {
    other = std::clamp(other, 0, text_.LineCount() - 1);
    return text_.LineStart(other) + std::min(column, text_.LineLength(other));
  };
  const int page = std::max(1, FullyVisibleLines());
  int position = caret_;
  switch (event->key()) {
    case Qt::Key_Left:
      // A break counts as one position, so a step left from the start of a line reaches the end of
      // the line before. The clamp below catches a step off either end of the text.
      position = caret_ - 1;
      break;
    case Qt::Key_Right:
      position = caret_ + 1;
      break;
    case Qt::Key_Up:
      position = line == 0 ? 0 : onLine(line - 1);
      break;
    case Qt::Key_Down:
      position = line + 1 == text_.LineCount() ? text_.Length() : onLine(line + 1);
      break;
    case Qt::Key_PageUp:
      position = onLine(line - page);
      break;
    case Qt::Key_PageDown:
      position = onLine(line + page);
      break;
    case Qt::Key_Home:
      position = byText ? 0 : text_.LineStart(line);
      break;
    case Qt::Key_End:
      position = byText ? text_.Length() : text_.LineStart(line) + text_.LineLength(line);
      break;
    default:
      // Tells keyPressEvent to go on and treat the key as one without a selection.
      return false;
  }
  MoveCaret(std::clamp(position, 0, text_.Length()), true);
  PublishSelection();
  return true;
}

void FormListView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    Copy();
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
    event->accept();
    return;
  }
  // Tried before the scrolling keys, since with Shift the same keys extend the selection.
  // Shift+Space is not a movement key and falls through to page up below.
  if ((event->modifiers() & Qt::ShiftModifier) && MoveCaretByKey(event)) {
    event->accept();
    return;
  }
  // Without Shift the keys scroll, as in a read-only QPlainTextEdit; Ctrl+Home and Ctrl+End go
  // to the top and the bottom as Home and End do.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  QScrollBar* down = verticalScrollBar();
  QScrollBar* across = horizontalScrollBar();
  switch (event->key()) {
    case Qt::Key_Space:
      down->triggerAction((modifiers & Qt::ShiftModifier) ? QAbstractSlider::SliderPageStepSub
                                                          : QAbstractSlider::SliderPageStepAdd);
      break;
    case Qt::Key_Home:
    case Qt::Key_End:
      // The keypad flag was masked out above, so Home and End on the keypad count as plain keys.
      // Other modifiers leave the event ignored, and it goes on to the parent.
      if (modifiers != Qt::NoModifier && modifiers != Qt::ControlModifier) {
        event->ignore();
        return;
      }
      down->triggerAction(event->key() == Qt::Key_Home ? QAbstractSlider::SliderToMinimum
                                                       : QAbstractSlider::SliderToMaximum);
      if (modifiers == Qt::ControlModifier)
        across->setValue(0);
      break;
    case Qt::Key_PageUp:
      down->triggerAction(QAbstractSlider::SliderPageStepSub);
      break;
    case Qt::Key_PageDown:
      down->triggerAction(QAbstractSlider::SliderPageStepAdd);
      break;
    case Qt::Key_Up:
      down->triggerAction(QAbstractSlider::SliderSingleStepSub);
      break;
    case Qt::Key_Down:
      down->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      break;
    case Qt::Key_Left:
      across->triggerAction(QAbstractSlider::SliderSingleStepSub);
      break;
    case Qt::Key_Right:
      across->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      break;
    default:
      event->ignore();  // Enter and the letters are the dialog's
      return;
  }
  event->accept();
}

void FormListView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton)
    return QAbstractScrollArea::mousePressEvent(event);
  // A plain press puts anchor and caret at the pointer, which clears the selection; with Shift the
  // anchor stays and the selection reaches to the pointer.
  MoveCaret(PositionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
  dragging_ = true;
}

void FormListView::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ && (event->buttons() & Qt::LeftButton))
    MoveCaret(PositionAt(event->position().toPoint()), true);
}

void FormListView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && dragging_) {
    // Only a press of the left button sets the flag, so the release after a double click does
    // nothing here.
    dragging_ = false;
    PublishSelection();
  }
}

void FormListView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton)
    return;
  // The word under the pointer: the run of letters and digits, or of other characters alike.
  const int position = PositionAt(event->position().toPoint());
  const int line = text_.LineOf(position);
  const QString shown = text_.Line(line);
  // A position at the end of the line takes its last character instead. An empty line gives -1 and
  // selects nothing.
  const int column = std::min(position - text_.LineStart(line), static_cast<int>(shown.size()) - 1);
  if (column < 0)
    return;
  const auto kind = [&shown](int at) {
    const QChar character = shown[at];
    return character.isLetterOrNumber() ? 0 : character.isSpace() ? 1 : 2;
  };
  // The run grows both ways while the kind stays the same: in "ab12  --", column 2 gives from 0
  // and to 4, column 5 gives the two spaces, 4 to 6.
  int from = column;
  int to = column + 1;
  while (from > 0 && kind(from - 1) == kind(column))
    --from;
  while (to < shown.size() && kind(to) == kind(column))
    ++to;
  Select(text_.LineStart(line) + from, text_.LineStart(line) + to);
  PublishSelection();
}

void FormListView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // The selection is drawn in other colours with and without the focus.
  viewport()->update();
  Notify(EN_SETFOCUS);
}

void FormListView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
  Notify(EN_KILLFOCUS);
}
