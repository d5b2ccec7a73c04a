// The main of every test that runs real widgets: one QApplication for the whole run, on the
// offscreen platform unless the environment chose another. Screenshot tests find their folder in
// TOVRI_SCREENSHOT_DIR (build/screenshots unless the environment chose another).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("TOVRI_SCREENSHOT_DIR", TOVRI_DEFAULT_SCREENSHOT_DIR, 0);
  std::error_code ignored;
  std::filesystem::create_directories(std::getenv("TOVRI_SCREENSHOT_DIR"), ignored);
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
