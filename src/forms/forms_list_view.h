#pragma once
// The read-only multi-line box that does not wrap (the Application list): the text is kept as
// the program's bytes in blocks of lines with a table of where each block starts, and only the
// lines in sight are laid out and drawn, so that taking a text of any length costs one pass over
// it and replacing a few of its lines costs about as much as those lines.
//
// It reads as a read-only QPlainTextEdit does: the same margins, line height, colours and
// scroll steps, selection with the mouse and with Shift and the movement keys, Ctrl+A, Ctrl+C
// and a context menu with Copy and Select All. The text it gives back is byte for byte what a
// QPlainTextEdit gives back for the same text: every line break, whatever its form (CR LF, a
// lone CR or LF), becomes one CR LF.

#include <QAbstractScrollArea>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAccessibleInterface;
class QMenu;
class QTextLayout;

// The text: bytes with CR LF breaks, and the byte where each line starts. A position is a
// character offset with one character per line break, as a QPlainTextEdit counts them.
//
// The bytes are held in blocks of whole lines (each line with its break in one block), so that
// replacing a few lines rewrites one or two blocks and the table of blocks, not the whole text.
// Each block is kept compressed, with the table of its line starts beside it: a list's lines
// are columns filled up with spaces and values much alike, which compress to a fifth or less of
// their bytes, and the lengths and places of lines are known without unpacking anything. The
// few blocks read last are kept unpacked, so that drawing the lines in sight or reading a line
// after another near it unpacks nothing again.
class ListText {
 public:
  ListText();
  // Takes the program's text and its limit in bytes (0: none), as the multi-line edit would
  // keep it: breaks made CR LF, then cut at the limit without splitting a break.
  void Assign(const std::string& bytes, int limit);
  // Replaces `count` lines from `first`, each with its break, by `lines`: the text is then the
  // one Assign gives for the whole changed text. Only that many lines are rewritten when the
  // replaced lines all end with a break, `lines` is empty or ends with CR LF and the limit is
  // not reached; otherwise the whole text is taken again.
  void ReplaceLines(int first, int count, const std::string& lines, int limit);
  std::string Bytes() const;
  std::size_t ByteCount() const { return firstByte_.back(); }
  int LineCount() const { return firstLine_.back(); }
  int Length() const { return static_cast<int>(ByteCount()) - (LineCount() - 1); }
  int LineStart(int line) const { return static_cast<int>(ByteOfLine(line)) - line; }
  int LineLength(int line) const;
  int LineOf(int position) const;
  int LongestLine() const { return longestLine_; }
  // How many bytes were cut into lines since the text was made: a replace takes its own lines
  // and the rest of the one or two blocks they fall in.
  long long BytesTaken() const { return bytesTaken_; }
  // The memory the text holds: its packed blocks, their tables of line starts, the blocks kept
  // unpacked and the table of blocks.
  std::size_t HeldBytes() const;
  std::string LineBytes(int line) const;
  QString Line(int line) const;
  // The characters between two positions, line breaks as LF.
  QString Between(int from, int to) const;

 private:
  struct Block {
    std::string packed;                    // the block's bytes, compressed
    std::size_t size = 0;                  // how many bytes they are
    std::vector<std::uint32_t> starts{0};  // where each line starts in those bytes
    bool measured = false;                 // whether the two below are set
    int longest = 0;                       // the first of its longest lines
    int longestLength = 0;
  };
  // A block read lately, unpacked.
  struct Unpacked {
    std::size_t block = 0;
    std::string bytes;
  };
  class Builder;
  struct Place {
    std::size_t block;
    int line;  // within the block
  };
  Place PlaceOf(int line) const;
  std::size_t ByteOfLine(int line) const;
  int LengthAt(Place place) const;
  // The bytes of a block; they stay valid until the next call.
  const std::string& Unpack(std::size_t block) const;
  void Reindex();
  void CutAt(std::size_t byte);

  std::vector<Block> blocks_;
  std::vector<int> firstLine_;          // per block, and the line count after the last
  std::vector<std::size_t> firstByte_;  // per block, and the byte count after the last
  int longestLine_ = 0;
  long long bytesTaken_ = 0;
  mutable std::vector<Unpacked> unpacked_;
  mutable std::size_t nextUnpacked_ = 0;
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
  // As SetText of the whole text with those lines replaced (see ListText::ReplaceLines).
  void ReplaceLines(int first, int count, const std::string& lines, int limit);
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
  void TakeText(const std::function<void()>& change);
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
