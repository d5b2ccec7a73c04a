#pragma once
// The form engine: dialogs built at run time from form tables laid out in dialog units, their
// modal loop, the control operations, the caption lookup, fonts, colours and message boxes.
//
// Application code talks to the window system only through this header; it never sees Qt.
// All text is single-byte Windows-1252, as the tables and templates hold it, with CR LF line
// breaks. The engine converts losslessly at the widget boundary.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

// ---- Handles -------------------------------------------------------------------------------
// A window is a dialog or one of its controls. nullptr plays the part of the handle 0: "none".
struct FormWindow;
using WindowHandle = FormWindow*;
struct FormFont;
using FontHandle = FormFont*;

// ---- Messages a dialog callback receives -----------------------------------------------------
constexpr unsigned WM_SIZE = 0x0005;
constexpr unsigned WM_CLOSE = 0x0010;
constexpr unsigned WM_SETFONT = 0x0030;
constexpr unsigned WM_NCACTIVATE = 0x0086;
constexpr unsigned WM_INITDIALOG = 0x0110;
constexpr unsigned WM_COMMAND = 0x0111;
constexpr unsigned WM_SYSCOMMAND = 0x0112;
constexpr std::uintptr_t SC_CLOSE = 0xF060;
constexpr unsigned BN_CLICKED = 0;
// Edit notifications (the engine sends them; callbacks act only on codes 0 and 1).
constexpr unsigned EN_SETFOCUS = 0x0100;
constexpr unsigned EN_KILLFOCUS = 0x0200;
constexpr unsigned EN_CHANGE = 0x0300;

// Every callback returns 0 for every message.
using DialogCallback = int (*)(WindowHandle dialog, unsigned message, std::uintptr_t wParam,
                               std::intptr_t lParam);

constexpr unsigned LowWord(std::uintptr_t value) {
  return static_cast<unsigned>(value & 0xFFFF);
}
constexpr unsigned HighWord(std::uintptr_t value) {
  return static_cast<unsigned>((value >> 16) & 0xFFFF);
}
constexpr std::uintptr_t MakeCommand(int id, unsigned notification) {
  return (static_cast<std::uintptr_t>(notification) << 16) | static_cast<std::uintptr_t>(id);
}
// A command from a button counts when its notification code is 0 (a click) or 1.
constexpr bool IsButtonCommand(std::uintptr_t wParam) {
  return HighWord(wParam) <= 1;
}

// ---- Style bits the form tables use ------------------------------------------------------------
constexpr std::uint32_t WS_POPUP = 0x80000000;
constexpr std::uint32_t WS_CHILD = 0x40000000;
constexpr std::uint32_t WS_VISIBLE = 0x10000000;
constexpr std::uint32_t WS_CLIPSIBLINGS = 0x04000000;
constexpr std::uint32_t WS_CAPTION = 0x00C00000;
constexpr std::uint32_t WS_VSCROLL = 0x00200000;
constexpr std::uint32_t WS_SYSMENU = 0x00080000;
constexpr std::uint32_t WS_GROUP = 0x00020000;
constexpr std::uint32_t WS_TABSTOP = 0x00010000;
constexpr std::uint32_t DS_SYSMODAL = 0x0002;
constexpr std::uint32_t DS_3DLOOK = 0x0004;
constexpr std::uint32_t DS_NOFAILCREATE = 0x0010;
constexpr std::uint32_t DS_SETFONT = 0x0040;
constexpr std::uint32_t DS_MODALFRAME = 0x0080;
constexpr std::uint32_t DS_CENTER = 0x0800;
constexpr std::uint32_t ES_MULTILINE = 0x0004;
constexpr std::uint32_t ES_UPPERCASE = 0x0008;
constexpr std::uint32_t ES_PASSWORD = 0x0020;
constexpr std::uint32_t ES_AUTOHSCROLL = 0x0080;
constexpr std::uint32_t ES_READONLY = 0x0800;
constexpr std::uint32_t SS_CENTER = 0x0001;
constexpr std::uint32_t SS_BITMAP = 0x000E;
constexpr std::uint32_t SS_SUNKEN = 0x1000;
constexpr std::uint32_t BS_PUSHBUTTON = 0x0000;
constexpr std::uint32_t BS_GROUPBOX = 0x0007;
constexpr std::uint32_t BS_AUTORADIOBUTTON = 0x0009;
constexpr std::uint32_t WS_EX_DLGMODALFRAME = 0x00000001;
constexpr std::uint32_t WS_EX_TRANSPARENT = 0x00000020;
constexpr std::uint32_t WS_EX_WINDOWEDGE = 0x00000100;
constexpr std::uint32_t WS_EX_CLIENTEDGE = 0x00000200;
constexpr std::uint32_t WS_EX_CONTEXTHELP = 0x00000400;
constexpr std::uint32_t WS_EX_CONTROLPARENT = 0x00010000;
constexpr std::uint32_t WS_EX_STATICEDGE = 0x00020000;

