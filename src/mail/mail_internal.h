#pragma once
// What the compose dialog, the preparations and the senders share inside src/mail.

#include <string>

#include "forms.h"

namespace mail_internal {

// A warning box: OK button, exclamation icon, the program's message title.
inline void Warn(const std::string& text) {
  UserMessage(text, kSystemMessageTitle, MB_WARNING);
}

}  // namespace mail_internal
