// Message boxes: a real QMessageBox, or the test responder when one is set.
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "forms_accessibility.h"
#include "forms_internal.h"
#include "forms_text.h"

namespace {

MessageResponder responder;

constexpr std::uint32_t kTaskModal = 0x2000;
constexpr std::uint32_t kButtonMask = 0x000F;
constexpr std::uint32_t kIconMask = 0x00F0;
constexpr std::uint32_t kYesNo = 0x0004;
constexpr std::uint32_t kIconExclamation = 0x0030;
constexpr std::uint32_t kIconInformation = 0x0040;
constexpr std::uint32_t kSecondButtonDefault = 0x0100;

// A Yes/No box of the original has no way out but Yes or No: Escape and the close box do
// nothing.
class YesNoGuard : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) {
      event->ignore();
      return true;
    }
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

QMessageBox::Icon IconOf(std::uint32_t uType) {
  switch (uType & kIconMask) {
    case kIconExclamation:
      return QMessageBox::Warning;
    case kIconInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

int ShowRealBox(const std::string& text, const std::string& title, std::uint32_t uType) {
  const QPointer<QWidget> previouslyActive = QApplication::activeWindow();
  QMessageBox box;
  box.setWindowTitle(TextToQt(title));
  box.setTextFormat(Qt::PlainText);
  box.setText(MultiLineToQt(text));
  box.setIcon(IconOf(uType));
  NameMessageBoxIcon(box);
  const bool yesNo = (uType & kButtonMask) == kYesNo;
  YesNoGuard guard;
  if (yesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton((uType & kSecondButtonDefault) ? QMessageBox::No : QMessageBox::Yes);
    box.setEscapeButton(static_cast<QAbstractButton*>(nullptr));
    box.installEventFilter(&guard);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
  }
  if (uType & kTaskModal) {
    box.setWindowModality(Qt::ApplicationModal);
    ++TaskModalBoxes();
    box.exec();
    --TaskModalBoxes();
  } else {
    // Without an owner or the task-modal flag the program's windows stay usable; only the
    // calling code waits for the answer.
    box.setWindowModality(Qt::NonModal);
    QEventLoop loop;
    QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    box.show();
    box.activateWindow();
    loop.exec();
  }
  // The window that was active before the box gets the activation back, as it would from the
  // window manager.
  if (previouslyActive && previouslyActive->isVisible())
    previouslyActive->activateWindow();
  QAbstractButton* clicked = box.clickedButton();
  if (!yesNo)
    return IDOK;
  return clicked == box.button(QMessageBox::Yes) ? IDYES : IDNO;
}

}  // namespace

void SetMessageResponder(MessageResponder newResponder) {
  responder = std::move(newResponder);
}

int UserMessage(const std::string& text, const std::string& title, std::uint32_t uType) {
  const std::string shownTitle = title.empty() ? kDefaultMessageTitle : title;
  if (responder)
    return responder(text, shownTitle, uType);
  return ShowRealBox(text, shownTitle, uType);
}
