// The input filter of the edit boxes.
//
// A one-line box takes text four ways besides single keys: the paste key, the context menu's
// Paste, the middle button's paste of the selection, a drop, and an input method's commit. Each
// is looked at whole before the box takes it, because the box itself would cut a text at its
// limit before any validator saw it, and keep a line break that it shows as a blank.
#include "forms_input.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QToolTip>
#include <QValidator>

#include "forms_text.h"

namespace {

void TellRefused(QWidget* box, const QString& text) {
  QApplication::beep();
  QToolTip::showText(box->mapToGlobal(QPoint(0, box->height())), text, box);
}

bool IsPasswordBox(const QWidget* box) {
  const auto* edit = qobject_cast<const QLineEdit*>(box);
  return edit && edit->echoMode() != QLineEdit::Normal;
}

// Tells the user and answers false when the text holds a character the tables cannot hold.
bool AcceptsCharacters(QWidget* box, const QString& text) {
  const QString refused = CharactersOutsideWindows1252(text);
  if (refused.isEmpty())
    return true;
  TellRefused(box, IsPasswordBox(box) ? RefusedPasswordInputText() : RefusedInputText(refused));
  return false;
}

bool HoldsLineBreak(const QString& text) {
  for (const QChar character : text) {
    if (character == u'\n' || character == u'\r' || character == QChar::LineSeparator ||
        character == QChar::ParagraphSeparator)
      return true;
  }
  return false;
}

// Whether the one-line box may take the text whole, where `replaced` of its characters give way
// to it; when not, tells the user.
bool AcceptsInsertion(QLineEdit* edit, const QString& text, qsizetype replaced) {
  if (edit->isReadOnly() || text.isEmpty())
    return true;
  if (!AcceptsCharacters(edit, text))
    return false;
  // Refused rather than cut at the break: a value copied over two lines would otherwise be
  // stored as its first line alone, a wrong code with no word said.
  if (HoldsLineBreak(text)) {
    TellRefused(edit, RefusedLineBreakText());
    return false;
  }
  if (edit->text().size() - replaced + text.size() > edit->maxLength()) {
    TellRefused(edit, RefusedTooLongText(edit->maxLength()));
    return false;
  }
  return true;
}

qsizetype SelectedLength(const QLineEdit* edit) {
  return edit->selectedText().size();
}

// Looks at every text that comes into a one-line box other than by single keys.
class InsertionGuard : public QObject {
 public:
  explicit InsertionGuard(QLineEdit* edit) : QObject(edit), edit_(edit) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != edit_)
      return false;
    switch (event->type()) {
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste))
          return !AcceptsPasteFrom(QClipboard::Clipboard);
        return false;
      case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton &&
            QGuiApplication::clipboard()->supportsSelection()) {
          // The middle button's paste replaces nothing: the box deselects first.
          const QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
          return !AcceptsInsertion(edit_, text, 0);
        }
        return false;
      case QEvent::Drop:
        return RefuseDrop(static_cast<QDropEvent*>(event));
      case QEvent::InputMethod:
        return !AcceptsInsertion(edit_, static_cast<QInputMethodEvent*>(event)->commitString(),
                                 SelectedLength(edit_));
      case QEvent::ContextMenu:
        ShowContextMenu(static_cast<QContextMenuEvent*>(event));
        return true;
      default:
        return false;
    }
  }

 private:
  bool AcceptsPasteFrom(QClipboard::Mode mode) {
    return AcceptsInsertion(edit_, QGuiApplication::clipboard()->text(mode), SelectedLength(edit_));
  }

  bool RefuseDrop(QDropEvent* drop) {
    const QString text = drop->mimeData()->text();
    // Text moved within the box is already in it; only what comes from elsewhere adds to it.
    if (drop->source() == edit_ || AcceptsInsertion(edit_, text, 0))
      return false;
    drop->ignore();
    return true;
  }

  // The box's own menu, with its Paste looked at first as the paste key's is.
  void ShowContextMenu(QContextMenuEvent* event) {
    QMenu* menu = edit_->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (QAction* action : menu->actions()) {
      // The menu's Paste is the action that calls the box's paste() (Qt connects it by name).
      if (!QObject::disconnect(action, SIGNAL(triggered()), edit_, SLOT(paste())))
        continue;
      QObject::connect(action, &QAction::triggered, edit_, [this] {
        if (AcceptsPasteFrom(QClipboard::Clipboard))
          edit_->paste();
      });
    }
    menu->popup(event->globalPos());
  }

  QLineEdit* edit_;
};

// A QLineEdit runs every change through its validator, typed, pasted or dropped; Invalid makes it
// keep the text it had. Text the program sets holds only Windows-1252 characters.
class Windows1252Validator : public QValidator {
 public:
  Windows1252Validator(QLineEdit* edit, bool upperCase)
      : QValidator(edit), edit_(edit), upperCase_(upperCase) {}

  State validate(QString& input, int&) const override {
    if (!AcceptsCharacters(edit_, input))
      return Invalid;
    if (upperCase_) {
      for (QChar& character : input) {
        const QChar upper = character.toUpper();
        if (IsWindows1252(upper))
          character = upper;
      }
    }
    return Acceptable;
  }

 private:
  QLineEdit* edit_;
  bool upperCase_;
};

}  // namespace

void FilterLineEditInput(QLineEdit* edit, bool upperCase) {
  edit->setValidator(new Windows1252Validator(edit, upperCase));
  edit->installEventFilter(new InsertionGuard(edit));
}

bool AcceptsInput(QWidget* box, const QString& text) {
  return AcceptsCharacters(box, text);
}

qsizetype MultiLineBytes(const QString& text) {
  qsizetype bytes = text.size();
  for (const QChar character : text) {
    if (character == u'\n' || character == QChar::ParagraphSeparator ||
        character == QChar::LineSeparator)
      ++bytes;
  }
  return bytes;
}

bool AcceptsMultiLineInsertion(QPlainTextEdit* edit, const QString& text, int limit, bool typed) {
  if (!AcceptsCharacters(edit, text))
    return false;
  if (limit <= 0 || text.isEmpty())
    return true;
  const QTextCursor cursor = edit->textCursor();
  const qsizetype kept =
      MultiLineBytes(edit->toPlainText()) - MultiLineBytes(cursor.selectedText());
  if (kept + MultiLineBytes(text) <= limit)
    return true;
  // A key at the limit is simply not taken, as in a one-line box; a paste, a drop or an input
  // method's text is refused whole and told, since cutting it would keep a part of a message the
  // user never sees was lost.
  if (!typed)
    TellRefused(edit, RefusedTooLongText(limit));
  return false;
}

QString CharactersOutsideWindows1252(const QString& text) {
  QString refused;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A character beyond the first 65,536 comes as two halves; it is refused whole.
    const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString character = text.mid(i, length);
    if ((length == 2 || !IsWindows1252(text[i])) && !refused.contains(character))
      refused += character;
    i += length - 1;
  }
  return refused;
}

QString RefusedInputText(const QString& refused) {
  return QStringLiteral("Not accepted: ") + refused +
         QStringLiteral("\nThe tables hold only the characters of Windows-1252.");
}

QString RefusedPasswordInputText() {
  return QStringLiteral(
      "Not accepted: a character outside Windows-1252.\n"
      "The password box takes only the characters of Windows-1252.");
}

QString RefusedLineBreakText() {
  return QStringLiteral("Not accepted: a line break.\nThis box holds one line.");
}

QString RefusedTooLongText(int limit) {
  return QStringLiteral(
             "Not accepted: the text does not fit.\nThis box holds at most %1 characters.")
      .arg(limit);
}
