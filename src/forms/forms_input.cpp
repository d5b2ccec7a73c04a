// The character filter of the edit boxes.
#include "forms_input.h"

#include <QApplication>
#include <QLineEdit>
#include <QToolTip>
#include <QValidator>

#include "forms_text.h"

namespace {

void TellRefused(QWidget* box, const QString& refused) {
  QApplication::beep();
  QToolTip::showText(box->mapToGlobal(QPoint(0, box->height())), RefusedInputText(refused), box);
}

// A QLineEdit runs every change through its validator, typed, pasted or dropped; Invalid makes it
// keep the text it had. Text the program sets holds only Windows-1252 characters.
class Windows1252Validator : public QValidator {
 public:
  Windows1252Validator(QLineEdit* edit, bool upperCase)
      : QValidator(edit), edit_(edit), upperCase_(upperCase) {}

  State validate(QString& input, int&) const override {
    const QString refused = CharactersOutsideWindows1252(input);
    if (!refused.isEmpty()) {
      TellRefused(edit_, refused);
      return Invalid;
    }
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
}

bool AcceptsInput(QWidget* box, const QString& text) {
  const QString refused = CharactersOutsideWindows1252(text);
  if (refused.isEmpty())
    return true;
  TellRefused(box, refused);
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
