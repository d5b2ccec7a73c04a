// One running TOVRI as far as saving applications goes, for the two-instance test: the main
// window's caption and status line, the real Application Information dialog, and COUNT saves of
// new names "PREFIX k" pressed through its Save button, in the current working folder. The saves
// start when a line arrives on standard input. Every message box shown is written to standard
// output, one line each ("title|text").
//
// Usage: save_instance PREFIX COUNT

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "forms.h"
#include "registry.h"

int main(int argc, char** argv) {
  if (argc != 3)
    return 2;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  const std::string prefix = argv[1];
  const int count = std::atoi(argv[2]);
  SetMessageResponder([](const std::string& text, const std::string& title, std::uint32_t) {
    std::printf("%s|%s\n", title.c_str(), text.c_str());
    std::fflush(stdout);
    return IDOK;
  });
  WindowHandle mainWindow = NewDialog(nullptr, kMainWindowCaption, 0, 0, 300, 200, 0x90C808C4, 0);
  AddControl(mainWindow, ControlKind::StatusBar, kMainStatusLine, "", 0, 0, 0, 0, 0x50000000, 0);
  bool ran = false;
  QTimer::singleShot(0, [&] {
    WindowHandle dialog = FindWindowByCaption(kApplicationInformationCaption);
    std::string go;
    std::getline(std::cin, go);
    for (int k = 0; dialog != nullptr && k < count; ++k) {
      const std::string name = prefix + " " + std::to_string(k);
      SetControlText(dialog, kNameBox, name);
      SetControlText(dialog, kCodeBox, "code of " + name);
      SetControlText(dialog, kEmailBox, "vendor@" + prefix + ".example");
      ApplicationInformationCallback(dialog, WM_COMMAND, MakeCommand(kSaveButton, BN_CLICKED), 0);
    }
    ran = dialog != nullptr;
    ApplicationInformationCallback(dialog, WM_COMMAND, MakeCommand(kCancelButton, BN_CLICKED), 0);
  });
  ApplicationInformationDialog(nullptr);
  CloseDialog(mainWindow, 0);
  return ran ? 0 : 1;
}
