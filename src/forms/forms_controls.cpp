// Controls: one Qt widget per control kind, the style bits turned into widget properties, and
// the operations that read and write controls by id.
#include <QApplication>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcutEvent>
#include <QTextDocument>

#include "forms_accessibility.h"
#include "forms_input.h"
#include "forms_internal.h"
#include "forms_list_view.h"
#include "forms_text.h"

namespace {

struct KindStyle {
  std::uint32_t defaultStyle;
  std::uint32_t defaultExtendedStyle;
  std::uint32_t alwaysAdded;
};

KindStyle StyleOfKind(ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton:
      return {0x50010000, 0, 0x50000000};
    case ControlKind::OptionButton:
      return {0x50010009, 0, 0x50000009};
    case ControlKind::GroupFrame:
      return {0x50000007, 0, 0x50000007};
    case ControlKind::Label:
      return {0x50000000, 0, 0x50000000};
    case ControlKind::Edit:
      return {0x50010080, WS_EX_CLIENTEDGE, 0x50000000};
    case ControlKind::Image:
      return {0x5000000E, 0, 0x5000000E};
    case ControlKind::StatusBar:
      return {WS_CHILD | WS_VISIBLE, 0, 0};
  }
  return {0, 0, 0};
}

void Notify(FormWindow* control, unsigned notification) {
  SendToCallback(control->dialog, WM_COMMAND, MakeCommand(control->id, notification),
                 reinterpret_cast<std::intptr_t>(control));
}

// Alt+mnemonic clicks at once (Qt's own shortcut click comes about 100 ms later); an ambiguous
// mnemonic only moves the focus, as it does on the original platform.
template <class Button>
class MnemonicButton : public Button {
 public:
  using Button::Button;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::Shortcut && !static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
      this->setFocus(Qt::ShortcutFocusReason);
      this->click();
      return true;
    }
    return Button::event(event);
  }
};

// Every option button keeps the tab stop its style gives it. Qt, when one button of an exclusive
// group takes the focus, takes the tab stop from the others, so that Tab would pass them by.
class OptionButton : public MnemonicButton<QRadioButton> {
 public:
  using MnemonicButton::MnemonicButton;

 protected:
  void focusInEvent(QFocusEvent* event) override {
    MnemonicButton::focusInEvent(event);
    for (QAbstractButton* button : group() ? group()->buttons() : QList<QAbstractButton*>{}) {
      const FormWindow* control = WindowOfWidget(button);
      if (control && (control->style & WS_TABSTOP))
        button->setFocusPolicy(Qt::StrongFocus);
    }
  }
};

// Enter on a focused push button clicks it; Space does already.
class PushButton : public MnemonicButton<QPushButton> {
 public:
  using MnemonicButton::MnemonicButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & ~Qt::KeypadModifier)) {
      click();
      return;
    }
    QPushButton::keyPressEvent(event);
  }
};

// Edits tell their dialog when they gain and lose the focus.
template <class Edit>
class NotifyingEdit : public Edit {
 public:
  NotifyingEdit(FormWindow* control, QWidget* parent) : Edit(parent), control_(control) {}

 protected:
  void focusInEvent(QFocusEvent* event) override {
    Edit::focusInEvent(event);
    Notify(control_, EN_SETFOCUS);
  }
  void focusOutEvent(QFocusEvent* event) override {
    Edit::focusOutEvent(event);
    Notify(control_, EN_KILLFOCUS);
  }
  FormWindow* control_;
};

// Enter in a multi-line box is the dialog's Enter and does nothing; Ctrl+Enter starts a new line,
// as in a multi-line edit of the original without ES_WANTRETURN.
class MultiLineEdit : public NotifyingEdit<QPlainTextEdit> {
 public:
  using NotifyingEdit::NotifyingEdit;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      if ((event->modifiers() & Qt::ControlModifier) && !isReadOnly()) {
        if (AcceptsMultiLineInsertion(this, QStringLiteral("\n"), control_->textLimit, true))
          insertPlainText(QStringLiteral("\n"));
        event->accept();
      } else {
        event->ignore();
      }
      return;
    }
    const QString typed = event->text();
    const bool insertsText = !typed.isEmpty() && typed[0].unicode() >= 0x20 && typed[0] != u'\x7f';
    if (!isReadOnly() &&
        (!AcceptsInput(this, typed) ||
         (insertsText && !AcceptsMultiLineInsertion(this, typed, control_->textLimit, true)))) {
      event->accept();
      return;
    }
    QPlainTextEdit::keyPressEvent(event);
  }
  void inputMethodEvent(QInputMethodEvent* event) override {
    if (AcceptsMultiLineInsertion(this, event->commitString(), control_->textLimit, false))
      QPlainTextEdit::inputMethodEvent(event);
  }
  // Paste and drop.
  void insertFromMimeData(const QMimeData* source) override {
    if (AcceptsMultiLineInsertion(this, source->text(), control_->textLimit, false))
      QPlainTextEdit::insertFromMimeData(source);
  }
};

