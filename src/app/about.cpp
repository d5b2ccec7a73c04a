// The About dialog: the picture, the banner line, the makers' notice and support contact, OK.
#include "app.h"

namespace {

// The focused control when About was last deactivated; written only by AboutCallback.
WindowHandle AboutSavedFocus = nullptr;

// Colours are written 0xBBGGRR with red in the low byte, so 0x0000FF is red and 0xFF0000 is blue.
constexpr std::int32_t kRed = 0x0000FF;
constexpr std::int32_t kBlue = 0xFF0000;

constexpr FormRow kAboutForm[] = {
    {ControlKind::Image, 1009, "119", 15, 13, 252, 84, 0, 0x00020000},
    {ControlKind::Label, 1010, "Copyright \xA9 2026 The TOVRI developers", 54, 119, 174, 13,
     0x50000001, 0, kRed},
    {ControlKind::Label, 1011, "The original Vestrel", 35, 102, 210, 8, 0x50000001, 0, kBlue},
    {ControlKind::Label, 1012, "Support: tovri@example.org", 61, 134, 159, 10, 0x50000001, 0,
     kBlue},
    {ControlKind::PushButton, 1013, "&OK", 116, 160, 50, 15, 0, 0},
};

}  // namespace

int AboutDialog() {
  WindowHandle owner = FindWindowByCaption(kMainWindowCaption);
  // A missing main window is only reported: the dialog is still built, with a null owner.
  if (!owner)
    UserMessage("wHandle Error in About Dialog Function", kSystemMessageTitle, MB_WARNING);
  WindowHandle dialog = NewDialog(owner, "TOVRI About", 42, 70, 282, 179, 0x94C008D4, 0x00010500);
  AddFormRows(dialog, kAboutForm);
  FontHandle contactFont = MakeFont("MS Sans Serif", 10, 400);
  SendControlMessage(dialog, 1012, WM_SETFONT, reinterpret_cast<std::uintptr_t>(contactFont), 0);
  // RunModal holds this function until the dialog closes, so the font is deleted only when label
  // 1012 no longer needs it on screen.
  RunModal(dialog, AboutCallback);
  DeleteFont(contactFont);
  return 0;
}

int AboutCallback(WindowHandle dialog, unsigned message, std::uintptr_t wParam, std::intptr_t) {
  if (message == WM_NCACTIVATE)
    ApplyFocusMemory(wParam, AboutSavedFocus);
  // The low word of wParam is the control id; only button 1013 ends the dialog, which lets
  // RunModal return and AboutDialog delete its font.
  if (message == WM_COMMAND && LowWord(wParam) == 1013 && IsButtonCommand(wParam)) {
    CloseDialog(dialog, 0);
  }
  return 0;
}
