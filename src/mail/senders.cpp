// The three senders: one mailto link per addressed vendor handed to the desktop, one log entry per
// link, and the batch summary in the main window's status line and the dialog's result line.
//
// Every sender:
//   1. counts the records (none: its Record Number message, nothing generated);
//   2. warns, without stopping, about an empty Subject or Your Address field;
//   3. runs its loop over the records in record-number order, the order the table stores them;
//   4. closes the table on every path, and only then writes its summary.
// The desktop's answer to a link is not examined: a refused link never stops the batch.
#include <functional>
#include <optional>
#include <string>

#include "data.h"
#include "mail.h"
#include "mail_internal.h"
#include "platform.h"
#include "user.h"

namespace {

using mail_internal::Warn;

constexpr const char* kEmptyBodyText =
    "There is no vendor message to send -\r\nplease type a message before sending";

// The three lines of the footer, which the message shows one below the other; it ends with the
// maker's notice.
constexpr const char* kFooterAsWritten =
    "%0A%0D%0A%0DThis Reregistration related request was sent by TOVRI - the original "
    "Vestrel\r\n%0A%0D";

struct SenderTexts {
  const char* recordNumberError;
  const char* startLookupError;
  const char* summaryBeforeCount;
  const char* summaryAfterCount;
  const char* mainWindowLookupError;
  const char* resultLineLookupError;
  bool showsHandleDiagnostic;  // Email Select first shows the handle it failed to find
};

constexpr SenderTexts kEmailAllTexts = {
    "Record Number  = \"0\" Error in EmailAllVendorsSend Function",
    "wHandle Error 101 in EmailSelectAllSend Function",
    "Reregistration Request messages generated for all ",
    " application vendors",
    "wHandle Error 1005 in EmailAllVendorsSend Function",
    "wHandle Error 1010 in EmailAllVendorsSend Function",
    false};
constexpr SenderTexts kEmailSelectTexts = {
    "Record Number = \"0\" Error in EmailSelectVendorsSend Function",
    "wHandle Error 201 in EmailSelectVendorsSend Function",
    "Reregistration Request messages generated for ",
    " Select application vendors",
    "wHandle Error 1005 in EmailSelectVendorsSend Function",
    "wHandle Error 1010 in EmailSelectVendorsSend Function",
    true};
constexpr SenderTexts kEmailTestTexts = {
    "Record Number = \"0\" Error in EmailVendorsTestSend Function",
    "wHandle Error 301 in EmailVendorsTestSend Function",
    "Email Test messages generated for all ",
    " application vendors",
    "wHandle Error 1005 in EmailVendorsTestSend Function",
    "wHandle Error 1010 in EmailVendorsTestSend Function",
    false};

std::string Field(const char* name) {
  return XDBFIELDVALUE(ApplicationDatabase, name, 0);
}

// The body of one vendor's request, built afresh from the body field so that nothing of one
// vendor reaches the next.
std::string VendorBody(const std::string& bodyField) {
  const std::string withFooter = bodyField + MessageFooter();
  return ReplaceAll(ReplaceAll(withFooter, "applicationname", Field("APPNAME")), "regcode",
                    Field("REGCODE"));
}

// A loop returns how many links it generated, or nothing when it stopped the batch.
using SenderLoop = std::function<std::optional<long>(WindowHandle dialog, int recordCount)>;

void RunSender(const SenderTexts& texts, const SenderLoop& loop) {
  OpenApplicationDatabase();
  const int recordCount = XDBRECORDCOUNT(ApplicationDatabase);
  if (recordCount == 0) {
    Warn(texts.recordNumberError);
    XDBCLOSE(ApplicationDatabase);
    return;
  }
  WindowHandle dialog = FindWindowByCaption(kComposeCaption);
  if (dialog == nullptr) {
    Warn(texts.startLookupError);
    XDBCLOSE(ApplicationDatabase);
    return;
  }
  if (GetControlText(dialog, kSubjectId).empty()) {
    Warn("There is no information in the \"Subject\" box");
  }
  if (GetControlText(dialog, kYourAddressId).empty()) {
    Warn("There is no address in the \"Your Address\" box");
  }
  const std::optional<long> generated = loop(dialog, recordCount);
  XDBCLOSE(ApplicationDatabase);
  if (!generated)
    return;

  const std::string summary =
      texts.summaryBeforeCount + NumberText(*generated) + texts.summaryAfterCount;
  WindowHandle mainWindow = FindWindowByCaption(kMainWindowCaption);
  if (mainWindow == nullptr) {
    if (texts.showsHandleDiagnostic) {
      // the handle of the window that was not found, which is 0
      UserMessage("wHandle esvt error 1005 is " + NumberText(0), "", MB_PLAIN);
    }
    Warn(texts.mainWindowLookupError);
    return;
  }
  SetControlText(mainWindow, kMainStatusLine, summary);
  dialog = FindWindowByCaption(kComposeCaption);
  if (dialog == nullptr) {
    Warn(texts.resultLineLookupError);
    return;
  }
  SetControlText(dialog, kResultLineId, summary);
}

// The body field, or nothing after telling the user that there is no message to send.
std::optional<std::string> BodyToSend(WindowHandle dialog) {
  std::string body = GetControlText(dialog, kBodyId);
  if (body.empty()) {
    Warn(kEmptyBodyText);
    return std::nullopt;
  }
  return body;
}

}  // namespace