// A group frame as the original draws it: an etched rectangle whose top line runs through the
// middle of the caption, the caption 7 pixels in, on the frame's background.
class GroupFrame : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const QRect frame = rect().adjusted(0, metrics.height() / 2 - 1, -1, -1);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(frame.adjusted(1, 1, 0, 0));
    if (title().isEmpty())
      return;
    const QString shown = LabelDisplayText(TextFromQt(title()));
    const QRect caption(6, 0, metrics.horizontalAdvance(shown) + 3, metrics.height());
    painter.fillRect(caption, palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(caption.adjusted(1, 0, 0, 0),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, title());
  }
};

QString MultiLineText(const QPlainTextEdit* edit) {
  QString text = edit->document()->toRawText();
  text.replace(QChar::ParagraphSeparator, u'\n');
  text.replace(QChar::LineSeparator, u'\n');
  return text;
}

void EnforceMultiLineLimit(QPlainTextEdit* edit, int limit) {
  if (limit <= 0)
    return;
  // Every character is at most two bytes (a line break is CR LF): a text that is surely within
  // the limit is not copied out to be measured.
  if (2 * (edit->document()->characterCount() - 1) <= limit)
    return;
  const QString text = MultiLineText(edit);
  if (MultiLineBytes(text) <= limit)
    return;
  QString kept;
  int bytes = 0;
  for (const QChar character : text) {
    bytes += character == u'\n' ? 2 : 1;
    if (bytes > limit)
      break;
    kept.append(character);
  }
  edit->setPlainText(kept);
  edit->moveCursor(QTextCursor::End);
}

// The border a control draws, from its edge bits.
void ApplyFrame(QFrame* frame, const FormWindow* control) {
  int width = 0;
  if (control->extendedStyle & WS_EX_CLIENTEDGE)
    width += 2;
  if (control->extendedStyle & WS_EX_STATICEDGE)
    width += 1;
  if (control->extendedStyle & WS_EX_DLGMODALFRAME)
    width += 1;
  const bool isStatic = control->kind == ControlKind::Label || control->kind == ControlKind::Image;
  if (isStatic && (control->style & SS_SUNKEN))
    width += 1;
  if (width == 0) {
    frame->setFrameStyle(QFrame::NoFrame);
    return;
  }
  frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  frame->setLineWidth(width);
}

