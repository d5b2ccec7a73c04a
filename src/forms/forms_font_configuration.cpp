// Reading the fonts ahead. Qt on Linux finds its fonts through fontconfig, which parses the
// desktop's configuration files the first time any program asks for a font; Qt then lists every
// font the configuration names. Both take place before the first text can be measured, so a
// thread of its own does them while the main thread works: the configuration while Qt connects to
// the display, the list (which needs the application object) while the first form is built.
// fontconfig keeps one configuration for the whole process and Qt one font list behind a lock of
// its own, so the main thread's later calls take what the thread made, or wait for it.
#include <QFontDatabase>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "forms.h"
#include "forms_internal.h"

#ifdef TOVRI_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace {

std::thread reader;
std::mutex progress;
std::condition_variable progressed;
bool configurationRead = false;
bool applicationMade = false;
bool stopping = false;

}  // namespace

void StartReadingFontConfiguration() {
#ifdef TOVRI_HAVE_FONTCONFIG
  if (reader.joinable())
    return;
  configurationRead = applicationMade = stopping = false;
  reader = std::thread([] {
    FcInit();
    std::unique_lock lock(progress);
    configurationRead = true;
    progressed.notify_all();
    progressed.wait(lock, [] { return applicationMade || stopping; });
    if (!applicationMade)
      return;
    lock.unlock();
    QFontDatabase::styles(ResolveFace("MS Sans Serif"));
  });
#endif
}

void FinishReadingFontConfiguration() {
  if (!reader.joinable())
    return;
  std::unique_lock lock(progress);
  // Until fontconfig has its configuration, a font asked for here would read it a second time.
  progressed.wait(lock, [] { return configurationRead; });
  applicationMade = true;
  progressed.notify_all();
}

void StopReadingFonts() {
  if (!reader.joinable())
    return;
  {
    const std::lock_guard lock(progress);
    stopping = true;
  }
  progressed.notify_all();
  reader.join();
}
