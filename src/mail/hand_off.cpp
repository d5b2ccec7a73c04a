// The hand-off of one Send's links to the desktop's mail program.
//
// The links go out one after another, in the order the senders give them, and each one's outcome
// is known before the next starts: the senders count and log only what was handed off. Before
// the first link the desktop is asked whether a mail program is registered at all; without one
// nothing is handed off, so that no summary or log entry claims a message that never opened.
#include <string>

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
// The message lists at most this many vendors, so that it still fits on the screen.
constexpr std::size_t kListedUnopened = 20;

void ShowProgress(HandOffBatch& batch) {
  WindowHandle mainWindow = FindWindowByCaption(kMainWindowCaption);
  if (mainWindow == nullptr)
    return;
  if (!batch.statusBefore)
    batch.statusBefore = GetControlText(mainWindow, kMainStatusLine);
  SetControlText(mainWindow, kMainStatusLine,
                 "Handing over " + std::to_string(batch.attempted) + " of " +
                     std::to_string(batch.planned) + " \x85");
}

}  // namespace

HandOffResult HandOver(HandOffBatch& batch, const std::string& link, const std::string& vendor,
                       const std::string& applicationName) {
  if (!batch.opener) {
    batch.opener = platform::LookUpDesktopOpener();
    if (!batch.opener->MailHandlerExists()) {
      Warn(kNoMailProgramText);
      return HandOffResult::NoMailProgram;
    }
  }
  ++batch.attempted;
  ShowProgress(batch);
  if (batch.opener->Open(link)) {
    ++batch.handedOff;
    return HandOffResult::HandedOff;
  }
  batch.unopened.push_back((vendor.empty() ? "(no address)" : vendor) + " - " + applicationName);
  return HandOffResult::NotOpened;
}

void ReportUnopenedLinks(const HandOffBatch& batch) {
  if (batch.unopened.empty())
    return;
  std::string text = kUnopenedText;
  for (std::size_t i = 0; i < batch.unopened.size() && i < kListedUnopened; ++i)
    text += "\r\n" + batch.unopened[i];
  if (batch.unopened.size() > kListedUnopened)
    text += "\r\nand " + std::to_string(batch.unopened.size() - kListedUnopened) + " more";
  Warn(text);
}

void RestoreStatusLine(const HandOffBatch& batch) {
  WindowHandle mainWindow = FindWindowByCaption(kMainWindowCaption);
  if (batch.statusBefore && mainWindow != nullptr)
    SetControlText(mainWindow, kMainStatusLine, *batch.statusBefore);
}

}  // namespace mail_internal
