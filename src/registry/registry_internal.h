#pragma once
// Pieces the browsing and the saving operations share; not part of the registry's interface.

#include <string>

#include "forms.h"

// The open Application Information dialog, or nullptr after telling the user it is missing.
WindowHandle FindApplicationDialogOrWarn();

// A warning or notice titled "TOVRI System Message"; returns the button pressed.
int SystemMessage(const std::string& text, std::uint32_t uType);

// A box counts as filled when it holds a character other than the space character.
bool IsFilled(const std::string& text);

// Fills name, code and e-mail boxes; checks Yes only for a request of exactly "Yes".
void ShowApplication(WindowHandle dialog, const std::string& name, const std::string& code,
                     const std::string& email, const std::string& request);
void ClearApplicationBoxes(WindowHandle dialog);
