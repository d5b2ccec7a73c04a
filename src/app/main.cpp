// Program entry. The Qt application object stands in for the COM and common-controls start-up
// of the original platform; the command line is not used, and the exit code is always 0.
#include <QApplication>

#include "app.h"
#include "data.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tovri"));
  QApplication::setDesktopFileName(QStringLiteral("tovri"));
  TidyWorkingFolder();
  MainDialog();
  return 0;
}
