// Dialogs: creation, the modal loop, closing, activation, focus and the caption lookup.
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <unordered_set>
#include <utility>

#include "forms_accessibility.h"
#include "forms_internal.h"
#include "forms_text.h"

namespace {

// Every live dialog in creation order; it owns its controls.
std::vector<std::unique_ptr<FormDialog>> liveDialogs;
std::unordered_set<FormWindow*> liveWindows;

constexpr std::uint32_t kAlwaysAddedDialogStyle = DS_SETFONT | DS_NOFAILCREATE | DS_3DLOOK;
constexpr std::uint32_t kNeverDialogStyle = WS_VISIBLE | DS_SYSMODAL;
constexpr int kBaseUnitXAt96Dpi = 6;
constexpr int kBaseUnitYAt96Dpi = 13;

// The window manager's frame around a dialog, as last measured on any dialog: the next dialog is
// centred with it before it is shown, and corrected once its own frame is known.
QMargins lastFrameMargins;

// MulDiv: the product divided, rounded half away from zero.
int MulDiv(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : -((-product + half) / denominator));
}

bool IsBlocked(const FormDialog* dialog) {
  return dialog->disabledBy > 0 || TaskModalBoxes() > 0;
}

void RaiseAndActivate(QWidget* widget) {
  // The offscreen platform has no stacking to change and says so on every raise().
  if (QGuiApplication::platformName() != QLatin1String("offscreen"))
    widget->raise();
  widget->activateWindow();
}

// The top-level widget of a dialog. It turns Qt's window events into the messages the callback
// expects and keeps Escape, Enter and the window manager's close request from ending it by
// themselves. What the window manager may do to it is kept to what the original's dialogs
// allowed: a blocked dialog passes its activation on, and it is never minimised or maximised.
class DialogWidget : public QWidget {
 public:
  DialogWidget(FormDialog* dialog, QWidget* parent, Qt::WindowFlags flags)
      : QWidget(parent, flags), dialog_(dialog) {}
  friend void ::NoteDialogActivation(QWidget* window);

