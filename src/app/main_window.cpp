// The main window: the program's hub. It shows the picture, the banner line, the five command
// buttons and the status line that the application count and the mail summary write.
#include "app.h"
#include "data.h"
#include "mail.h"
#include "registry.h"
#include "user.h"

namespace {

// The control that had the focus when the main window was last deactivated; written only by
// MainCallback's focus memory.
WindowHandle MainSavedFocus = nullptr;

constexpr FormRow kMainForm[] = {
    {ControlKind::StatusBar, kMainStatusLine, "", 0, 236, 475, 13, 0x50000000, 0x00000020},
    {ControlKind::Image, 1003, "119", 112, 48, 252, 84, 0x5000100E, 0x00020000},
    {ControlKind::Label, 1004, "The original Vestrel", 132, 137, 210, 8, 0x50000001, 0},
    {ControlKind::PushButton, 1005, "&User Info", 88, 217, 50, 15, 0, 0},
    {ControlKind::PushButton, 1006, "&Applications", 150, 217, 50, 15, 0, 0},
    {ControlKind::PushButton, 1007, "&Email", 212, 217, 50, 15, 0, 0},
    {ControlKind::PushButton, 1002, "&Databases", 274, 217, 50, 15, 0, 0},
    {ControlKind::PushButton, 1008, "A&bout", 336, 217, 50, 15, 0, 0},
};

void MainCommand(unsigned id) {
  switch (id) {
    case 1005:
      UserSetupDialog();
      break;
    case 1006:
      ApplicationInformationDialog(nullptr);
      break;
    case 1007:
      ComposeEmailDialog();
      break;
    case 1002:
      DatabaseDialog();
      break;
    case 1008:
      AboutDialog();
      break;
    default:
      break;
  }
}

}  // namespace

int MainDialog() {
  WindowHandle dialog =
      NewDialog(nullptr, kMainWindowCaption, 100, 75, 475, 249, 0x94C808D4, 0x00010000);
  SetDialogIcon(dialog, 120);
  AddFormRows(dialog, kMainForm);
  SetControlColor(dialog, 1004, 0xFF0000, -1);
  RunModal(dialog, MainCallback);
  return 0;
}

int MainCallback(WindowHandle dialog, unsigned message, std::uintptr_t wParam,
                 std::intptr_t lParam) {
  switch (message) {
    case WM_SIZE:
      SendControlMessage(dialog, kMainStatusLine, WM_SIZE, wParam, lParam);
      break;
    case WM_NCACTIVATE:
      ApplyFocusMemory(wParam, MainSavedFocus);
      break;
    case WM_COMMAND:
      if (IsButtonCommand(wParam))
        MainCommand(LowWord(wParam));
      break;
    default:
      break;
  }
  return 0;
}
