#pragma once
// The application shell: the main window and the About dialog.

#include "forms.h"

// Builds the main window ("TOVRI") and runs it until it is closed; returns 0.
int MainDialog();
int MainCallback(WindowHandle dialog, unsigned message, std::uintptr_t wParam,
                 std::intptr_t lParam);
// Builds the About dialog ("TOVRI About") over the main window and runs it until OK; returns 0.
int AboutDialog();
int AboutCallback(WindowHandle dialog, unsigned message, std::uintptr_t wParam,
                  std::intptr_t lParam);
