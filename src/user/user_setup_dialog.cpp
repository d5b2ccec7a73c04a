// The User Setup dialog: its form, its build and its callback. While it is open its seven edit
// boxes are the working copy of the user record; LoadUserInformation fills them and
// SaveUserInformation reads them.
#include <cstdint>

#include "forms.h"
#include "user.h"
#include "xbase.h"

namespace {

// The PIN boxes upper-case letters as they are typed; the password box shows mask characters.
constexpr std::uint32_t kPinBoxStyle =
    WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_UPPERCASE | ES_AUTOHSCROLL;
constexpr std::uint32_t kPasswordBoxStyle =
    WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL;
static_assert(kPinBoxStyle == 0x50010088 && kPasswordBoxStyle == 0x500100A0);

constexpr int kUserInformationFrame = 1030;
constexpr int kPinAndServerFrame = 1031;

// Creation order, which is also the tab order.
constexpr FormRow kUserSetupForm[] = {
    {ControlKind::Edit, kFirstNameBox, "", 24, 36, 100, 13, 0, 0},
    {ControlKind::Edit, kLastNameBox, "", 150, 36, 100, 13, 0, 0},
    {ControlKind::Edit, kUserEmailBox, "", 276, 36, 100, 13, 0, 0},
    {ControlKind::Edit, kPinBox, "", 24, 98, 50, 13, kPinBoxStyle, WS_EX_CLIENTEDGE},
    {ControlKind::Edit, kNewPinBox, "", 82, 98, 50, 13, kPinBoxStyle, WS_EX_CLIENTEDGE},
    {ControlKind::Edit, kServerBox, "", 152, 98, 100, 13, 0, 0},
    {ControlKind::Edit, kPasswordBox, "", 276, 97, 100, 13, kPasswordBoxStyle, WS_EX_CLIENTEDGE},
    {ControlKind::PushButton, kUserSaveButton, "&Save", 144, 181, 50, 15, 0, 0},
    {ControlKind::PushButton, kUserCancelButton, "&Cancel", 206, 181, 50, 15, 0, 0},
    {ControlKind::Label, 1022, "Your Email", 276, 24, 52, 10, 0, 0},
    {ControlKind::Label, 1023, "BB PIN", 23, 88, 33, 10, 0, 0},
    {ControlKind::Label, 1024, "New PIN", 82, 87, 50, 10, 0, 0},
    {ControlKind::Label, 1025, "First Name", 24, 24, 56, 10, 0, 0},
    {ControlKind::Label, 1026, "Last Name", 151, 24, 52, 10, 0, 0},
    {ControlKind::Label, 1027, "Outgoing Mail Server", 152, 87, 104, 10, 0, 0},
    {ControlKind::GroupFrame, kUserInformationFrame, "User Information", 10, 8, 380, 52, 0, 0},
    {ControlKind::GroupFrame, kPinAndServerFrame, "PIN && Email Server Information", 10, 64, 380,
     58, 0, 0},
    {ControlKind::Label, 1063, "Password", 276, 87, 48, 10, 0, 0},
    {ControlKind::GroupFrame, 1064, "Optional", 144, 76, 240, 39, 0, 0},
    {ControlKind::GroupFrame, 1076, "", 16, 76, 124, 39, 0, 0},
};

// The boxes whose text goes into a table field accept no more than the field holds in User.dbf
// as it is when the dialog opens (a table made by another tool may be narrower than ours), so
// that nothing typed is silently cut at the save. The PIN boxes are left open: the save admits
// exactly eight characters and says so. The password goes to the credential store, not the table.
struct LimitedBox {
  int id;
  int field;  // its field number in User.dbf
};
constexpr LimitedBox kLimitedBoxes[] = {
    {kFirstNameBox, 1},
    {kLastNameBox, 2},
    {kUserEmailBox, 3},
    {kServerBox, 6},
};

void LimitBoxesToFieldWidths(WindowHandle dialog) {
  XDBRESETERROR();
  const DatabaseHandle table = XDBOPEN("User.dbf", kXdbReadOnlyMode);
  // A table that cannot be read leaves the boxes without a limit; loading reports it.
  for (const LimitedBox& box : kLimitedBoxes)
    SetControlTextLimit(dialog, box.id, XdbFieldWidth(table, box.field));
  if (table != 0)
    XDBCLOSE(table);
  XDBRESETERROR();
}

// The dialog's saved-focus handle: written only by the callback's focus memory, kept for the
// life of the program as every dialog's is.
WindowHandle UserSetupSavedFocus = nullptr;

int UserSetupCallback(WindowHandle dialog, unsigned message, std::uintptr_t wParam,
                      std::intptr_t /*lParam*/) {
  switch (message) {
    case WM_INITDIALOG:
      LimitBoxesToFieldWidths(dialog);
      LoadUserInformation();
      break;
    case WM_NCACTIVATE:
      ApplyFocusMemory(wParam, UserSetupSavedFocus);
      break;
    case WM_COMMAND:
      if (!IsButtonCommand(wParam))
        break;
      if (LowWord(wParam) == kUserSaveButton) {
        SaveUserInformation();
      } else if (LowWord(wParam) == kUserCancelButton) {
        CloseDialog(dialog, 0);
      }
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace

int UserSetupDialog() {
  WindowHandle owner = FindWindowByCaption(kMainWindowCaption);
  if (owner == nullptr) {
    UserMessage("wHandle Error in User Setup Dialog Function", kSystemMessageTitle, MB_WARNING);
  }
  WindowHandle dialog =
      NewDialog(owner, kUserSetupCaption, 69, 70, 402, 201, 0x94C808D4, 0x00010100);
  SetDialogIcon(dialog, 120);
  AddFormRows(dialog, kUserSetupForm);
  FontHandle frameFont = MakeFont("MS Sans Serif", 8, 700);
  SetControlFont(dialog, kUserInformationFrame, frameFont);
  SetControlFont(dialog, kPinAndServerFrame, frameFont);
  const int result = RunModal(dialog, UserSetupCallback);
  DeleteFont(frameFont);
  return result;
}
