// Dialogs: creation, the modal loop, closing, activation, focus and the caption lookup.
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <unordered_set>

#include "forms_accessibility.h"
#include "forms_internal.h"
#include "forms_text.h"

namespace {

// Every live dialog in creation order; it owns its controls.
std::vector<std::unique_ptr<FormDialog>> liveDialogs;
std::unordered_set<FormWindow*> liveWindows;

constexpr std::uint32_t kAlwaysAddedDialogStyle = DS_SETFONT | DS_NOFAILCREATE | DS_3DLOOK;
constexpr std::uint32_t kNeverDialogStyle = WS_VISIBLE | DS_SYSMODAL;

// The top-level widget of a dialog. It turns Qt's window events into the messages the callback
// expects and keeps Escape, Enter and the window manager's close request from ending it by
// themselves.
class DialogWidget : public QWidget {
 public:
  DialogWidget(FormDialog* dialog, QWidget* parent, Qt::WindowFlags flags)
      : QWidget(parent, flags), dialog_(dialog) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    if (!(dialog_->style & WS_SYSMENU) || dialog_->closed)
      return;
    SendToCallback(dialog_, WM_SYSCOMMAND, SC_CLOSE, 0);
    CloseDialog(dialog_, 0);
  }

  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || dialog_->closed)
      return;
    const bool active = isActiveWindow();
    if (active == dialog_->active)
      return;
    dialog_->active = active;
    SendToCallback(dialog_, WM_NCACTIVATE, active ? 1 : 0, 0);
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

 private:
  FormDialog* dialog_;
};

void MeasureBaseUnits(FormDialog* dialog) {
  const QFontMetrics metrics(dialog->font);
  const int width = metrics.horizontalAdvance(
      QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
  dialog->baseUnitX = (width / 26 + 1) / 2;
  dialog->baseUnitY = metrics.height();
}

// MulDiv: the product divided, rounded half away from zero.
int MulDiv(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : -((-product + half) / denominator));
}

void DestroyDialog(FormDialog* dialog) {
  dialog->running = false;  // focus changes while the widgets go are not the callback's business
  for (auto& control : dialog->controls)
    liveWindows.erase(control.get());
  liveWindows.erase(dialog);
  delete dialog->widget.data();
  const auto found = std::find_if(liveDialogs.begin(), liveDialogs.end(),
                                  [dialog](const auto& live) { return live.get() == dialog; });
  if (found != liveDialogs.end())
    liveDialogs.erase(found);
}

void RaiseAndActivate(QWidget* widget) {
  // The offscreen platform has no stacking to change and says so on every raise().
  if (QGuiApplication::platformName() != QLatin1String("offscreen"))
    widget->raise();
  widget->activateWindow();
}

void UnblockOwner(FormDialog* dialog) {
  if (!dialog->blocksOwner)
    return;
  dialog->blocksOwner = false;
  if (FormDialog* owner = LiveDialog(dialog->owner))
    --owner->disabledBy;
}

}  // namespace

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

  dialog->font = QFont(ResolveFace("MS Sans Serif"));
  dialog->font.setPixelSize(MulDiv(8, ScreenResolution(), 72));
  dialog->font.setWeight(QFont::Normal);
  MeasureBaseUnits(dialog.get());

  Qt::WindowFlags flags =
      Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint;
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
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      widget->move(area.center() - widget->rect().center());
    }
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
  QWidget* widget = dialog->widget;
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
  control->widget->window()->activateWindow();
  control->widget->setFocus(Qt::OtherFocusReason);
}

QWidget* WidgetOf(WindowHandle handle) {
  FormWindow* live = LiveWindow(handle);
  return live ? live->widget.data() : nullptr;
}
