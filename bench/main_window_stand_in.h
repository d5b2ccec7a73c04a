#pragma once
// The main window as far as the registry and the senders reach it: its caption and its status
// line, for benchmarks that run a dialog of the program without the whole main window.

#include "forms.h"

struct MainWindowStandIn {
  MainWindowStandIn() {
    window = NewDialog(nullptr, kMainWindowCaption, 0, 0, 300, 200, 0x90C808C4, 0);
    AddControl(window, ControlKind::StatusBar, kMainStatusLine, "", 0, 0, 0, 0, 0x50000000, 0);
  }
  ~MainWindowStandIn() { CloseDialog(window, 0); }
  MainWindowStandIn(const MainWindowStandIn&) = delete;
  MainWindowStandIn& operator=(const MainWindowStandIn&) = delete;
  WindowHandle window;
};
