#pragma once
// The read-only multi-line box that does not wrap (the Application list): the text is kept as
// one buffer of the program's bytes with a table of where each line starts, and only the lines
// in sight are laid out and drawn, so that taking a text of any length costs one pass over it.
//
// It reads as a read-only QPlainTextEdit does: the same margins, line height, colours and
// scroll steps, selection with the mouse and with Shift and the movement keys, Ctrl+A, Ctrl+C
// and a context menu with Copy and Select All. The text it gives back is byte for byte what a
// QPlainTextEdit gives back for the same text: every line break, whatever its form (CR LF, a
// lone CR or LF), becomes one CR LF.

#include <QAbstractScrollArea>
#include <functional>
#include <string>
#include <vector>

class QAccessibleInterface;
class QMenu;
class QTextLayout;

// The text: bytes with CR LF breaks, and the byte where each line starts. A position is a
// character offset with one character per line break, as a QPlainTextEdit counts them.
class ListText {
 public:
  // Takes the program's text and its limit in bytes (0: none), as the multi-line edit would
  // keep it: breaks made CR LF, then cut at the limit without splitting a break.
  void Assign(const std::string& bytes, int limit);
  const std::string& Bytes() const { return bytes_; }
  int LineCount() const { return static_cast<int>(starts_.size()); }
  int Length() const { return static_cast<int>(bytes_.size()) - (LineCount() - 1); }
  int LineStart(int line) const { return static_cast<int>(starts_[Index(line)]) - line; }
  int LineLength(int line) const;
  int LineOf(int position) const;
  int LongestLine() const { return longestLine_; }
  QString Line(int line) const;
  // The characters between two positions, line breaks as LF.
  QString Between(int from, int to) const;

 private:
  static std::size_t Index(int line) { return static_cast<std::size_t>(line); }
  std::string bytes_;
  std::vector<std::size_t> starts_{0};
  int longestLine_ = 0;
};

class FormListView : public QAbstractScrollArea {
  Q_OBJECT
  Q_PROPERTY(bool readOnly READ isReadOnly CONSTANT)
  Q_PROPERTY(QString plainText READ toPlainText)
  Q_PROPERTY(int lineWrapMode READ lineWrapMode CONSTANT)

 public:
  explicit FormListView(QWidget* parent);
  ~FormListView() override;
  // Receives EN_SETFOCUS, EN_KILLFOCUS and EN_CHANGE (on every SetText).
  void SetNotify(std::function<void(unsigned)> notify) { notify_ = std::move(notify); }

  void SetText(const std::string& bytes, int limit);
  const ListText& Text() const { return text_; }
  bool isReadOnly() const { return true; }
  QString toPlainText() const { return text_.Between(0, text_.Length()); }
  int lineWrapMode() const { return 0; }  // as QPlainTextEdit::NoWrap: lines never wrap

  // Selection: the anchor stays, the caret moves; equal when nothing is selected.
  int Anchor() const { return anchor_; }
  int Caret() const { return caret_; }
  void Select(int anchor, int caret);
  void SelectAll();
  QString SelectedText() const { return text_.Between(SelectionStart(), SelectionEnd()); }
  int SelectionStart() const { return std::min(anchor_, caret_); }
  int SelectionEnd() const { return std::max(anchor_, caret_); }
  void Copy() const;
  // The context menu a read-only QPlainTextEdit offers: Copy and Select All.
  QMenu* CreateContextMenu();

  int FirstVisibleLine() const;
  int FullyVisibleLines() const;
  double LineHeight() const { return lineHeight_; }
  // The position at a point of the viewport, and the rectangle of a character in it.
  int PositionAt(QPoint point) const;
  QRect CharacterRect(int position) const;
  void ScrollToPosition(int position);
  // How many lines the last paint laid out, and how many were laid out since the widget was
  // made: only the lines in sight are ever laid out.
  int LinesLaidOutByLastPaint() const { return lastPaintLines_; }
  long long LinesLaidOut() const { return linesLaidOut_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void UpdateMetrics();
  void UpdateScrollBars();
  void Notify(unsigned notification) const;
  double TopOfLine(int line) const;
  void LayOut(QTextLayout& layout, int line) const;
  bool MoveCaretByKey(QKeyEvent* event);
  void MoveCaret(int position, bool extend);
  void PublishSelection() const;

  std::function<void(unsigned)> notify_;
  ListText text_;
  int anchor_ = 0;
  int caret_ = 0;
  bool dragging_ = false;
  double lineHeight_ = 1;
  double margin_ = 1;
  double documentWidth_ = 0;
  int lastPaintLines_ = 0;
  long long linesLaidOut_ = 0;
};

// What a screen reader is told about the box: a read-only text with lines to read.
QAccessibleInterface* NewListViewAccessible(FormListView* view);