Qt::FocusPolicy FocusOf(const FormWindow* control, bool takesFocus) {
  if (!takesFocus)
    return Qt::NoFocus;
  return (control->style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus;
}

// A read-only box of lines that never wrap (the list) holds texts of any length: it lays out
// only the lines in sight.
QWidget* CreateListView(FormDialog* dialog, FormWindow* control) {
  auto* view = new FormListView(dialog->widget);
  view->setVerticalScrollBarPolicy((control->style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn
                                                                 : Qt::ScrollBarAlwaysOff);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ApplyFrame(view, control);
  view->SetText(control->text, 0);
  view->SetNotify([control](unsigned notification) { Notify(control, notification); });
  return view;
}

QWidget* CreateEdit(FormDialog* dialog, FormWindow* control) {
  QWidget* parent = dialog->widget;
  constexpr std::uint32_t kListStyle = ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL;
  if ((control->style & kListStyle) == kListStyle)
    return CreateListView(dialog, control);
  if (control->style & ES_MULTILINE) {
    auto* edit = new MultiLineEdit(control, parent);
    edit->setTabChangesFocus(true);
    // The original's edits draw their text a pixel inside the border; Qt's wider margin would
    // cut the descenders of a box one line high.
    edit->document()->setDocumentMargin(1);
    edit->setReadOnly(control->style & ES_READONLY);
    edit->setLineWrapMode((control->style & ES_AUTOHSCROLL) ? QPlainTextEdit::NoWrap
                                                            : QPlainTextEdit::WidgetWidth);
    edit->setVerticalScrollBarPolicy((control->style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn
                                                                   : Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ApplyFrame(edit, control);
    edit->setPlainText(MultiLineToQt(control->text));
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [control, edit] {
      EnforceMultiLineLimit(edit, control->textLimit);
      Notify(control, EN_CHANGE);
    });
    return edit;
  }
  auto* edit = new NotifyingEdit<QLineEdit>(control, parent);
  edit->setReadOnly(control->style & ES_READONLY);
  if (control->style & ES_PASSWORD)
    edit->setEchoMode(QLineEdit::Password);
  FilterLineEditInput(edit, control->style & ES_UPPERCASE);
  edit->setFrame(control->extendedStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
  edit->setText(TextToQt(control->text));
  QObject::connect(edit, &QLineEdit::textChanged, edit, [control] { Notify(control, EN_CHANGE); });
  return edit;
}

QWidget* CreateOptionButton(FormDialog* dialog, FormWindow* control) {
  auto* button = new OptionButton(TextToQt(control->text), dialog->widget);
  if ((control->style & WS_GROUP) || !dialog->radioGroup) {
    dialog->radioGroup = new QButtonGroup(dialog->widget);
  }
  dialog->radioGroup->addButton(button);
  QObject::connect(button, &QAbstractButton::clicked, button,
                   [control] { Notify(control, BN_CLICKED); });
  return button;
}

QWidget* CreateStatic(FormDialog* dialog, FormWindow* control) {
  auto* label = new QLabel(dialog->widget);
  label->setTextFormat(Qt::PlainText);
  ApplyFrame(label, control);
  switch (control->kind) {
    case ControlKind::Image:
      label->setScaledContents(true);
      label->setPixmap(ResourceBitmap(std::atoi(control->text.c_str())));
      break;
    case ControlKind::StatusBar:
      label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      label->setIndent(3);
      label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      label->setText(MultiLineToQt(control->text));
      break;
    default:
      label->setWordWrap(true);
      label->setAlignment(((control->style & 0xF) == SS_CENTER ? Qt::AlignHCenter : Qt::AlignLeft) |
                          Qt::AlignTop);
      label->setText(LabelDisplayText(control->text));
  }
  return label;
}

}  // namespace

QWidget* CreateControlWidget(FormDialog* dialog, FormWindow* control) {
  QWidget* widget = nullptr;
  bool takesFocus = true;
  switch (control->kind) {
    case ControlKind::PushButton: {
      auto* button = new PushButton(TextToQt(control->text), dialog->widget);
      button->setAutoDefault(false);
      button->setDefault(false);
      QObject::connect(button, &QAbstractButton::clicked, button,
                       [control] { Notify(control, BN_CLICKED); });
      widget = button;
      break;
    }
    case ControlKind::OptionButton:
      widget = CreateOptionButton(dialog, control);
      break;
    case ControlKind::GroupFrame:
      widget = new GroupFrame(TextToQt(control->text), dialog->widget);
      takesFocus = false;
      break;
    case ControlKind::Edit:
      widget = CreateEdit(dialog, control);
      break;
    case ControlKind::Label:
    case ControlKind::Image:
    case ControlKind::StatusBar:
      widget = CreateStatic(dialog, control);
      takesFocus = false;
      break;
  }
  if (control->kind != ControlKind::OptionButton && (control->style & WS_GROUP)) {
    dialog->radioGroup = nullptr;  // a new group begins: later option buttons start their own
  }
  widget->setFocusPolicy(FocusOf(control, takesFocus));
  return widget;
}

WindowHandle AddControl(WindowHandle dialogHandle, ControlKind kind, int id,
                        const std::string& caption, int x, int y, int width, int height,
                        std::uint32_t style, std::uint32_t extendedStyle) {
  FormDialog* dialog = LiveDialog(dialogHandle);
  if (!dialog || dialog->closed || !dialog->widget)
    return nullptr;
  const KindStyle kindStyle = StyleOfKind(kind);
  auto control = std::make_unique<FormWindow>();
  control->dialog = dialog;
  control->id = id;
  control->kind = kind;
  control->text = caption;
  if (style == 0) {
    control->style = kindStyle.defaultStyle;
    control->extendedStyle = extendedStyle | kindStyle.defaultExtendedStyle;
  } else {
    control->style = style | kindStyle.alwaysAdded;
    control->extendedStyle = extendedStyle;
  }
  QWidget* widget = CreateControlWidget(dialog, control.get());
  control->widget = widget;
  // The rectangle's corners are converted, not its size, as MapDialogRect does.
  const int left = DialogUnitsToPixelsX(dialog, x);
  const int top = DialogUnitsToPixelsY(dialog, y);
  widget->setGeometry(left, top, DialogUnitsToPixelsX(dialog, x + width) - left,
                      DialogUnitsToPixelsY(dialog, y + height) - top);
  widget->setFont(dialog->font);
  widget->lower();  // a later control lies beneath the earlier ones, so frames never cover them
  RegisterWindow(control.get());
  FitLabelToText(control.get());
  ApplyControlColors(control.get());
  dialog->controls.push_back(std::move(control));
  return dialog->controls.back().get();
}

void FitLabelToText(FormWindow* control) {
  // The forms were laid out for a narrower face than the ones that stand in for it here, so a
  // caption such as "Application Name" would wrap and lose its second word. A label one line
  // high grows sideways instead (within its dialog), centred ones on both sides. A single word
  // is clipped, not wrapped, as before: a label one unit wide keeps its text out of sight.
  auto* label = control ? qobject_cast<QLabel*>(control->widget) : nullptr;
  if (!label || control->kind != ControlKind::Label || !label->parentWidget() ||
      !label->text().trimmed().contains(QLatin1Char(' ')))
    return;
  const QFontMetrics metrics(label->font());
  QRect area = label->geometry();
  if (area.height() >= 2 * metrics.height())
    return;
  const int needed = metrics.horizontalAdvance(label->text()) + 2;
  if (needed <= area.width())
    return;
  const int dialogWidth = label->parentWidget()->width();
  if (label->alignment() & Qt::AlignHCenter)
    area.adjust(-(needed - area.width()) / 2, 0, (needed - area.width() + 1) / 2, 0);
  else
    area.setWidth(needed);
  area.setLeft(std::max(0, area.left()));
  area.setRight(std::min(dialogWidth - 1, area.right()));
  label->setGeometry(area);
}

bool DrawsInFaceColour(const FormWindow* control) {
  // Light grey was the face of the original's dialogs: a label that writes in it on the standard
  // face means to go unseen (the compose dialog keeps its mode so), whatever face Qt draws.
  constexpr std::int32_t kClassicFace = 0xC0C0C0;
  return control->kind == ControlKind::Label && control->textColor == kClassicFace &&
         control->backgroundColor == kStandardControlColor;
}

void ApplyControlColors(FormWindow* control) {
  QWidget* widget = control->widget;
  if (!widget || control->kind == ControlKind::PushButton)
    return;  // buttons keep their face
  const bool isEdit = control->kind == ControlKind::Edit;
  const QPalette::ColorRole textRole = isEdit ? QPalette::Text : QPalette::WindowText;
  const QPalette::ColorRole backRole = isEdit ? QPalette::Base : QPalette::Window;
  const QPalette standard = QApplication::palette(widget);
  auto colorOf = [&](std::int32_t value, QPalette::ColorRole role) {
    if (value == -1)
      return standard.color(role);
    const auto bgr = static_cast<std::uint32_t>(value);
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
  };
  QPalette palette = widget->palette();
  palette.setColor(textRole, DrawsInFaceColour(control) ? standard.color(QPalette::Window)
                                                        : colorOf(control->textColor, textRole));
  palette.setColor(backRole, colorOf(control->backgroundColor, backRole));
  widget->setPalette(palette);
  // Labels and option buttons paint their whole rectangle, as the original's static controls
  // do, so that they stay readable on a coloured frame; a frame is filled only when it has a
  // colour of its own.
  if (!isEdit) {
    widget->setAutoFillBackground(control->kind != ControlKind::GroupFrame ||
                                  control->backgroundColor != -1);
  }
}

void SetControlColor(WindowHandle dialog, int id, std::int32_t textColor,
                     std::int32_t backgroundColor) {
  FormWindow* control = ControlOf(dialog, id);
  if (!control)
    return;
  control->textColor = textColor;
  control->backgroundColor = backgroundColor;
  ApplyControlColors(control);
}

void AddFormRows(WindowHandle dialog, std::span<const FormRow> rows) {
  for (const FormRow& row : rows) {
    AddControl(dialog, row.kind, row.id, row.caption, row.x, row.y, row.width, row.height,
               row.style, row.extendedStyle);
    if (row.textColor != kStandardControlColor || row.backgroundColor != kStandardControlColor)
      SetControlColor(dialog, row.id, row.textColor, row.backgroundColor);
  }
  SeatControlsInGroupFrames(dialog, rows);
  DescribeFormForReaders(dialog, rows);
}

void PlaceStatusBar(FormWindow* control) {
  QWidget* widget = control->widget;
  QWidget* parent = widget ? widget->parentWidget() : nullptr;
  if (!parent)
    return;
  const int height = widget->height();
  widget->setGeometry(0, parent->height() - height, parent->width(), height);
}

void SendControlMessage(WindowHandle dialog, int id, unsigned message, std::uintptr_t wParam,
                        std::intptr_t) {
  FormWindow* control = ControlOf(dialog, id);
  if (!control)
    return;
  if (message == WM_SIZE && control->kind == ControlKind::StatusBar)
    PlaceStatusBar(control);
  if (message == WM_SETFONT)
    SetControlFont(dialog, id, reinterpret_cast<FontHandle>(wParam));
}

void SetDialogIcon(WindowHandle dialog, int iconResource) {
  FormDialog* live = LiveDialog(dialog);
  const QPixmap large = ResourceIcon(iconResource, 32);
  if (!live || !live->widget || large.isNull())
    return;
  // Both sizes the window system shows, as drawn: nothing is scaled while a dialog opens.
  QIcon icon(large);
  const QPixmap small = ResourceIcon(iconResource, 16);
  if (!small.isNull())
    icon.addPixmap(small);
  live->widget->setWindowIcon(icon);
}

WindowHandle GetControl(WindowHandle dialog, int id) {
  return ControlOf(dialog, id);
}

std::string GetControlText(WindowHandle dialog, int id) {
  FormWindow* control = ControlOf(dialog, id);
  if (!control || !control->widget)
    return {};
  if (auto* line = qobject_cast<QLineEdit*>(control->widget))
    return TextFromQt(line->text());
  if (auto* list = qobject_cast<FormListView*>(control->widget))
    return list->Text().Bytes();
  if (auto* text = qobject_cast<QPlainTextEdit*>(control->widget)) {
    return MultiLineFromQt(MultiLineText(text));
  }
  return control->text;
}

void SetControlText(WindowHandle dialog, int id, const std::string& text) {
  FormWindow* control = ControlOf(dialog, id);
  if (!control || !control->widget)
    return;
  QWidget* widget = control->widget;
  // The list keeps its text itself: a second copy of a long list would double its memory.
  control->text = qobject_cast<FormListView*>(widget) ? std::string() : text;
  if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    line->setText(TextToQt(text));
    line->setCursorPosition(0);  // shown from its start, as an edit box shows a text set into it
  } else if (auto* list = qobject_cast<FormListView*>(widget)) {
    list->SetText(text, control->textLimit);
  } else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
    edit->setPlainText(MultiLineToQt(text));
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(TextToQt(text));
  } else if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
    frame->setTitle(TextToQt(text));
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    if (control->kind == ControlKind::Label) {
      label->setText(LabelDisplayText(text));
      FitLabelToText(control);
    }
    if (control->kind == ControlKind::StatusBar)
      label->setText(MultiLineToQt(text));
    TellReadersOfNewText(label);
  }
}