std::string MessageFooter() {
  // The footer's encoded pairs are line breaks of the message; as real breaks they are encoded
  // once, with every other break, when the link is built.
  return ReplaceAll(kFooterAsWritten, "%0A%0D", "\r\n") + kCopyrightNotice;
}

void EmailAllVendorsSend() {
  RunSender(kEmailAllTexts, [](WindowHandle dialog, int recordCount) -> std::optional<long> {
    for (int record = 1; record <= recordCount; ++record) {
      XDBGETRECORD(ApplicationDatabase, record);
      const std::optional<std::string> body = BodyToSend(dialog);
      if (!body)
        return std::nullopt;
      const std::string vendor = Field("VEMAIL");
      platform::OpenWithDesktop(MailtoLink(vendor, CurrentUser.MYEMAIL,
                                           GetControlText(dialog, kSubjectId), VendorBody(*body)));
      AppendLogEntry(LogKind::EmailAllGenerated, {vendor, Field("APPNAME")});
    }
    return recordCount;
  });
}

void EmailSelectVendorsSend() {
  RunSender(kEmailSelectTexts, [](WindowHandle dialog, int recordCount) -> std::optional<long> {
    long generated = 0;
    for (int record = 1; record <= recordCount; ++record) {
      XDBGETRECORD(ApplicationDatabase, record);
      if (Field("REQUEST") != "Yes")
        continue;
      ++generated;
      const std::optional<std::string> body = BodyToSend(dialog);
      if (!body)
        return std::nullopt;
      const std::string vendor = Field("VEMAIL");
      AppendLogEntry(LogKind::EmailSelectGenerated, {vendor, Field("APPNAME")});
      platform::OpenWithDesktop(MailtoLink(vendor, CurrentUser.MYEMAIL,
                                           GetControlText(dialog, kSubjectId), VendorBody(*body)));
    }
    return generated;
  });
}

void EmailVendorsTestSend() {
  RunSender(kEmailTestTexts, [](WindowHandle dialog, int recordCount) -> std::optional<long> {
    const std::optional<std::string> body = BodyToSend(dialog);
    if (!body)
      return std::nullopt;
    const std::string testBody = *body + MessageFooter();
    for (int record = 1; record <= recordCount; ++record) {
      XDBGETRECORD(ApplicationDatabase, record);
      const std::string vendor = Field("VEMAIL");
      AppendLogEntry(LogKind::TestEmailGenerated, {vendor});
      platform::OpenWithDesktop(
          MailtoLink(vendor, CurrentUser.MYEMAIL, "PIN Number " + CurrentUser.PIN, testBody));
    }
    return recordCount;
  });
}
