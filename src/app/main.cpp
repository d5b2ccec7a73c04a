// Program entry. The Qt application object stands in for the COM and common-controls start-up
// of the original platform. The command line is not used: --help and --version print their text,
// every other argument is ignored, and none reaches Qt, so Qt's own options (-reverse,
// -qwindowgeometry, ...) change nothing. The exit code is 0, or 1 when no display can be opened.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app.h"
#include "data.h"
#include "platform.h"

namespace {

constexpr const char* kNoDisplayLine =
    "tovri: no display could be opened; on a machine without one, run it on a virtual display: "
    "xvfb-run -a tovri\n";

constexpr const char* kHelpText =
    "Usage: tovri [--help | --version]\n"
    "TOVRI keeps the applications registered to a handheld's PIN and opens one e-mail per vendor\n"
    "asking for a new registration code. It works in its current folder (the launcher tovri\n"
    "prepares one); any other argument is ignored.\n";

// Qt says on the way to a failed start that it could not connect, then aborts. Until the
// application object exists its messages are held back, and a fatal one becomes the single
// line above and exit code 1.
void StartUpMessages(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type == QtFatalMsg) {
    std::fputs(kNoDisplayLine, stderr);
    std::_Exit(1);
  }
}

bool NoDisplayToOpen() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
    return false;  // offscreen, vnc and the like need no display
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
  return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
  return false;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  platform::KeepSecretsOutOfCoreDumps();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kHelpText, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("tovri %s\n", TOVRI_VERSION);
      return 0;
    }
  }
  if (NoDisplayToOpen()) {
    std::fputs(kNoDisplayLine, stderr);
    return 1;
  }
  StartReadingFontConfiguration();
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  const QtMessageHandler previous = qInstallMessageHandler(StartUpMessages);
  QApplication application(qtArgc, qtArgv);
  qInstallMessageHandler(previous);
  FinishReadingFontConfiguration();
  QApplication::setApplicationName(QStringLiteral("tovri"));
  QApplication::setApplicationVersion(QStringLiteral(TOVRI_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("tovri"));
  TidyWorkingFolder();
  MainDialog();
  StopReadingFonts();
  return 0;
}