  // Places the frame, title bar included, in the middle of the screen's work area. Before the
  // window is first shown its frame is not known; the last dialog's frame stands in for it, and
  // the position is corrected when the window manager has told this window its own.
  void CentreFrame() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
      return;
    const QMargins known = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QMargins frame = known.isNull() ? lastFrameMargins : known;
    const QSize frameSize = size().grownBy(frame);
    const QRect area = screen->availableGeometry();
    // A dialog larger than the work area keeps its top-left corner, caption included, on it.
    move(std::max(area.x(), area.x() + (area.width() - frameSize.width()) / 2),
         std::max(area.y(), area.y() + (area.height() - frameSize.height()) / 2));
    centredWith_ = frame;
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    if (!(dialog_->style & WS_SYSMENU) || dialog_->closed)
      return;
    SendToCallback(dialog_, WM_SYSCOMMAND, SC_CLOSE, 0);
    if (!dialog_->busy)
      CloseDialog(dialog_, 0);
  }

  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (dialog_->closed)
      return;
    if (event->type() == QEvent::WindowStateChange)
      KeepNormalState();
    if (event->type() == QEvent::ActivationChange)
      NoteActivation();
  }

  void moveEvent(QMoveEvent* event) override {
    QWidget::moveEvent(event);
    if (!(dialog_->style & DS_CENTER) || !windowHandle() || !isVisible())
      return;
    const QMargins frame = windowHandle()->frameMargins();
    if (frame.isNull() || frame == centredWith_)
      return;
    lastFrameMargins = frame;
    CentreFrame();
  }

  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Escape:
      case Qt::Key_Return:
      case Qt::Key_Enter:
        event->accept();  // IDOK and IDCANCEL are not handled: nothing happens
        return;
      default:
        QWidget::keyPressEvent(event);
    }
  }

  // A blocked window is never the active one: the window that blocks it takes the activation,
  // as the original's disabled owner handed it to its enabled dialog.
  void PassActivationToBlocker() {
    if (!IsBlocked(dialog_))
      return;
    QTimer::singleShot(0, this, [this] {
      // The block may have ended since, with the activation left here: then it is this one's.
      if (!IsBlocked(dialog_))
        return NoteActivation();
      if (QWidget* blocker = QApplication::activeModalWidget())
        RaiseAndActivate(blocker);
    });
  }

  // Tells the callback that the dialog became the active window or stopped being it. A blocked
  // dialog that is activated passes the activation on instead.
  void NoteActivation() {
    if (dialog_->closed)
      return;
    const bool active = isActiveWindow();
    if (active && IsBlocked(dialog_)) {
      PassActivationToBlocker();
      return;
    }
    if (active == dialog_->active)
      return;
    dialog_->active = active;
    SendToCallback(dialog_, WM_NCACTIVATE, active ? 1 : 0, 0);
    if (active)
      GiveFocusAskedForWhileInactive();
  }

  // A message box's close gives the activation back later than the code that asked for the focus
  // ran (under a window manager, always): the focus asked for then wins over the remembered one.
  void GiveFocusAskedForWhileInactive() {
    FormWindow* asked = LiveWindow(std::exchange(dialog_->focusOnActivation, nullptr));
    if (asked && asked->dialog == dialog_ && asked->widget)
      asked->widget->setFocus(Qt::OtherFocusReason);
  }

 private:
  // Some window managers minimise or maximise a window whatever its hints say (and minimise a
  // dialog's owner with it). The dialog comes back at once, at its own size.
  void KeepNormalState() {
    if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
      return;
    QTimer::singleShot(0, this, [this] {
      if (dialog_->closed)
        return;
      setWindowState(Qt::WindowNoState);
      showNormal();
      QWidget* blocker = QApplication::activeModalWidget();
      RaiseAndActivate(IsBlocked(dialog_) && blocker ? blocker : this);
    });
  }

  FormDialog* dialog_;
  QMargins centredWith_;
};

void DestroyDialog(FormDialog* dialog) {
  dialog->running = false;  // focus changes while the widgets go are not the callback's business
  SetDialogBusy(dialog, false);
  for (auto& control : dialog->controls)
    liveWindows.erase(control.get());
  liveWindows.erase(dialog);
  delete dialog->widget.data();
  const auto found = std::find_if(liveDialogs.begin(), liveDialogs.end(),
                                  [dialog](const auto& live) { return live.get() == dialog; });
  if (found != liveDialogs.end())
    liveDialogs.erase(found);
}

void UnblockOwner(FormDialog* dialog) {
  if (!dialog->blocksOwner)
    return;
  dialog->blocksOwner = false;
  if (FormDialog* owner = LiveDialog(dialog->owner))
    --owner->disabledBy;
}

}  // namespace

void NoteDialogActivation(QWidget* window) {
  if (auto* dialog = dynamic_cast<DialogWidget*>(window))
    dialog->NoteActivation();
}

FormWindow* LiveWindow(WindowHandle handle) {
  return handle && liveWindows.count(handle) ? handle : nullptr;
}

FormDialog* LiveDialog(WindowHandle handle) {
  FormWindow* window = LiveWindow(handle);
  return window && window->isDialog ? static_cast<FormDialog*>(window) : nullptr;
}

FormWindow* ControlOf(WindowHandle dialog, int id) {
  FormDialog* live = LiveDialog(dialog);
  if (!live)
    return nullptr;
  for (auto& control : live->controls) {
    if (control->id == id)
      return control.get();
  }
  return nullptr;
}

void RegisterWindow(FormWindow* window) {
  liveWindows.insert(window);
  window->widget->setProperty("tovriWindow",
                              QVariant::fromValue(reinterpret_cast<quintptr>(window)));
}

FormWindow* WindowOfWidget(const QWidget* widget) {
  for (; widget; widget = widget->parentWidget()) {
    const QVariant value = widget->property("tovriWindow");
    if (value.isValid())
      return LiveWindow(reinterpret_cast<FormWindow*>(value.value<quintptr>()));
  }
  return nullptr;
}

