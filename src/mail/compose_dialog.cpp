// The compose dialog: its form, the READ THIS FIRST help, the three mode buttons that remember the
// mode in the hidden label kMailModeId, and Send, which runs the sender of that mode. While a
// batch runs (inside the Send click), Cancel and the close box stop it and do nothing else, and
// the other buttons do nothing.
#include <cstdint>
#include <string>

#include "mail.h"
#include "mail_internal.h"

namespace {

using mail_internal::Warn;

constexpr std::uint32_t kComposeStyle = 0x94C808D4;
constexpr std::uint32_t kComposeExtendedStyle = WS_EX_CONTROLPARENT;
constexpr int kProgramIcon = 120;

constexpr std::int32_t kWhite = 0xFFFFFF;
constexpr std::int32_t kBlue = 0xFF0000;
constexpr std::int32_t kLightGrey = 0xC0C0C0;
constexpr std::int32_t kStandard = -1;

constexpr FormRow kComposeForm[] = {
    {ControlKind::Edit, kSendToId, "", 16, 21, 284, 13, 0x50200004, WS_EX_CLIENTEDGE, kStandard,
     kStandard},
    {ControlKind::Edit, kCcToId, "", 332, 21, 128, 13, 0x50010880, WS_EX_CLIENTEDGE, kStandard,
     kWhite},
    {ControlKind::Edit, kSubjectId, "", 16, 66, 128, 13, 0, 0, kStandard, kStandard},
    {ControlKind::Edit, kYourAddressId, "", 174, 66, 128, 13, 0, 0, kStandard, kStandard},
    {ControlKind::Edit, kMailServerId, "", 332, 66, 128, 13, 0, 0, kStandard, kStandard},
    {ControlKind::PushButton, kSendButtonId, "&Send", 88, 230, 50, 15, 0, 0, kStandard, kStandard},
    {ControlKind::PushButton, kEmailTestButtonId, "Email &Test", 150, 230, 50, 15, 0, 0, kStandard,
     kStandard},
    {ControlKind::PushButton, kSelectButtonId, "&Select", 212, 230, 50, 15, 0, 0, kStandard,
     kStandard},
    {ControlKind::PushButton, kEmailAllButtonId, "Email &All", 274, 230, 50, 15, 0, 0, kStandard,
     kStandard},
    {ControlKind::PushButton, kCancelButtonId, "&Cancel", 336, 230, 50, 15, 0, 0, kStandard,
     kStandard},
    {ControlKind::Edit, kBodyId, "", 16, 100, 444, 100, 0x50210004, WS_EX_CLIENTEDGE, kStandard,
     kStandard},
    {ControlKind::Label, 1082, "Send To:", 15, 10, 100, 10, 0, 0, kStandard, kStandard},
    {ControlKind::Label, 1083, "Subject:", 16, 54, 100, 10, 0, 0, kStandard, kStandard},
    {ControlKind::Label, 1084, "Your Address:", 173, 54, 100, 10, 0, 0, kStandard, kStandard},
    {ControlKind::Label, 1085, "Your Mail Server Name:", 331, 54, 100, 10, 0, 0, kStandard,
     kStandard},
    {ControlKind::Label, 1090, "CC To:", 331, 10, 100, 10, 0, 0, kStandard, kStandard},
    // The result line is made before the blue address frame that encloses it: a later control
    // lies beneath an earlier one, and beneath the frame's blue the summary would never be seen.
    // It takes no tab stop, so the tab order stays as the form gives it.
    {ControlKind::Label, kResultLineId, "", 16, 41, 284, 10, 0, 0, kBlue, kStandard},
    {ControlKind::GroupFrame, 1091, "", 8, 1, 460, 83, 0, 0, kWhite, kBlue},
    {ControlKind::GroupFrame, 1093, "Compose Message to Vendors:", 8, 88, 460, 124, 0, 0, kStandard,
     kStandard},
    {ControlKind::Label, kMailModeId, "", 8, 220, 1, 10, 0, 0, kLightGrey, kStandard},
};

// Saved focus of the compose dialog while another window is active (focus memory).
WindowHandle composeSavedFocus = nullptr;

// Writes the mode into the hidden label, then runs the mode's preparation; the mode stays set
// even when the preparation refuses.
void SetMailMode(const char* mode, void (*preparation)(), const char* lookupErrorText) {
  WindowHandle dialog = FindWindowByCaption(kComposeCaption);
  if (dialog == nullptr) {
    Warn(lookupErrorText);
    return;
  }
  SetControlText(dialog, kMailModeId, mode);
  preparation();
}

}  // namespace

