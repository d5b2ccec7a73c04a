// The thread that reads the fonts ahead of the main window. It is a program of its own: the order
// of its cases is the order of a start (before the application object, then with it), and it
// makes the one application object itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "forms.h"

#ifdef TOVRI_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace {

struct Start {
  const char* name;
  bool makeApplication;
  bool finish;
};

std::unique_ptr<QApplication> application;

// The application object goes at the end of the run, not among the program's static objects.
class ApplicationEnvironment : public testing::Environment {
 public:
  void TearDown() override { application.reset(); }
};
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// Stops the reader on a thread of its own, so that a reader left waiting fails the case instead
// of hanging the run.
bool StopsWithin(std::chrono::seconds limit) {
  std::atomic<bool> stopped = false;
  std::thread stopper([&stopped] {
    StopReadingFonts();
    stopped = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!stopped && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!stopped) {
    stopper.detach();
    return false;
  }
  stopper.join();
  return true;
}

class FontReaderTest : public testing::TestWithParam<Start> {};

TEST_P(FontReaderTest, StopsAndLeavesTheFormsTheirFonts) {
  const Start& start = GetParam();
  StartReadingFontConfiguration();
  if (start.makeApplication && !application) {
    static int argc = 1;
    static char name[] = "forms_font_reader_test";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    application = std::make_unique<QApplication>(argc, argv);
  }
  if (start.finish)
    FinishReadingFontConfiguration();
  if (application) {
    // Asked for while the thread may still be listing the fonts.
    QFont dialogFont(QStringLiteral("Liberation Sans"));
    dialogFont.setPixelSize(11);
    EXPECT_EQ(QFontInfo(dialogFont).family(), QStringLiteral("Liberation Sans"));
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Liberation Mono")));
  }
  ASSERT_TRUE(StopsWithin(std::chrono::seconds(30))) << "the reader was left waiting";
  StopReadingFonts();  // a second stop has nothing to do
#ifdef TOVRI_HAVE_FONTCONFIG
  // The application object hands fontconfig's configuration back when it goes; a start without
  // one ends its process here, and gives it back itself.
  if (!application)
    FcFini();
#endif
}

// Before the application object, a start that fails to make one stops as well as one that does.
const Start kStarts[] = {
    {"NoApplicationObject", false, false},
    {"ApplicationObjectNotAnnounced", true, false},
    {"ApplicationObjectAnnounced", true, true},
    {"StartedAgainWithTheApplicationObject", true, true},
};

INSTANTIATE_TEST_SUITE_P(Starts, FontReaderTest, testing::ValuesIn(kStarts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
