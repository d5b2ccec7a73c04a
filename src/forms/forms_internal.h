#pragma once
// What the engine keeps per dialog and per control, shared by its source files.
//
// Handles are plain pointers. A dialog and its controls stay registered from NewDialog until the
// dialog is destroyed (when RunModal returns, or at CloseDialog for a dialog that never ran);
// every call checks its handle against the register first, so a stale handle reads as "none".

#include <QEventLoop>
#include <QFont>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "forms.h"

class QButtonGroup;

struct FormWindow {
  virtual ~FormWindow() = default;
  bool isDialog = false;
  struct FormDialog* dialog = nullptr;  // the dialog a control belongs to; a dialog's is itself
  int id = 0;
  ControlKind kind = ControlKind::Label;
  std::uint32_t style = 0;
  std::uint32_t extendedStyle = 0;
  std::string text;  // the caption as given; edits keep their text in the widget
  QPointer<QWidget> widget;
  std::int32_t textColor = -1;
  std::int32_t backgroundColor = -1;
  int textLimit = 0;  // 0: none
};

struct FormDialog : FormWindow {
  FormDialog* owner = nullptr;
  DialogCallback callback = nullptr;
  std::vector<std::unique_ptr<FormWindow>> controls;
  QButtonGroup* radioGroup = nullptr;  // the group the next option button joins
  QFont font;
  int baseUnitX = 0;
  int baseUnitY = 0;
  bool running = false;
  bool closed = false;
  bool active = false;
  // The control the program put the focus in while the dialog was not active: it keeps the focus
  // when the activation comes, whatever focus the callback brings back then.
  FormWindow* focusOnActivation = nullptr;
  bool blocksOwner = false;
  bool busy = false;   // SetDialogBusy
  int disabledBy = 0;  // how many open dialogs block this one
  int result = 0;
  QEventLoop* loop = nullptr;
};

// The register of live windows.
FormWindow* LiveWindow(WindowHandle handle);
FormDialog* LiveDialog(WindowHandle handle);
FormWindow* ControlOf(WindowHandle dialog, int id);
void RegisterWindow(FormWindow* window);
FormWindow* WindowOfWidget(const QWidget* widget);

// Sends a message to a running dialog's callback (nothing before RunModal has started).
void SendToCallback(FormDialog* dialog, unsigned message, std::uintptr_t wParam,
                    std::intptr_t lParam);

// The face Qt draws for a face name of the forms ("MS Sans Serif", "Courier").
QString ResolveFace(const std::string& face);
int ScreenResolution();
// Dialog units of a dialog to pixels, rounded as the original platform rounds.
int DialogUnitsToPixelsX(const FormDialog* dialog, int units);
int DialogUnitsToPixelsY(const FormDialog* dialog, int units);

// Creates the widget of a control kind under the dialog's widget.
QWidget* CreateControlWidget(FormDialog* dialog, FormWindow* control);
void ApplyControlColors(FormWindow* control);
// Whether a label's text is drawn in the dialog's face colour, so that it is never seen.
bool DrawsInFaceColour(const FormWindow* control);
// Widens a one-line label whose text the stand-in face draws wider than the form allows.
void FitLabelToText(FormWindow* control);
void PlaceStatusBar(FormWindow* control);
// Bitmap and icon resources by number (119, 120); a null pixmap when there is none.
QPixmap ResourceBitmap(int resource);
// An icon resource at 32 or at 16 pixels, as it is shipped (null when it is not).
QPixmap ResourceIcon(int resource, int size);
const QFont* FontOf(FontHandle font);

// Writes the window manager hints of a dialog window: it moves, it closes when it has a system
// menu, and it is never minimised, maximised or resized. Does nothing off X11.
void AskWindowManagerForDialogActions(QWidget* window, bool hasSystemMenu);

// How many task-modal message boxes are open; while one is, no dialog takes input.
int& TaskModalBoxes();
// Tells a dialog's callback whether its window is the active one now, when Qt may not have: a
// window activated while it still counted as blocked. Any other window is ignored.
void NoteDialogActivation(QWidget* window);

// The innermost group frame with a caption that encloses a row of the form (a frame only a
// larger frame), or nullptr.
const FormRow* CaptionedFrameOf(const FormRow& box, std::span<const FormRow> rows);
// Makes every control of the form that lies inside a captioned group frame a child of that
// frame's widget, where it stays in the same place, tab order, stacking, font and colours.
void SeatControlsInGroupFrames(WindowHandle dialog, std::span<const FormRow> rows);

// The Qt widget behind a handle, or nullptr (for the engine's own tests as well).
QWidget* WidgetOf(WindowHandle handle);
