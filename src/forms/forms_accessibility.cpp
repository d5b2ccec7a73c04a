// The accessibility interfaces of the engine's windows. Qt describes a plain widget window as a
// nameless client area whose children come in stacking order, which the engine reverses (a later
// control lies beneath the earlier ones), so a reader would hear every form backwards. These
// interfaces give a form its role (the main window a frame, a form over it a dialog, modal while
// it blocks its owner), its controls in creation order, which is the tab order, group frames as
// groups holding what they enclose, and labels a text of their own; message boxes stay alerts
// and say that they are modal.
#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <vector>

#include "forms_accessibility.h"
#include "forms_internal.h"
#include "forms_list_view.h"
#include "forms_text.h"

namespace {

constexpr char kHeldOutProperty[] = "tovriHeldOutOfReading";

FormDialog* FormOfWidget(const QWidget* widget) {
  FormWindow* window = WindowOfWidget(widget);
  return window && window->isDialog && window->widget == widget ? static_cast<FormDialog*>(window)
                                                                : nullptr;
}

// Whether a widget is a control of one of the engine's forms: it stands in a form's window or in
// one of its group frames. Asked by its parent, which is registered before the control is (Qt may
// ask for a control's interface while the control is being made).
bool IsFormControl(const QWidget* widget) {
  const QWidget* parent = widget->parentWidget();
  const FormWindow* holder = WindowOfWidget(parent);
  return holder && holder->widget == parent &&
         (holder->isDialog || holder->kind == ControlKind::GroupFrame);
}

bool IsRead(const QWidget* widget) {
  return widget && !widget->isWindow() && !widget->isHidden() &&
         !widget->property(kHeldOutProperty).toBool();
}

// The read children of a form's window or of one of its group frames: each stands where the
// first control it is or holds was made, so that a reader walking the tree meets the controls
// that take the focus in tab order.
std::vector<QWidget*> ReadChildrenOf(const FormDialog& dialog, const QWidget* container) {
  std::vector<QWidget*> children;
  for (const auto& control : dialog.controls) {
    QWidget* child = control->widget;
    if (!IsRead(child))
      continue;
    while (child && child->parentWidget() != container)
      child = child->parentWidget();
    if (IsRead(child) && std::find(children.begin(), children.end(), child) == children.end())
      children.push_back(child);
  }
  return children;
}

// Children of a window whose reading order is given as a list of widgets.
class OrderedWindowAccessible : public QAccessibleWidget {
 public:
  using QAccessibleWidget::QAccessibleWidget;

  int childCount() const override { return static_cast<int>(ReadChildren().size()); }

  QAccessibleInterface* child(int index) const override {
    const std::vector<QWidget*> children = ReadChildren();
    if (index < 0 || index >= static_cast<int>(children.size()))
      return nullptr;
    return QAccessible::queryAccessibleInterface(children[static_cast<std::size_t>(index)]);
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child)
      return -1;
    const std::vector<QWidget*> children = ReadChildren();
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (children[i] == child->object())
        return static_cast<int>(i);
    }
    return -1;
  }

 protected:
  virtual std::vector<QWidget*> ReadChildren() const {
    std::vector<QWidget*> children;
    for (QObject* object : widget()->children()) {
      auto* child = object->isWidgetType() ? static_cast<QWidget*>(object) : nullptr;
      if (IsRead(child))
        children.push_back(child);
    }
    return children;
  }
};

class FormDialogAccessible : public OrderedWindowAccessible {
 public:
  explicit FormDialogAccessible(QWidget* widget)
      : OrderedWindowAccessible(widget, QAccessible::Window) {}

  // The main window has no owner; every other form is opened over it.
  QAccessible::Role role() const override {
    return widget()->parentWidget() ? QAccessible::Dialog : QAccessible::Window;
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    const FormDialog* dialog = FormOfWidget(widget());
    state.modal = dialog && dialog->blocksOwner;
    return state;
  }

 protected:
  std::vector<QWidget*> ReadChildren() const override {
    const FormDialog* dialog = FormOfWidget(widget());
    return dialog ? ReadChildrenOf(*dialog, widget()) : OrderedWindowAccessible::ReadChildren();
  }
};