enum class ControlKind { PushButton, OptionButton, GroupFrame, Label, Edit, Image, StatusBar };

// ---- Building and running dialogs --------------------------------------------------------------
// Creates a hidden dialog. owner is nullptr for the main window and the main window for every
// other dialog. Positions and sizes are dialog units of the dialog font.
WindowHandle NewDialog(WindowHandle owner, const std::string& caption, int x, int y, int width,
                       int height, std::uint32_t style, std::uint32_t extendedStyle);

// Adds one control of the form table. style 0 means the kind's default style. For an image the
// caption names a bitmap resource by number ("119"). Returns the control, or nullptr.
// Later controls lie beneath earlier ones. In a multi-line edit, as everywhere in a dialog, Enter
// does nothing; Ctrl+Enter starts a new line.
WindowHandle AddControl(WindowHandle dialog, ControlKind kind, int id, const std::string& caption,
                        int x, int y, int width, int height, std::uint32_t style,
                        std::uint32_t extendedStyle);

// Sets the window icon from an icon resource (120 is the program icon).
void SetDialogIcon(WindowHandle dialog, int iconResource);

// Colours are COLORREF values 0x00BBGGRR; -1 means the standard colour of that kind of control.
void SetControlColor(WindowHandle dialog, int id, std::int32_t textColor,
                     std::int32_t backgroundColor);

// One control of a form table. A dialog's rows stand in creation order, which is also its tab
// order. A row whose two colours are both kStandardControlColor (the default) leaves the
// control's colours alone: no SetControlColor for it. A row that gives either colour gets
// SetControlColor right after its control, kStandardControlColor in the other standing for the
// standard colour of that kind of control.
constexpr std::int32_t kStandardControlColor = -1;
struct FormRow {
  ControlKind kind;
  int id;
  const char* caption;
  int x, y, width, height;
  std::uint32_t style, extendedStyle;
  std::int32_t textColor = kStandardControlColor;
  std::int32_t backgroundColor = kStandardControlColor;
};

// Adds the rows' controls to the dialog in row order, each followed by its colours if it has any,
// then names them for screen readers from the rows: an edit box after the caption directly above
// or to the left of it (or the captioned group frame holding it), an image after its picture.
// Every control inside a captioned group frame is read as part of that frame (a group named by
// the caption), in the same place, tab order and look.
void AddFormRows(WindowHandle dialog, std::span<const FormRow> rows);

// The desktop's font configuration takes about as long to read as the platform takes to start,
// and the first text of the main window waits for it and for the list of fonts Qt makes from it.
// StartReadingFontConfiguration reads both on a thread of its own; call it before the application
// object is made, FinishReadingFontConfiguration once it is (before the first form: it waits for
// the configuration and lets the thread go on to the list), and StopReadingFonts before the
// application object goes. Where the platform's fonts come from elsewhere, all three do nothing.
void StartReadingFontConfiguration();
void FinishReadingFontConfiguration();
void StopReadingFonts();

// Height in pixels is -(points * dotsPerInch) / 72, truncated toward zero; weight 400 or 700.
FontHandle MakeFont(const std::string& face, int points, int weight);
int FontHeightForPoints(int points, int dotsPerInch);
int FontPixelHeight(FontHandle font);  // the (negative) height MakeFont chose
void SetControlFont(WindowHandle dialog, int id, FontHandle font);  // without redraw
void DeleteFont(FontHandle font);
int LiveFontCount();  // fonts made and not yet deleted

// Runs the dialog modally: WM_INITDIALOG, then WM_SIZE, then show; the owner is blocked while it
// is open and gets the focus back afterwards. Returns the result given to CloseDialog.
int RunModal(WindowHandle dialog, DialogCallback callback);

// Ends the dialog: WM_CLOSE to its callback, owner unblocked, result recorded, window destroyed.
void CloseDialog(WindowHandle dialog, int result);

// A busy dialog is one whose work runs inside a click: the busy cursor shows over the program's
// windows, and the close box (or the system menu's Close) only sends WM_SYSCOMMAND with SC_CLOSE
// to its callback, without ending the dialog, until it is no longer busy.
void SetDialogBusy(WindowHandle dialog, bool busy);

