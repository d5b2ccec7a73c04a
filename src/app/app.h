#pragma once
// The application shell: the main window and the About dialog.

#include "forms.h"

int MainDialog();
int MainCallback(WindowHandle dialog, unsigned message, std::uintptr_t wParam,
                 std::intptr_t lParam);
int AboutDialog();