// A group frame of a form is a group named by its caption, as shown, holding the controls the
// form places inside it; its caption labels each of them but the texts, which say what they say.
class GroupFrameAccessible : public OrderedWindowAccessible {
 public:
  explicit GroupFrameAccessible(QGroupBox* frame)
      : OrderedWindowAccessible(frame, QAccessible::Grouping) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name)
      return LabelDisplayText(TextFromQt(static_cast<QGroupBox*>(widget())->title()));
    return OrderedWindowAccessible::text(kind);
  }

  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation match) const override {
    auto found = OrderedWindowAccessible::relations(match);
    if ((match & QAccessible::Labelled) && !text(QAccessible::Name).isEmpty()) {
      for (QWidget* child : ReadChildren()) {
        QAccessibleInterface* held = QAccessible::queryAccessibleInterface(child);
        if (held && !qobject_cast<QLabel*>(child))
          found.append({held, QAccessible::Labelled});
      }
    }
    return found;
  }

 protected:
  std::vector<QWidget*> ReadChildren() const override {
    const FormWindow* frame = WindowOfWidget(widget());
    if (!frame || frame->widget != widget())
      return {};
    return ReadChildrenOf(*frame->dialog, widget());
  }
};

class MessageBoxAccessible : public OrderedWindowAccessible {
 public:
  explicit MessageBoxAccessible(QWidget* widget)
      : OrderedWindowAccessible(widget, QAccessible::AlertMessage) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.modal = widget()->windowModality() != Qt::NonModal;
    return state;
  }
};

// The icon of a message box is read as the box's kind ("Warning"), as the first of the box's
// lines, where a reader announcing an alert reads it before the message.
class MessageBoxKindAccessible : public QAccessibleWidget {
 public:
  explicit MessageBoxKindAccessible(QWidget* icon)
      : QAccessibleWidget(icon, QAccessible::StaticText) {}
};

// A label of a form: its shown text is its name, unless it has a name of its own (the status
// line is "Status"); either way the text is there to be read, and it tells which box it labels.
// Nothing labels it, not even the group frame it stands in: a reader reads a window's loose texts
// (the count line) with the window, and takes a text with a label for part of something else.
// The status line is a status bar named by what it says, so that a reader's command for the
// status bar reads its text.
class FormLabelAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit FormLabelAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

  QAccessible::Role role() const override {
    if (IsStatusLine())
      return QAccessible::StatusBar;
    return Label()->pixmap().isNull() ? QAccessible::StaticText : QAccessible::Graphic;
  }

  QString text(QAccessible::Text kind) const override {
    const QString own = widget()->accessibleName();
    switch (kind) {
      case QAccessible::Name:
        if (IsStatusLine() && !Label()->text().trimmed().isEmpty())
          return Label()->text().trimmed();
        return own.isEmpty() ? Label()->text() : own;
      case QAccessible::Value:
        return own.isEmpty() ? QString() : Label()->text();
      default:
        return QAccessibleWidget::text(kind);
    }
  }

  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation match) const override {
    auto found = QAccessibleWidget::relations(match);
    found.removeIf([](const auto& related) { return related.second == QAccessible::Label; });
    if ((match & QAccessible::Labelled) && Label()->buddy()) {
      if (QAccessibleInterface* box = QAccessible::queryAccessibleInterface(Label()->buddy()))
        found.append({box, QAccessible::Labelled});
    }
    return found;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface)
      return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  // A label's text is read, not edited: no selection, no caret.
  void selection(int, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
  }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int startOffset, int endOffset) const override {
    const QString all = Label()->text();
    if (endOffset < 0 || endOffset > all.size())
      endOffset = static_cast<int>(all.size());
    startOffset = std::max(0, std::min(startOffset, endOffset));
    return all.mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return static_cast<int>(Label()->text().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* startOffset, int* endOffset) const override {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
  }

 private:
  QLabel* Label() const { return static_cast<QLabel*>(widget()); }
  bool IsStatusLine() const {
    const FormWindow* control = WindowOfWidget(widget());
    return control && control->kind == ControlKind::StatusBar;
  }
};

// A change of a line's text that the user caused (a save, a delete, a summary after Send) is told
// to readers as a notice that shows, which a reader speaks wherever its focus is; Qt itself tells
// a label's new text only as a change of its name, which a reader ignores off the focus.
constexpr char kChangeNotice[] = "tovri-change-notice";

class ChangeNoticeAccessible : public QAccessibleObject {
 public:
  using QAccessibleObject::QAccessibleObject;

