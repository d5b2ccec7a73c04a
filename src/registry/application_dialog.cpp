// The Application Information dialog: its form, fonts and colours, and its one callback.

#include "registry.h"
#include "registry_internal.h"

namespace {

// Builds the application form from a table of rows, runs it modally and turns its button presses
// into calls on the stored records. The entry function creates the dialog, adds the rows, sets the
// fonts and hands control to the callback until the dialog closes. The callback fills the list at
// the start and then passes each button on to a function that takes no arguments. Those functions
// find the dialog again by its caption, so the caption used at creation is part of the contract.
constexpr std::uint32_t kDialogStyle = 0x94C808D4;
constexpr std::uint32_t kDialogExtendedStyle = 0x00010100;
constexpr std::uint32_t kYesOptionStyle = 0x50030D09;  // starts the Yes/No group
constexpr std::uint32_t kListStyle = 0x50200884;  // read-only, multi-line, no wrap, no tab stop
constexpr std::uint32_t kListExtendedStyle = 0x00020001;
constexpr std::uint32_t kCountLineStyle = 0x50000001;  // centred
// Colours hold red in the lowest byte and blue in the highest, so 0xFF0000 is blue, not red.
constexpr std::int32_t kBlack = 0x000000;
constexpr std::int32_t kListBackground = 0xF5F5F5;  // RGB 245, 245, 245
constexpr std::int32_t kBlue = 0xFF0000;
// Lies outside the range 0x000000 to 0xFFFFFF, so it cannot be mistaken for a real colour.
constexpr std::int32_t kStandardColor = -1;
constexpr int kProgramIcon = 120;

constexpr int kGroupFrame = 1032;
constexpr int kRequestFrame = 1057;
// These ids are used both by the heading rows of the form and by the loop that sets their font; an
// id added here needs a row too.
constexpr int kHeadings[] = {1113, 1114, 1115, 1116};

using enum ControlKind;
// After kind, id and text come x, y, width and height, then the two styles and the optional
// colours. The buttons are 50 wide with gaps of 12: 57 + 50 + 12 = 119, the x of the next one. The
// No row follows the Yes row because that one opens their group.
constexpr FormRow kForm[] = {
    {Edit, kNameBox, "", 48, 30, 100, 13, 0, 0},
    {Edit, kCodeBox, "", 186, 30, 100, 13, 0, 0},
    {Edit, kEmailBox, "", 322, 30, 100, 13, 0, 0},
    {OptionButton, kYesOption, "&Yes", 60, 67, 44, 10, kYesOptionStyle, 0},
    {OptionButton, kNoOption, "&No", 60, 82, 44, 10, 0, 0},
    {PushButton, kNewButton, "Ne&w", 57, 218, 50, 15, 0, 0},
    {PushButton, kSaveButton, "&Save", 119, 218, 50, 15, 0, 0},
    {PushButton, kNextButton, "Ne&xt", 181, 218, 50, 15, 0, 0},
    {PushButton, kPreviousButton, "&Previous", 243, 218, 50, 15, 0, 0},
    {PushButton, kDeleteButton, "&Delete", 305, 218, 50, 15, 0, 0},
    {PushButton, kCancelButton, "&Cancel", 367, 218, 50, 15, 0, 0},
    {GroupFrame, kGroupFrame, "Application Information", 20, 4, 434, 104, 0, 0},
    {Label, 1036, "Vendor Email", 322, 19, 52, 10, 0, 0},
    {Label, 1037, "Application Name", 48, 19, 56, 10, 0, 0},
    {Label, 1038, "Code/Key", 186, 19, 52, 10, 0, 0},
    {Edit, kApplicationList, "", 20, 118, 434, 78, kListStyle, kListExtendedStyle, kBlack,
     kListBackground},
    {GroupFrame, kRequestFrame, "Request Reregistration?", 48, 52, 88, 48, 0, 0},
    {Label, kCountLine, "", 185, 64, 239, 16, kCountLineStyle, 0, kBlue, kStandardColor},
    {Label, kHeadings[0], "Application", 21, 108, 51, 10, 0, 0},
    {Label, kHeadings[1], "Registration Code", 162, 108, 72, 10, 0, 0},
    {Label, kHeadings[2], "Reregister?", 256, 108, 48, 10, 0, 0},
    {Label, kHeadings[3], "Vendor Email", 310, 108, 55, 10, 0, 0},
};

// Written on WM_NCACTIVATE only: the control that had the focus when the dialog was deactivated.
WindowHandle savedFocus = nullptr;

}  // namespace

// The main window, when found, replaces the owner passed in; otherwise a warning is shown and the
// caller's owner is kept.
int ApplicationInformationDialog(WindowHandle owner) {
  if (WindowHandle mainWindow = FindWindowByCaption(kMainWindowCaption)) {
    owner = mainWindow;
  } else {
    SystemMessage("wHandle Error in Application Information Dialog Function", MB_WARNING);
  }

  WindowHandle dialog = NewDialog(owner, kApplicationInformationCaption, 70, 70, 475, 237,
                                  kDialogStyle, kDialogExtendedStyle);
  SetDialogIcon(dialog, kProgramIcon);
  AddFormRows(dialog, kForm);

  // Fonts are set by control id, so this comes after the rows are added.
  FontHandle groupFont = MakeFont("MS Sans Serif", 8, 700);
  FontHandle listFont = MakeFont("Courier", 5, 400);
  FontHandle countFont = MakeFont("MS Sans Serif", 12, 700);
  FontHandle headingFont = MakeFont("MS Sans Serif", 5, 700);
  SetControlFont(dialog, kGroupFrame, groupFont);
  SetControlFont(dialog, kApplicationList, listFont);
  SetControlFont(dialog, kCountLine, countFont);
  for (int heading : kHeadings)
    SetControlFont(dialog, heading, headingFont);

  const int result = RunModal(dialog, ApplicationInformationCallback);

  // The controls draw with these fonts while the dialog runs, so they are deleted only after
  // RunModal has returned.
  for (FontHandle font : {groupFont, listFont, countFont, headingFont})
    DeleteFont(font);
  return result;
}

int ApplicationInformationCallback(WindowHandle dialog, unsigned message, std::uintptr_t wParam,
                                   std::intptr_t) {
  if (message == WM_INITDIALOG) {
    // The boxes take no more than the fields of the table as it is now hold, so that nothing
    // typed is cut when it is stored.
    LimitBoxesToFieldWidths(dialog);
    ApplicationList();
  } else if (message == WM_NCACTIVATE) {
    // For this message wParam is zero when the dialog is being deactivated and nonzero when it
    // becomes active.
    ApplyFocusMemory(wParam, savedFocus);
  } else if (message == WM_COMMAND && IsButtonCommand(wParam)) {
    // The low word of a command's wParam is the control's id; ids without a case, such as the Yes
    // and No options, fall through with no action.
    switch (LowWord(wParam)) {
      case kNewButton:
        ApplicationNew();
        break;
      case kSaveButton:
        ApplicationSave();
        break;
      case kNextButton:
        ApplicationNext();
        break;
      case kPreviousButton:
        ApplicationPrevious();
        break;
      case kDeleteButton:
        ApplicationDelete();
        break;
      case kCancelButton:
        CloseDialog(dialog, 0);
        break;
    }
  }
  return 0;
}
