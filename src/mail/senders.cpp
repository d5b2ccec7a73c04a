// The three senders: one mailto link per addressed vendor handed to the desktop, one log entry per
// link handed off, and the batch summary in the main window's status line and the dialog's
// result line.
//
// Every sender:
//   1. counts the records (none: its Record Number message, nothing generated);
//   2. warns, without stopping, about an empty Subject or Your Address field;
//   3. runs its loop over the records in record-number order, the order the table stores them,
//      handing the links over one after another (hand_off.cpp);
//   4. closes the table on every path, and only then writes its summary;
//   5. names, after the summary, the vendors whose link could not be opened.
// A link that could not be opened never stops the batch, but it is neither logged nor counted.
// Each log entry is appended once its link was handed off, in every mode: an entry appended
// before the hand-off could record a message that never reached the mail program.
#include <functional>
#include <optional>
#include <string>

#include "data.h"
#include "mail.h"
#include "mail_internal.h"
#include "platform.h"
#include "user.h"

namespace {

using mail_internal::HandOffBatch;
using mail_internal::HandOffResult;
using mail_internal::HandOver;
using mail_internal::ReportUnopenedLinks;
using mail_internal::RestoreStatusLine;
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

// A loop hands its links over through the batch and returns how many were handed off, or
// nothing when it stopped the batch.
using SenderLoop =
    std::function<std::optional<long>(WindowHandle dialog, int recordCount, HandOffBatch& batch)>;

void WriteSummary(const SenderTexts& texts, long generated) {
  const std::string summary =
      texts.summaryBeforeCount + NumberText(generated) + texts.summaryAfterCount;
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
  WindowHandle dialog = FindWindowByCaption(kComposeCaption);
  if (dialog == nullptr) {
    Warn(texts.resultLineLookupError);
    return;
  }
  SetControlText(dialog, kResultLineId, summary);
}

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
  HandOffBatch batch;
  const std::optional<long> generated = loop(dialog, recordCount, batch);
  XDBCLOSE(ApplicationDatabase);
  if (generated) {
    WriteSummary(texts, *generated);
  } else {
    RestoreStatusLine(batch);
  }
  ReportUnopenedLinks(batch);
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

// Hands the current record's link over and logs it once it was handed off. False when the
// batch stops because no mail program is set up.
bool HandOverRecord(HandOffBatch& batch, const std::string& link, LogKind kind) {
  const std::string vendor = Field("VEMAIL");
  const std::string name = Field("APPNAME");
  const HandOffResult result = HandOver(batch, link, vendor, name);
  if (result == HandOffResult::HandedOff) {
    AppendLogEntry(kind, kind == LogKind::TestEmailGenerated
                             ? std::vector<std::string>{vendor}
                             : std::vector<std::string>{vendor, name});
  }
  return result != HandOffResult::NoMailProgram;
}

// The Email All and Email Select loop: a request to every record, or only to those whose
// REQUEST is exactly "Yes"; the body is tested at each addressed record.
std::optional<long> SendRequests(WindowHandle dialog, int recordCount, HandOffBatch& batch,
                                 bool onlyRequested, LogKind kind) {
  const auto addressed = [onlyRequested] { return !onlyRequested || Field("REQUEST") == "Yes"; };
  batch.planned = onlyRequested ? 0 : recordCount;
  for (int record = 1; onlyRequested && record <= recordCount; ++record) {
    XDBGETRECORD(ApplicationDatabase, record);
    batch.planned += addressed() ? 1 : 0;
  }
  for (int record = 1; record <= recordCount; ++record) {
    XDBGETRECORD(ApplicationDatabase, record);
    if (!addressed())
      continue;
    const std::optional<std::string> body = BodyToSend(dialog);
    if (!body)
      return std::nullopt;
    const std::string link = MailtoLink(Field("VEMAIL"), CurrentUser.MYEMAIL,
                                        GetControlText(dialog, kSubjectId), VendorBody(*body));
    if (!HandOverRecord(batch, link, kind))
      return std::nullopt;
  }
  return batch.handedOff;
}

}  // namespace

std::string MessageFooter() {
  // The footer's encoded pairs are line breaks of the message; as real breaks they are encoded
  // once, with every other break, when the link is built.
  return ReplaceAll(kFooterAsWritten, "%0A%0D", "\r\n") + kCopyrightNotice;
}

void EmailAllVendorsSend() {
  RunSender(kEmailAllTexts, [](WindowHandle dialog, int recordCount, HandOffBatch& batch) {
    return SendRequests(dialog, recordCount, batch, false, LogKind::EmailAllGenerated);
  });
}

void EmailSelectVendorsSend() {
  RunSender(kEmailSelectTexts, [](WindowHandle dialog, int recordCount, HandOffBatch& batch) {
    return SendRequests(dialog, recordCount, batch, true, LogKind::EmailSelectGenerated);
  });
}

void EmailVendorsTestSend() {
  RunSender(kEmailTestTexts, [](WindowHandle dialog, int recordCount, HandOffBatch& batch) {
    const std::optional<std::string> body = BodyToSend(dialog);
    if (!body)
      return std::optional<long>();
    const std::string testBody = *body + MessageFooter();
    batch.planned = recordCount;
    for (int record = 1; record <= recordCount; ++record) {
      XDBGETRECORD(ApplicationDatabase, record);
      const std::string link = MailtoLink(Field("VEMAIL"), CurrentUser.MYEMAIL,
                                          "PIN Number " + CurrentUser.PIN, testBody);
      if (!HandOverRecord(batch, link, LogKind::TestEmailGenerated))
        return std::optional<long>();
    }
    return std::optional<long>(batch.handedOff);
  });
}