  // A notice stands on its own, as the notices of the desktop do: a reader speaks only the notice,
  // not the window and the line around it again.
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(QCoreApplication::instance());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text kind) const override {
    return kind == QAccessible::Name ? object()->property("text").toString() : QString();
  }
  QAccessible::Role role() const override { return QAccessible::Notification; }
  QAccessible::State state() const override { return {}; }
  QRect rect() const override {
    const auto* line = static_cast<const QWidget*>(object()->parent());
    return {line->mapToGlobal(QPoint(0, 0)), line->size()};
  }
};

QAccessibleInterface* FormAccessibleFactory(const QString& className, QObject* object) {
  if (object && object->objectName() == QLatin1String(kChangeNotice))
    return new ChangeNoticeAccessible(object);
  if (!object || !object->isWidgetType())
    return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  // The engine's dialogs are the program's only windows that are plain widgets.
  if (className == QLatin1String("QWidget") && widget->isWindow())
    return new FormDialogAccessible(widget);
  if (auto* list = qobject_cast<FormListView*>(object))
    return NewListViewAccessible(list);
  if (className == QLatin1String("QMessageBox"))
    return new MessageBoxAccessible(widget);
  if (auto* label = qobject_cast<QLabel*>(object);
      label && qobject_cast<QMessageBox*>(widget->parentWidget()) && !label->pixmap().isNull())
    return new MessageBoxKindAccessible(widget);
  if (!IsFormControl(widget))
    return nullptr;
  if (className == QLatin1String("QGroupBox"))
    return new GroupFrameAccessible(static_cast<QGroupBox*>(widget));
  if (className == QLatin1String("QLabel"))
    return new FormLabelAccessible(static_cast<QLabel*>(widget));
  if (className == QLatin1String("QLineEdit"))
    return NewLineEditAccessible(static_cast<QLineEdit*>(widget));
  return nullptr;
}

// Qt's line edit reports the characters typed into a password box in its text events; a reader
// that echoes what is typed would speak them. Those events go out with the text as readers see
// it instead.
void PassToReaders(QAccessibleEvent* event);

void ForwardToPlatform(QAccessibleEvent* event) {
  QAccessible::installUpdateHandler(nullptr);
  QAccessible::updateAccessibility(event);
  QAccessible::installUpdateHandler(PassToReaders);
}

void PassToReaders(QAccessibleEvent* event) {
  if (SkippedForReaders(*event))
    return;
  const std::unique_ptr<QAccessibleEvent> masked = MaskedForReaders(*event);
  ForwardToPlatform(masked ? masked.get() : event);
}

constexpr char kNoticeHeld[] = "tovriNoticeHeld";

std::function<void(const QString&)> noticeListener;

// Whether a form has started and is not shown yet: it fills itself, and writes lines of other
// windows too (opening the applications writes their count into the main window's status line).
bool AFormIsBeingMade() {
  const QWidgetList windows = QApplication::topLevelWidgets();
  return std::any_of(windows.begin(), windows.end(), [](const QWidget* window) {
    const FormDialog* form = FormOfWidget(window);
    return form && form->running && !form->closed && !window->isVisible();
  });
}

void ShowNotice(QObject* notice) {
  if (noticeListener)
    noticeListener(notice->property("text").toString());
  QAccessibleEvent shown(notice, QAccessible::ObjectShow);
  QAccessible::updateAccessibility(&shown);
}

// Gives the news held for a window once it is active, after what the activation itself tells
// readers (the window and its focus), so that nothing said afterwards cuts the news short.
void ShowHeldNotices(QWidget* window) {
  QTimer::singleShot(0, window, [window = QPointer<QWidget>(window)] {
    if (!window || !window->isActiveWindow())
      return;
    for (QObject* notice : window->findChildren<QObject*>(QLatin1String(kChangeNotice))) {
      if (notice->property(kNoticeHeld).toBool()) {
        notice->setProperty(kNoticeHeld, false);
        ShowNotice(notice);
      }
    }
  });
}

// The one-line box the focus is entering or leaving, while Qt handles that (the watcher below
// notes it, and gives the news held for a window when it is activated). Qt selects a box's
// whole text as the focus comes in by Tab and deselects it as the focus leaves, and reports both
// as selection changes; a reader then speaks the text once for the selection and again for the
// focus, and says "unselected" on the way out. The focus alone already reads the text and that
// it is selected.
QPointer<QObject> boxTakingFocus;

