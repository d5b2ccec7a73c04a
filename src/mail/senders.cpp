// The three senders: one mailto link per addressed vendor handed to the desktop, one log entry per
// link handed off, and the batch summary in the main window's status line and the dialog's
// result line.
//
// Every sender:
//   1. counts the records (none: its Record Number message, nothing generated);
//   2. warns, without stopping, about an empty Subject or Your Address field;
//   3. takes the Subject and body as they are when Send is pressed: what is typed while the
//      batch runs changes none of its messages;
//   4. runs its loop over the records in record-number order, the order the table stores them,
//      handing the links over one after another (hand_off.cpp), until the last one or until
//      Cancel or the close box stops it;
//   5. closes the table on every path, and only then writes its summary;
//   6. names, after the summary, the vendors whose link was not handed off.
// A link that was not handed off never stops the batch, but it is neither logged nor counted.
// Each log entry is appended once its link was handed off, in every mode: an entry appended
// before the hand-off could record a message that never reached the mail program. The summary
// claims every vendor only when every vendor's link was handed off; otherwise it says how many
// of how many were.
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
  const char* messagesKind;    // what the summary of a batch not wholly handed off counts
};

constexpr SenderTexts kEmailAllTexts = {
    "Record Number  = \"0\" Error in EmailAllVendorsSend Function",
    "wHandle Error 101 in EmailSelectAllSend Function",
    "Reregistration Request messages generated for all ",
    " application vendors",
    "wHandle Error 1005 in EmailAllVendorsSend Function",
    "wHandle Error 1010 in EmailAllVendorsSend Function",
    false,
    "Reregistration Request messages"};
constexpr SenderTexts kEmailSelectTexts = {
    "Record Number = \"0\" Error in EmailSelectVendorsSend Function",
    "wHandle Error 201 in EmailSelectVendorsSend Function",
    "Reregistration Request messages generated for ",
    " Select application vendors",
    "wHandle Error 1005 in EmailSelectVendorsSend Function",
    "wHandle Error 1010 in EmailSelectVendorsSend Function",
    true,
    "Reregistration Request messages"};
constexpr SenderTexts kEmailTestTexts = {
    "Record Number = \"0\" Error in EmailVendorsTestSend Function",
    "wHandle Error 301 in EmailVendorsTestSend Function",
    "Email Test messages generated for all ",
    " application vendors",
    "wHandle Error 1005 in EmailVendorsTestSend Function",
    "wHandle Error 1010 in EmailVendorsTestSend Function",
    false,
    "Email Test messages"};

// What a sender does beyond the steps all three share.
struct SenderMode {
  const SenderTexts& texts;
  bool onlyRequested;  // Email Select: only records whose REQUEST is exactly "Yes"
  bool test;           // Email Test: the PIN subject and one body for every vendor
  LogKind logKind;
};

std::string Field(const char* name) {
  return XDBFIELDVALUE(ApplicationDatabase, name, 0);
}

bool Addressed(const SenderMode& mode) {
  return !mode.onlyRequested || Field("REQUEST") == "Yes";
}

// The body of one vendor's request, built afresh from the body field so that nothing of one
// vendor reaches the next.
std::string VendorBody(const std::string& bodyField) {
  const std::string withFooter = bodyField + MessageFooter();
  return ReplaceAll(ReplaceAll(withFooter, "applicationname", Field("APPNAME")), "regcode",
                    Field("REGCODE"));
}

// The current record's link, from the Subject and body as they were when Send was pressed.
std::string RecordLink(const SenderMode& mode, const std::string& subject,
                       const std::string& body) {
  if (mode.test)
    return MailtoLink(Field("VEMAIL"), CurrentUser.MYEMAIL, "PIN Number " + CurrentUser.PIN,
                      body + MessageFooter());
  return MailtoLink(Field("VEMAIL"), CurrentUser.MYEMAIL, subject, VendorBody(body));
}

