// Reading the font configuration ahead. Qt on Linux finds its fonts through fontconfig, which
// parses the desktop's configuration files the first time any program asks for a font. That
// takes place before the first text can be measured, so it is started here on a thread of its own
// while Qt connects to the display; fontconfig keeps one configuration for the whole process and
// hands the finished one to Qt's later calls.
#include <thread>

#include "forms.h"

#ifdef TOVRI_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace {

std::thread reader;

}  // namespace

void StartReadingFontConfiguration() {
#ifdef TOVRI_HAVE_FONTCONFIG
  if (!reader.joinable())
    reader = std::thread([] { FcInit(); });
#endif
}

void FinishReadingFontConfiguration() {
  if (reader.joinable())
    reader.join();
}
