#pragma once
// What the compose dialog, the preparations and the senders share inside src/mail.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "forms.h"
#include "platform.h"

namespace mail_internal {

// A warning box: OK button, exclamation icon, the program's message title.
inline void Warn(const std::string& text) {
  UserMessage(text, kSystemMessageTitle, MB_WARNING);
}

// One Send's hand-off of links to the desktop's mail program. The opener is looked up, and asked
// whether a mail program is registered, at the first link; before each link the main window's
// status line shows how far the batch has got.
struct HandOffBatch {
  long planned = 0;  // the links the batch means to hand over, for the progress
  long attempted = 0;
  long handedOff = 0;
  std::vector<std::string> unopened;  // one line per vendor whose link could not be opened
  std::unique_ptr<platform::DesktopOpener> opener;
  std::optional<std::string> statusBefore;  // the status line before the first progress
};

enum class HandOffResult { HandedOff, NotOpened, NoMailProgram };

// Hands one vendor's link over. NoMailProgram comes only at the first link, after telling the
// user how to set a mail program up; the batch then hands nothing over.
HandOffResult HandOver(HandOffBatch& batch, const std::string& link, const std::string& vendor,
                       const std::string& applicationName);
// After a batch: one message naming the vendors whose link could not be opened, if any.
void ReportUnopenedLinks(const HandOffBatch& batch);
// For a batch that stopped without a summary: the status line as it was before the progress.
void RestoreStatusLine(const HandOffBatch& batch);

}  // namespace mail_internal
