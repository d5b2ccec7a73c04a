// Message preparation: each mode button checks that there is something to send, fills the
// vendor-independent fields from the stored user and loads the mode's template with the user
// placeholders replaced. The per-vendor placeholders stay in the body for the senders.
#include <string>

#include "data.h"
#include "mail.h"
#include "mail_internal.h"
#include "services.h"
#include "user.h"

namespace {

using mail_internal::Warn;

constexpr const char* kNoRecordsText = "There are no application records in the database";
constexpr const char* kNoNewPinText =
    "You haven't entered your new PIN number in the User\r\n"
    "Setup - go to the User Setup and enter your new PIN\r\n"
    "PIN number now!";
constexpr const char* kSendToText = "Vendors will be emailed separately";

// What tells the three preparations apart.
struct Preparation {
  const char* templateName;
  bool needsNewPin;  // the re-registration modes ask for codes for the new handheld
  const char* lookupErrorText;
  int focusId;
};

constexpr Preparation kEmailAll = {"Template.txt", true,
                                   "wHandle Error 100 in EmailAllVendors Function", kBodyId};
// Email Select's "template.txt" and Email All's "Template.txt" are one file on a platform that
// ignores case, so both modes read it by one spelling: with both names present, both read the
// same one.
constexpr Preparation kEmailSelect = {"Template.txt", true,
                                      "wHandle Error 200 in EmailSelectVendors Function", kBodyId};
constexpr Preparation kEmailTest = {"Email Test Template.txt", false,
                                    "wHandle Error 300 in EmailVendorsTest Function",
                                    kMailServerId};

// Only the blank character counts; tabs and other white space remain.
std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos)
    return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string ReplaceUserPlaceholders(std::string text) {
  text = ReplaceAll(text, "fname", CurrentUser.FNAME);
  text = ReplaceAll(text, "lname", CurrentUser.LNAME);
  text = ReplaceAll(text, "XXXXXXXX", CurrentUser.PIN);
  return ReplaceAll(text, "emailaddress", CurrentUser.MYEMAIL);
}

void PrepareMessage(const Preparation& mode) {
  LoadUserInformation();
  OpenApplicationDatabase();
  if (XDBRECORDCOUNT(ApplicationDatabase) == 0) {
    UserMessage(kNoRecordsText, kSystemMessageTitle, MB_NOTICE);
    XDBCLOSE(ApplicationDatabase);
    return;
  }
  if (mode.needsNewPin && TrimBlanks(CurrentUser.NEWPIN).empty()) {
    Warn(kNoNewPinText);
    if (WindowHandle dialog = FindWindowByCaption(kComposeCaption))
      CloseDialog(dialog, 0);
    XDBCLOSE(ApplicationDatabase);
    return;
  }
  XDBCLOSE(ApplicationDatabase);

  WindowHandle dialog = FindWindowByCaption(kComposeCaption);
  if (dialog == nullptr) {
    Warn(mode.lookupErrorText);
    return;
  }
  SetControlText(dialog, kYourAddressId, CurrentUser.MYEMAIL);
  SetControlText(dialog, kMailServerId, CurrentUser.SERVER);
  SetControlText(
      dialog, kSubjectId,
      mode.needsNewPin ? "New PIN: " + CurrentUser.NEWPIN : "My PIN: " + CurrentUser.PIN);
  SetControlText(dialog, kSendToId, kSendToText);
  SetControlText(dialog, kCcToId, CurrentUser.MYEMAIL);
  SetControlFocus(dialog, mode.focusId);
  SetControlText(dialog, kBodyId, ReplaceUserPlaceholders(ReadTemplate(mode.templateName)));
}

}  // namespace

std::string ReplaceAll(const std::string& text, const std::string& word, const std::string& value) {
  if (word.empty() || text.size() < word.size())
    return text;
  std::string result;
  std::size_t copiedUpTo = 0;
  for (std::size_t match = text.find(word); match != std::string::npos;
       match = text.find(word, copiedUpTo)) {
    result.append(text, copiedUpTo, match - copiedUpTo);
    result += value;
    copiedUpTo = match + word.size();
  }
  result.append(text, copiedUpTo, std::string::npos);
  return result;
}

std::string ReadTemplate(const std::string& fileName) {
  // Only a plain file is read: a FIFO would hold the program up for good. A missing template
  // stays silent, as it always was.
  const std::string path = WorkingFile(fileName);
  if (platform::KindOfEntry(path) == platform::EntryKind::Other) {
    Warn("The template \"" + fileName +
         "\" is not a plain file (it is a pipe, a device or a folder) and was not read.");
    return std::string();
  }
  return platform::ReadFilePrefix(path, kTemplateByteLimit);
}

void EmailAllVendors() {
  PrepareMessage(kEmailAll);
}
void EmailSelectVendors() {
  PrepareMessage(kEmailSelect);
}
void EmailVendorsTest() {
  PrepareMessage(kEmailTest);
}