// Whether a window takes input: false while a dialog it owns is open (the owner is blocked by
// modality and not drawn greyed), while a task-modal message box is shown, and for a handle
// that no longer exists.
bool IsWindowEnabled(WindowHandle window);
// Sends a message to a running dialog's callback, as the window system would (WM_COMMAND with
// any notification code, for example). Does nothing before RunModal has started.
void SendDialogMessage(WindowHandle dialog, unsigned message, std::uintptr_t wParam,
                       std::intptr_t lParam);

// Sends a message to a control of a dialog. Supported: WM_SIZE to a status bar (it places itself
// along the bottom edge at full width) and WM_SETFONT (wParam the FontHandle).
void SendControlMessage(WindowHandle dialog, int id, unsigned message, std::uintptr_t wParam,
                        std::intptr_t lParam);

// ---- Control operations -------------------------------------------------------------------------
// A missing control reads as empty text / unchecked; writing to it does nothing.
std::string GetControlText(WindowHandle dialog, int id);
void SetControlText(WindowHandle dialog, int id, const std::string& text);
// The lines of a read-only multi-line box that does not wrap (the list), counted from 0; a text
// that ends with a line break has an empty line after it. Other controls have no lines.
int GetControlLineCount(WindowHandle dialog, int id);
std::string GetControlLine(WindowHandle dialog, int id, int line);  // without its break
// Replaces `count` lines of such a box from line `first`, each with its break, by `lines`: the
// box then holds and shows what SetControlText of the whole changed text gives, at the cost of
// the lines changed when every replaced line ends with a break and `lines` is empty or ends with
// CR LF. Other controls are left as they are.
void ReplaceControlLines(WindowHandle dialog, int id, int first, int count,
                         const std::string& lines);
void SetControlFocus(WindowHandle dialog, int id);
int GetOptionState(WindowHandle dialog, int id);
void SetOptionState(WindowHandle dialog, int id, int state);
// Limits how many characters an edit box accepts, so that nothing typed is cut by the table.
void SetControlTextLimit(WindowHandle dialog, int id, int maxCharacters);
WindowHandle GetControl(WindowHandle dialog, int id);

// ---- Focus ------------------------------------------------------------------------------------
WindowHandle GetFocusedWindow();
void SetFocusedWindow(WindowHandle window);
// The focus memory every callback applies on WM_NCACTIVATE: wParam 0 stores the focused window in
// savedFocus; otherwise a stored window gets the focus back and savedFocus becomes nullptr.
void ApplyFocusMemory(std::uintptr_t wParam, WindowHandle& savedFocus);

// ---- Caption lookup -----------------------------------------------------------------------------
// The program's own dialog with exactly this caption that exists (shown or not yet shown) and has
// not been closed; nullptr when none.
WindowHandle FindWindowByCaption(const std::string& caption);

// ---- Message boxes ------------------------------------------------------------------------------
constexpr int IDOK = 1;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr std::uint32_t MB_WARNING = 0x2030;          // OK, exclamation
constexpr std::uint32_t MB_NOTICE = 0x2040;           // OK, information
constexpr std::uint32_t MB_CONFIRM = 0x2134;          // Yes/No, exclamation, No default
constexpr std::uint32_t MB_CONFIRM_NO_ICON = 0x2104;  // Yes/No, no icon, No default
constexpr std::uint32_t MB_PLAIN = 0;                 // OK, no icon, not task-modal
constexpr const char* kSystemMessageTitle = "TOVRI System Message";

// Shows a message box and returns the button pressed (IDOK, IDYES, IDNO). An empty title is
// replaced by kDefaultMessageTitle, a title of its own that no dialog carries. The box is as wide
// as its title and never wraps a line of its text.
int UserMessage(const std::string& text, const std::string& title, std::uint32_t uType);
constexpr const char* kDefaultMessageTitle = "TOVRI Message";

// ---- The main window's contract ---------------------------------------------------------------
// Other dialogs find the main window by its caption (as their owner) and write its status line.
constexpr const char* kMainWindowCaption = "TOVRI";
constexpr int kMainStatusLine = 1001;

// ---- Test seams ---------------------------------------------------------------------------------
// A responder answers message boxes without showing them (tests); an empty one restores the real
// boxes. It receives the title as the box would show it (an empty one already replaced).
using MessageResponder =
    std::function<int(const std::string& text, const std::string& title, std::uint32_t uType)>;
void SetMessageResponder(MessageResponder responder);
// The screen resolution MakeFont uses; 0 asks the screen.
void SetFontResolutionOverride(int dotsPerInch);