namespace {

FormListView* ListViewOf(WindowHandle dialog, int id) {
  FormWindow* control = ControlOf(dialog, id);
  return control ? qobject_cast<FormListView*>(control->widget) : nullptr;
}

}  // namespace

int GetControlLineCount(WindowHandle dialog, int id) {
  const FormListView* list = ListViewOf(dialog, id);
  return list ? list->Text().LineCount() : 0;
}

std::string GetControlLine(WindowHandle dialog, int id, int line) {
  const FormListView* list = ListViewOf(dialog, id);
  return list ? list->Text().LineBytes(line) : std::string();
}

void ReplaceControlLines(WindowHandle dialog, int id, int first, int count,
                         const std::string& lines) {
  if (FormListView* list = ListViewOf(dialog, id))
    list->ReplaceLines(first, count, lines, ControlOf(dialog, id)->textLimit);
}

int GetOptionState(WindowHandle dialog, int id) {
  FormWindow* control = ControlOf(dialog, id);
  auto* button = control ? qobject_cast<QRadioButton*>(control->widget) : nullptr;
  return button && button->isChecked() ? 1 : 0;
}

void SetOptionState(WindowHandle dialog, int id, int state) {
  FormWindow* control = ControlOf(dialog, id);
  auto* button = control ? qobject_cast<QRadioButton*>(control->widget) : nullptr;
  if (!button)
    return;
  QButtonGroup* group = button->group();
  // An exclusive group ignores unchecking its checked button; lift the rule for the moment.
  if (group && !state)
    group->setExclusive(false);
  button->setChecked(state != 0);
  if (group && !state)
    group->setExclusive(true);
}

void SetControlTextLimit(WindowHandle dialog, int id, int maxCharacters) {
  FormWindow* control = ControlOf(dialog, id);
  if (!control || !control->widget || control->kind != ControlKind::Edit)
    return;
  control->textLimit = maxCharacters > 0 ? maxCharacters : 0;
  if (auto* line = qobject_cast<QLineEdit*>(control->widget)) {
    line->setMaxLength(control->textLimit > 0 ? control->textLimit : 32767);
  }
}