void SendToCallback(FormDialog* dialog, unsigned message, std::uintptr_t wParam,
                    std::intptr_t lParam) {
  if (dialog->callback && dialog->running)
    dialog->callback(dialog, message, wParam, lParam);
}

int DialogUnitsToPixelsX(const FormDialog* dialog, int units) {
  return MulDiv(units, dialog->baseUnitX, 4);
}

int DialogUnitsToPixelsY(const FormDialog* dialog, int units) {
  return MulDiv(units, dialog->baseUnitY, 8);
}

WindowHandle NewDialog(WindowHandle owner, const std::string& caption, int x, int y, int width,
                       int height, std::uint32_t style, std::uint32_t extendedStyle) {
  InstallFormAccessibility();
  auto dialog = std::make_unique<FormDialog>();
  dialog->isDialog = true;
  dialog->dialog = dialog.get();
  dialog->style = (style | kAlwaysAddedDialogStyle) & ~kNeverDialogStyle;
  dialog->extendedStyle = extendedStyle;
  dialog->text = caption;
  dialog->owner = LiveDialog(owner);

  const int dotsPerInch = ScreenResolution();
  dialog->font = QFont(ResolveFace("MS Sans Serif"));
  dialog->font.setPixelSize(MulDiv(8, dotsPerInch, 72));
  dialog->font.setWeight(QFont::Normal);
  // The base units are the original dialog font's, whatever the face standing in for it
  // measures: 4 horizontal units are 6 pixels and 8 vertical units 13 at 96 dpi.
  dialog->baseUnitX = MulDiv(kBaseUnitXAt96Dpi, dotsPerInch, 96);
  dialog->baseUnitY = MulDiv(kBaseUnitYAt96Dpi, dotsPerInch, 96);

  // A dialog without owner is a top-level window of its own that task bars list, as the
  // original's ownerless dialogs were; an owned one is a dialog kept above its owner. Neither
  // can be minimised or maximised.
  Qt::WindowFlags flags = (dialog->owner ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint;
  if (dialog->style & WS_SYSMENU)
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  QWidget* parent = dialog->owner ? dialog->owner->widget.data() : nullptr;
  auto* widget = new DialogWidget(dialog.get(), parent, flags);
  widget->setWindowTitle(TextToQt(caption));
  if (!(dialog->style & WS_SYSMENU)) {
    // Without a system menu the caption bar shows no icon; Qt would lend the owner's.
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    widget->setWindowIcon(QIcon(blank));
  }
  widget->setFont(dialog->font);
  widget->setFixedSize(DialogUnitsToPixelsX(dialog.get(), width),
                       DialogUnitsToPixelsY(dialog.get(), height));
  if (dialog->style & DS_CENTER) {
    widget->CentreFrame();
  } else {
    widget->move(DialogUnitsToPixelsX(dialog.get(), x), DialogUnitsToPixelsY(dialog.get(), y));
  }
  dialog->widget = widget;
  RegisterWindow(dialog.get());
  liveDialogs.push_back(std::move(dialog));
  return liveDialogs.back().get();
}

int RunModal(WindowHandle handle, DialogCallback callback) {
  FormDialog* dialog = LiveDialog(handle);
  if (!dialog || dialog->running || dialog->closed)
    return 0;
  dialog->callback = callback;
  dialog->running = true;
  auto* widget = static_cast<DialogWidget*>(dialog->widget.data());
  SendToCallback(dialog, WM_INITDIALOG, reinterpret_cast<std::uintptr_t>(dialog), 0);
  const std::intptr_t clientSize =
      (static_cast<std::intptr_t>(widget->height()) << 16) | (widget->width() & 0xFFFF);
  if (!dialog->closed)
    SendToCallback(dialog, WM_SIZE, 0, clientSize);

  FormDialog* owner = LiveDialog(dialog->owner);
  const QPointer<QWidget> previouslyActive = QApplication::activeWindow();
  if (!dialog->closed) {
    if (owner) {
      // Blocked by modality rather than disabled, so that the owner is not drawn greyed.
      widget->setWindowModality(Qt::WindowModal);
      dialog->blocksOwner = true;
      ++owner->disabledBy;
    }
    widget->winId();  // the native window, so that its hints are in place before it is mapped
    AskWindowManagerForDialogActions(widget, dialog->style & WS_SYSMENU);
    if (dialog->style & DS_CENTER)
      widget->CentreFrame();  // with the frame where the platform knows it already
    widget->show();
    RaiseAndActivate(widget);
    QEventLoop loop;
    dialog->loop = &loop;
    loop.exec();
    dialog->loop = nullptr;
  }
  const int result = dialog->result;
  DestroyDialog(dialog);
  // The window that was active before gets the activation back (the owner, when there is one),
  // and with it the focus its callback remembered.
  if (owner && LiveDialog(owner) && owner->widget) {
    RaiseAndActivate(owner->widget);
  } else if (previouslyActive) {
    RaiseAndActivate(previouslyActive);
  }
  return result;
}

void CloseDialog(WindowHandle handle, int result) {
  FormDialog* dialog = LiveDialog(handle);
  if (!dialog || dialog->closed)
    return;
  SendToCallback(dialog, WM_CLOSE, 0, 0);
  dialog->closed = true;
  dialog->result = result;
  UnblockOwner(dialog);
  if (dialog->widget)
    dialog->widget->hide();
  if (dialog->loop) {
    dialog->loop->exit();
  } else if (!dialog->running) {
    DestroyDialog(dialog);  // never ran, so no callback of it is on the stack
  }
}

void SetDialogBusy(WindowHandle handle, bool busy) {
  FormDialog* dialog = LiveDialog(handle);
  if (!dialog || dialog->busy == busy)
    return;
  dialog->busy = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::BusyCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

int& TaskModalBoxes() {
  static int open = 0;
  return open;
}

bool IsWindowEnabled(WindowHandle window) {
  FormWindow* live = LiveWindow(window);
  if (!live)
    return false;
  if (!live->isDialog)
    return true;
  return static_cast<FormDialog*>(live)->disabledBy == 0 && TaskModalBoxes() == 0;
}

void SendDialogMessage(WindowHandle dialog, unsigned message, std::uintptr_t wParam,
                       std::intptr_t lParam) {
  if (FormDialog* live = LiveDialog(dialog))
    SendToCallback(live, message, wParam, lParam);
}

WindowHandle FindWindowByCaption(const std::string& caption) {
  for (auto it = liveDialogs.rbegin(); it != liveDialogs.rend(); ++it) {
    if (!(*it)->closed && (*it)->text == caption)
      return it->get();
  }
  return nullptr;
}

WindowHandle GetFocusedWindow() {
  return WindowOfWidget(QApplication::focusWidget());
}

void SetFocusedWindow(WindowHandle window) {
  FormWindow* live = LiveWindow(window);
  if (!live || !live->widget)
    return;
  if (live->isDialog) {
    live->widget->activateWindow();
    return;
  }
  live->widget->setFocus(Qt::OtherFocusReason);
}

void ApplyFocusMemory(std::uintptr_t wParam, WindowHandle& savedFocus) {
  if (wParam == 0) {
    savedFocus = GetFocusedWindow();
  } else if (savedFocus) {
    SetFocusedWindow(savedFocus);
    savedFocus = nullptr;
  }
}

void SetControlFocus(WindowHandle dialog, int id) {
  FormWindow* control = ControlOf(dialog, id);
  if (!control || !control->widget)
    return;
  if (!control->dialog->active)
    control->dialog->focusOnActivation = control;
  control->widget->window()->activateWindow();
  control->widget->setFocus(Qt::OtherFocusReason);
}

QWidget* WidgetOf(WindowHandle handle) {
  FormWindow* live = LiveWindow(handle);
  return live ? live->widget.data() : nullptr;
}