std::string ReadThisFirstText() {
  struct HelpLine {
    int leadingBlanks;
    std::string text;
  };
  const std::string stars(39, '*');
  const HelpLine lines[] = {
      {0, ""},
      {21, stars + "  READ THIS FIRST!  " + stars},
      {0, ""},
      {19,
       "Clicking the \"Email Test\" button will send a test email to every vendor to verify you "
       "can"},
      {19,
       "reach them via email (this email won't contain actual Reregistration Request "
       "information,"},
      {19,
       "and you should use this infrequently).  Your email address will be automatically copied "
       "on"},
      {19, "each message."},
      {0, ""},
      {19,
       "Clicking the \"Select\" button sends an email only to those vendors where you selected "
       "the"},
      {19,
       "YES option in the Request Reregistration section of the Application Information "
       "window."},
      {19, "Your email address will be automatically copied on each message."},
      {0, ""},
      {19,
       "Clicking the \"Email All\" button sends an email to every application vendor "
       "requesting"},
      {19,
       "a new registration code/key, even if you selected NO for the Request Reregistration "
       "option."},
      {19, "Your email address will be automatically copied on each message."},
  };
  std::string help;
  for (const HelpLine& line : lines) {
    if (&line != &lines[0])
      help += "\r\n";
    help += std::string(line.leadingBlanks, ' ') + line.text;
  }
  return help;
}

int ComposeEmailDialog() {
  WindowHandle owner = FindWindowByCaption(kMainWindowCaption);
  if (owner == nullptr)
    Warn("wHandle Error in Compose Email Dialog Function");
  WindowHandle dialog =
      NewDialog(owner, kComposeCaption, 70, 70, 475, 249, kComposeStyle, kComposeExtendedStyle);
  SetDialogIcon(dialog, kProgramIcon);
  AddFormRows(dialog, kComposeForm);
  FontHandle bodyFont = MakeFont("MS Sans Serif", 10, 400);
  FontHandle flagFont = MakeFont("MS Sans Serif", 8, 700);
  SetControlFont(dialog, kBodyId, bodyFont);
  SetControlFont(dialog, kMailModeId, flagFont);
  const int result = RunModal(dialog, ComposeEmailCallback);
  DeleteFont(bodyFont);
  DeleteFont(flagFont);
  return result;
}

int ComposeEmailCallback(WindowHandle dialog, unsigned message, std::uintptr_t wParam,
                         std::intptr_t) {
  if (message == WM_INITDIALOG) {
    EmailMessage();
  } else if (message == WM_NCACTIVATE) {
    ApplyFocusMemory(wParam, composeSavedFocus);
  } else if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) {
    mail_internal::RequestBatchStop();  // the dialog stays open while a batch runs
  } else if (message == WM_COMMAND && IsButtonCommand(wParam)) {
    if (mail_internal::BatchRunning()) {
      // A click made while the links go out would otherwise start a second batch or change
      // the mode under the running one: only Cancel acts, and it stops the batch.
      if (LowWord(wParam) == kCancelButtonId)
        mail_internal::RequestBatchStop();
      return 0;
    }
    switch (LowWord(wParam)) {
      case kSendButtonId:
        EmailVendorsSend();
        break;
      case kEmailTestButtonId:
        SetEmailTestFlag();
        break;
      case kSelectButtonId:
        SetEmailSelectFlag();
        break;
      case kEmailAllButtonId:
        SetEmailAllFlag();
        break;
      case kCancelButtonId:
        CloseDialog(dialog, 0);
        break;
      default:
        break;
    }
  }
  return 0;
}

void EmailMessage() {
  WindowHandle dialog = FindWindowByCaption(kComposeCaption);
  if (dialog == nullptr) {
    UserMessage("Error in the EmailMessage Function\r\nThis will not affect TOVRI performance",
                kSystemMessageTitle, MB_NOTICE);
    return;
  }
  SetControlText(dialog, kBodyId, ReadThisFirstText());
}

void SetEmailTestFlag() {
  SetMailMode("1", EmailVendorsTest, "Unable to set flag for \"Email Test\"");
}
void SetEmailSelectFlag() {
  SetMailMode("2", EmailSelectVendors, "Unable to set flag for \"Email Select Vendors\"");
}
void SetEmailAllFlag() {
  SetMailMode("3", EmailAllVendors, "Unable to set flag for \"Email All Vendors\"");
}

void EmailVendorsSend() {
  WindowHandle dialog = FindWindowByCaption(kComposeCaption);
  if (dialog == nullptr) {
    Warn("Cannot locate the Email Vendors Dialog!");
    return;
  }
  const std::string mode = GetControlText(dialog, kMailModeId);
  if (mode.empty()) {
    Warn("First select the type of mail message to send");
  } else if (mode == "1") {
    EmailVendorsTestSend();
  } else if (mode == "2") {
    EmailSelectVendorsSend();
  } else if (mode == "3") {
    EmailAllVendorsSend();
  }
}
