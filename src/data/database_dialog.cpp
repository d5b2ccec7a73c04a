// The Databases dialog: Backup, Restore and Re-index in a white frame, and Cancel.

#include <cstdint>

#include "data.h"

namespace {
constexpr std::uint32_t kDatabaseDialogStyle = 0x94C808D4;
constexpr std::int32_t kWhite = 0xFFFFFF;
constexpr std::int32_t kStandardColor = -1;

constexpr FormRow kDatabaseForm[] = {
    {ControlKind::PushButton, kBackupButton, "&Backup", 76, 10, 50, 14, 0, 0},
    {ControlKind::PushButton, kRestoreButton, "&Restore", 76, 40, 50, 14, 0, 0},
    {ControlKind::PushButton, kReindexButton, "Re&index", 76, 70, 50, 15, 0, 0},
    {ControlKind::PushButton, kDatabaseCancelButton, "&Cancel", 75, 101, 50, 15, 0, 0},
    {ControlKind::GroupFrame, kDatabaseGroupFrame, "", 60, 0, 82, 92, 0, 0, kStandardColor, kWhite},
};
constexpr int kProgramIcon = 120;

// The control that had the focus when the dialog was last deactivated; lives with the program.
WindowHandle databaseSavedFocus = nullptr;
}  // namespace

// All controls are in place before RunModal hands messages to DatabaseCallback. The 0 returned
// says nothing about what was done, since each command reports its own outcome in a message.
int DatabaseDialog() {
  const WindowHandle mainWindow = FindWindowByCaption(kMainWindowCaption);
  if (mainWindow == nullptr) {
    UserMessage("wHandle Error in Database Dialog Function", kSystemMessageTitle, MB_WARNING);
  }
  // BackUpDatabases finds this window again by the same caption constant in order to close it, so
  // the two uses must stay equal.
  const WindowHandle dialog = NewDialog(mainWindow, kDatabaseDialogCaption, 70, 70, 201, 121,
                                        kDatabaseDialogStyle, WS_EX_CONTROLPARENT);
  SetDialogIcon(dialog, kProgramIcon);
  AddFormRows(dialog, kDatabaseForm);
  RunModal(dialog, DatabaseCallback);
  return 0;
}

int DatabaseCallback(WindowHandle dialog, unsigned message, std::uintptr_t wParam,
                     std::intptr_t /*lParam*/) {
  if (message == WM_NCACTIVATE) {
    // WM_NCACTIVATE comes for both activation and deactivation, and wParam tells which; the saved
    // focus is kept outside the call because the two arrive as separate messages.
    ApplyFocusMemory(wParam, databaseSavedFocus);
  } else if (message == WM_COMMAND && IsButtonCommand(wParam)) {
    switch (LowWord(wParam)) {
      case kBackupButton:
        // This command closes the dialog itself before it returns, unlike the two below, so the
        // dialog handle must not be used afterwards.
        BackUpDatabases();
        break;
      case kRestoreButton:
        RestoreDatabases();
        break;
      case kReindexButton:
        ReindexDatabases();
        break;
      case kDatabaseCancelButton:
        CloseDialog(dialog, 0);
        break;
      // Commands from other ids, such as the group frame's, change nothing.
      default:
        break;
    }
  }
  return 0;
}