class ReaderEventWatcher : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowActivate && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow())
      ShowHeldNotices(static_cast<QWidget*>(watched));
    if ((event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) &&
        qobject_cast<QLineEdit*>(watched)) {
      boxTakingFocus = watched;
      QTimer::singleShot(0, this, [] { boxTakingFocus = nullptr; });
    }
    return false;
  }
};

}  // namespace

void InstallFormAccessibility() {
  // Factories installed later are asked first, so this one goes in after the application's.
  static const bool installed = [] {
    QAccessible::installFactory(FormAccessibleFactory);
    QAccessible::installUpdateHandler(PassToReaders);
    QCoreApplication::instance()->installEventFilter(
        new ReaderEventWatcher(QCoreApplication::instance()));
    return true;
  }();
  (void)installed;
}

void MarkHeldOutOfReading(QWidget* control) {
  control->setProperty(kHeldOutProperty, true);
}

void NameMessageBoxIcon(QMessageBox& box) {
  QString kind;
  switch (box.icon()) {
    case QMessageBox::Warning:
      kind = QStringLiteral("Warning");
      break;
    case QMessageBox::Information:
      kind = QStringLiteral("Information");
      break;
    case QMessageBox::Question:
      kind = QStringLiteral("Question");
      break;
    case QMessageBox::Critical:
      kind = QStringLiteral("Error");
      break;
    case QMessageBox::NoIcon:
      return;
  }
  for (QLabel* label : box.findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    if (!label->pixmap().isNull())
      label->setAccessibleName(kind);
  }
}

bool SkippedForReaders(const QAccessibleEvent& event) {
  return event.type() == QAccessible::TextSelectionChanged && event.object() &&
         event.object() == boxTakingFocus;
}

std::unique_ptr<QAccessibleEvent> MaskedForReaders(const QAccessibleEvent& event) {
  const auto* password = qobject_cast<const QLineEdit*>(event.object());
  if (!password || !IsPasswordBox(password))
    return nullptr;
  std::unique_ptr<QAccessibleTextCursorEvent> masked;
  switch (event.type()) {
    case QAccessible::TextInserted: {
      const auto& inserted = static_cast<const QAccessibleTextInsertEvent&>(event);
      masked = std::make_unique<QAccessibleTextInsertEvent>(
          event.object(), inserted.changePosition(),
          ReaderTextOf(password, inserted.textInserted()));
      break;
    }
    case QAccessible::TextRemoved: {
      const auto& removed = static_cast<const QAccessibleTextRemoveEvent&>(event);
      masked = std::make_unique<QAccessibleTextRemoveEvent>(
          event.object(), removed.changePosition(), ReaderTextOf(password, removed.textRemoved()));
      break;
    }
    case QAccessible::TextUpdated: {
      const auto& updated = static_cast<const QAccessibleTextUpdateEvent&>(event);
      masked = std::make_unique<QAccessibleTextUpdateEvent>(
          event.object(), updated.changePosition(), ReaderTextOf(password, updated.textRemoved()),
          ReaderTextOf(password, updated.textInserted()));
      break;
    }
    default:
      return nullptr;
  }
  masked->setCursorPosition(static_cast<const QAccessibleTextCursorEvent&>(event).cursorPosition());
  return masked;
}

void TellReadersOfNewText(QLabel* line) {
  QObject* notice =
      line->findChild<QObject*>(QLatin1String(kChangeNotice), Qt::FindDirectChildrenOnly);
  if (!notice) {
    notice = new QObject(line);
    notice->setObjectName(QLatin1String(kChangeNotice));
  }
  const QString said = line->text().trimmed();
  const bool changed = notice->property("text").toString() != said;
  notice->setProperty("text", said);
  if (!changed)
    return;
  notice->setProperty(kNoticeHeld, false);
  // What the program writes while a form is made, or in a window that another one blocks, is not
  // news. A form that takes input but is not active yet has just been given back the focus (a
  // message box over it has closed): the news waits until the window system has activated it.
  const FormWindow* control = WindowOfWidget(line);
  if (said.isEmpty() || line->property(kHeldOutProperty).toBool() || !line->isVisible() ||
      !control || !IsWindowEnabled(control->dialog) || AFormIsBeingMade())
    return;
  if (line->window()->isActiveWindow())
    ShowNotice(notice);
  else
    notice->setProperty(kNoticeHeld, true);
}

void SetNoticeListener(std::function<void(const QString& text)> listener) {
  noticeListener = std::move(listener);
}