std::string SummaryText(const SenderTexts& texts, const HandOffBatch& batch) {
  if (!batch.stopped && batch.handedOff == batch.planned)
    return texts.summaryBeforeCount + NumberText(batch.handedOff) + texts.summaryAfterCount;
  const std::string counts = "handed over for " + std::to_string(batch.handedOff) + " of " +
                             std::to_string(batch.planned) + texts.summaryAfterCount;
  return std::string(texts.messagesKind) + (batch.stopped ? " stopped: " : " ") + counts;
}

void WriteSummary(const SenderTexts& texts, const HandOffBatch& batch) {
  const std::string summary = SummaryText(texts, batch);
  WindowHandle mainWindow = FindWindowByCaption(kMainWindowCaption);
  if (mainWindow == nullptr) {
    mail_internal::RestoreLines(batch);  // no summary anywhere, and no progress left standing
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

// Hands the current record's link over and logs it once it was handed off.
void HandOverRecord(const SenderMode& mode, HandOffBatch& batch, const std::string& link) {
  const std::string vendor = Field("VEMAIL");
  const std::string name = Field("APPNAME");
  if (HandOver(batch, link, vendor, name) == HandOffResult::HandedOff) {
    AppendLogEntry(mode.logKind, mode.test ? std::vector<std::string>{vendor}
                                           : std::vector<std::string>{vendor, name});
  }
}

// Hands over the link of every addressed record, in record-number order, until the last one or
// a stop. False when no mail program is set up: the batch then hands nothing over.
bool RunBatch(const SenderMode& mode, int recordCount, HandOffBatch& batch,
              const std::string& subject, const std::string& body) {
  if (!mail_internal::BeginBatch(batch))
    return false;
  for (int record = 1; record <= recordCount; ++record) {
    XDBGETRECORD(ApplicationDatabase, record);
    if (!Addressed(mode))
      continue;
    if (mail_internal::BatchStopRequested()) {
      batch.stopped = true;
      break;
    }
    HandOverRecord(mode, batch, RecordLink(mode, subject, body));
  }
  mail_internal::EndBatch();
  return true;
}

void RunSender(const SenderMode& mode) {
  const SenderTexts& texts = mode.texts;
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
  const std::string subject = GetControlText(dialog, kSubjectId);
  if (subject.empty()) {
    Warn("There is no information in the \"Subject\" box");
  }
  if (GetControlText(dialog, kYourAddressId).empty()) {
    Warn("There is no address in the \"Your Address\" box");
  }
  const std::string body = GetControlText(dialog, kBodyId);
  HandOffBatch batch;
  for (int record = 1; record <= recordCount; ++record) {
    XDBGETRECORD(ApplicationDatabase, record);
    batch.planned += Addressed(mode) ? 1 : 0;
  }
  // The body is tested where the first message would be made: never in a Select batch that
  // addresses no one.
  if (batch.planned > 0 && body.empty()) {
    Warn(kEmptyBodyText);
    XDBCLOSE(ApplicationDatabase);
    return;
  }
  const bool ran = RunBatch(mode, recordCount, batch, subject, body);
  XDBCLOSE(ApplicationDatabase);
  if (ran)
    WriteSummary(texts, batch);
  mail_internal::ReportUnopenedLinks(batch);
}

}  // namespace

std::string MessageFooter() {
  // The footer's encoded pairs are line breaks of the message; as real breaks they are encoded
  // once, with every other break, when the link is built.
  return ReplaceAll(kFooterAsWritten, "%0A%0D", "\r\n") + kCopyrightNotice;
}

void EmailAllVendorsSend() {
  RunSender({kEmailAllTexts, false, false, LogKind::EmailAllGenerated});
}

void EmailSelectVendorsSend() {
  RunSender({kEmailSelectTexts, true, false, LogKind::EmailSelectGenerated});
}

void EmailVendorsTestSend() {
  RunSender({kEmailTestTexts, false, true, LogKind::TestEmailGenerated});
}
