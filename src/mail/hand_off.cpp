// The hand-off of one Send's links to the desktop's mail program.
//
// The links go out one after another, in the order the senders give them, and each one's outcome
// is known before the next starts: the senders count and log only what was handed off. Before
// the first link the desktop is asked whether a mail program is registered at all; without one
// nothing is handed off, so that no summary or log entry claims a message that never opened.
// While a link is with the mail program the program's events are handled, clicks included, so
// that Cancel can stop the batch; nothing else a click could start may run until it is over.
#include <string>

#include "mail.h"
#include "mail_internal.h"

namespace mail_internal {
namespace {

constexpr const char* kNoMailProgramText =
    "No mail program is set up to open mail links (mailto:), so no message was handed over "
    "and nothing was logged.\r\n\r\n"
    "Choose a default mail program in the desktop's settings for default applications (on "
    "Linux also: xdg-mime default NAME.desktop x-scheme-handler/mailto), then press Send again.";
constexpr const char* kUnopenedText =
    "The mail program could not open the message for these vendors; they are not counted or "
    "logged:";
constexpr const char* kTooLongText =
    "These vendors' messages were not handed to the mail program; they are not counted or "
    "logged:";
// Each list names at most this many vendors, so that the message still fits on the screen.
constexpr std::size_t kListedUnopened = 20;

// Written by BeginBatch, EndBatch and RequestBatchStop; read by the compose dialog's callback
// and the senders' loops. One batch at most runs at a time, inside the Send click, and a click
// made while it waits for the mail program reaches the callback from within that wait.
bool batchRunning = false;
bool stopRequested = false;

void ShowProgress(const HandOffBatch& batch) {
  const std::string progress = "Handing over " + std::to_string(batch.attempted) + " of " +
                               std::to_string(batch.planned) + " \x85";
  SetControlText(FindWindowByCaption(kMainWindowCaption), kMainStatusLine, progress);
  SetControlText(FindWindowByCaption(kComposeCaption), kResultLineId, progress);
}

std::string VendorLine(const std::string& vendor, const std::string& applicationName) {
  return (vendor.empty() ? "(no address)" : vendor) + " - " + applicationName;
}

void AppendList(std::string& text, const char* heading, const std::vector<std::string>& lines) {
  if (lines.empty())
    return;
  if (!text.empty())
    text += "\r\n\r\n";
  text += heading;
  for (std::size_t i = 0; i < lines.size() && i < kListedUnopened; ++i)
    text += "\r\n" + lines[i];
  if (lines.size() > kListedUnopened)
    text += "\r\nand " + std::to_string(lines.size() - kListedUnopened) + " more";
}

}  // namespace

bool BeginBatch(HandOffBatch& batch) {
  batchRunning = true;
  stopRequested = false;
  WindowHandle dialog = FindWindowByCaption(kComposeCaption);
  batch.statusBefore = GetControlText(FindWindowByCaption(kMainWindowCaption), kMainStatusLine);
  batch.resultBefore = GetControlText(dialog, kResultLineId);
  SetControlText(dialog, kResultLineId, "");
  SetDialogBusy(dialog, true);
  if (batch.planned == 0)
    return true;
  batch.opener = platform::LookUpDesktopOpener();
  if (batch.opener->MailHandlerExists())
    return true;
  EndBatch();
  RestoreLines(batch);
  Warn(kNoMailProgramText);
  return false;
}

void EndBatch() {
  batchRunning = false;
  stopRequested = false;
  SetDialogBusy(FindWindowByCaption(kComposeCaption), false);
}

bool BatchRunning() {
  return batchRunning;
}

void RequestBatchStop() {
  if (batchRunning)
    stopRequested = true;
}

bool BatchStopRequested() {
  return stopRequested;
}

HandOffResult HandOver(HandOffBatch& batch, const std::string& link, const std::string& vendor,
                       const std::string& applicationName) {
  ++batch.attempted;
  ShowProgress(batch);
  const std::size_t longest = platform::LongestDesktopLink();
  if (link.size() > longest) {
    batch.tooLong.push_back(
        VendorLine(vendor, applicationName) +
        ": the message is too long to hand to a mail program: " + std::to_string(link.size()) +
        " bytes, at most " + std::to_string(longest));
    return HandOffResult::NotOpened;
  }
  if (batch.opener->Open(link)) {
    ++batch.handedOff;
    return HandOffResult::HandedOff;
  }
  batch.unopened.push_back(VendorLine(vendor, applicationName));
  return HandOffResult::NotOpened;
}

void ReportUnopenedLinks(const HandOffBatch& batch) {
  std::string text;
  AppendList(text, kUnopenedText, batch.unopened);
  AppendList(text, kTooLongText, batch.tooLong);
  if (!text.empty())
    Warn(text);
}

void RestoreLines(const HandOffBatch& batch) {
  SetControlText(FindWindowByCaption(kMainWindowCaption), kMainStatusLine, batch.statusBefore);
  SetControlText(FindWindowByCaption(kComposeCaption), kResultLineId, batch.resultBefore);
}

}  // namespace mail_internal
