#pragma once
// What the compose dialog, the preparations and the senders share inside src/mail.

#include <memory>
#include <string>
#include <vector>

#include "forms.h"
#include "platform.h"

namespace mail_internal {

// A warning box: OK button, exclamation icon, the program's message title.
inline void Warn(const std::string& text) {
  UserMessage(text, kSystemMessageTitle, MB_WARNING);
}

// One Send's hand-off of links to the desktop's mail program. While it runs, the main window's
// status line and the compose dialog's result line show how far it has got.
struct HandOffBatch {
  long planned = 0;  // the links the batch means to hand over
  long attempted = 0;
  long handedOff = 0;
  bool stopped = false;               // Cancel or the close box ended it before its last link
  std::vector<std::string> unopened;  // one line per vendor the mail program could not serve
  std::vector<std::string> tooLong;   // one line per vendor whose link could not be handed over
  std::unique_ptr<platform::DesktopOpener> opener;
  std::string statusBefore, resultBefore;  // both lines as they stood before the batch
};

enum class HandOffResult { HandedOff, NotOpened };

// Starts a batch of batch.planned links: both lines remembered, the old summary cleared, the busy
// cursor shown, and, when there is a link to hand over, the desktop asked whether a mail program
// is registered. Without one the user is told how to set one up, the lines are put back and the
// answer is false: the batch hands nothing over.
bool BeginBatch(HandOffBatch& batch);
// Ends the batch that runs: the dialog takes its buttons and its close box back.
void EndBatch();
// Whether a batch runs now. While one does, the compose dialog's buttons do nothing, except
// that Cancel and the close box ask it to stop.
bool BatchRunning();
void RequestBatchStop();
// Whether the batch is to stop before its next link.
bool BatchStopRequested();

// Hands one vendor's link over.
HandOffResult HandOver(HandOffBatch& batch, const std::string& link, const std::string& vendor,
                       const std::string& applicationName);
// After a batch: one message naming the vendors whose link was not handed off, and why.
void ReportUnopenedLinks(const HandOffBatch& batch);
// For a batch that ended without a summary: both lines as they were before it.
void RestoreLines(const HandOffBatch& batch);

}  // namespace mail_internal
