// Message boxes: a real QMessageBox, or the test responder when one is set.
#include <QApplication>
#include <QEventLoop>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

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

// A box as the original's: as wide as its title needs, so that the window manager shows the title
// whole, and each line of its text on one line, however long. QMessageBox words long texts and
// sizes itself to the text alone when it is shown, so the size is set again after it.
class MessageBox : public QMessageBox {
 public:
  MessageBox() {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    KeepOwnSize();
  }
  // QMessageBox sizes itself to its text again on every layout request. The window system may
  // already have that size from an earlier request, and then no resize event follows to undo it,
  // so the box takes layout requests itself and keeps its own size.
  bool event(QEvent* event) override {
    if (event->type() != QEvent::LayoutRequest || !ownSize_.isValid())
      return QMessageBox::event(event);
    const bool handled = QDialog::event(event);
    KeepOwnSize();
    return handled;
  }
  void resizeEvent(QResizeEvent* event) override {
    QMessageBox::resizeEvent(event);
    if (ownSize_.isValid() && size() != ownSize_)
      KeepOwnSize();
  }

 private:
  void KeepOwnSize() {
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (label && label->wordWrap())
      label->setWordWrap(false);
    layout()->activate();
    const QSize needed = layout()->totalSizeHint();
    ownSize_ = QSize(std::max(needed.width(), TitleWidth()), needed.height());
    if (minimumSize() != ownSize_ || maximumSize() != ownSize_ || size() != ownSize_)
      setFixedSize(ownSize_);
  }

  // The title in a bold caption face, with room for the window icon and the caption buttons,
  // square and about a line high, that a window manager may draw beside it (some draw minimise
  // and maximise whatever the hints say).
  int TitleWidth() const {
    QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    constexpr int kCaptionButtons = 6;
    return metrics.horizontalAdvance(windowTitle()) + kCaptionButtons * (metrics.height() + 4);
  }

  QSize ownSize_;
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
  MessageBox box;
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
  if (previouslyActive && previouslyActive->isVisible()) {
    previouslyActive->activateWindow();
    // An activation that came while the box was closing found the window still blocked.
    NoteDialogActivation(previouslyActive);
  }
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
