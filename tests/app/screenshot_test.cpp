// Groups: screenshots of the main window and of About over it, as a user sees them, saved as
// PNG files into TOVRI_SCREENSHOT_DIR for a person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QPixmap>
#include <QTest>

#include "app.h"
#include "form_test_support.h"

namespace {

QString ScreenshotPath(const char* name) {
  const QString folder = qEnvironmentVariable("TOVRI_SCREENSHOT_DIR", QStringLiteral("."));
  QDir().mkpath(folder);
  return QDir(folder).filePath(QString::fromLatin1(name));
}

// Grabs a window once it is up and active; true when the PNG was written and shows something.
bool SaveScreenshot(WindowHandle window, const char* name) {
  QWidget* widget = WidgetOf(window);
  if (!widget || !WaitUntil([widget] { return widget->isActiveWindow(); }))
    return false;
  QApplication::processEvents();
  const QImage image = widget->grab().toImage();
  return !image.isNull() && image.size() == widget->size() &&
         image.save(ScreenshotPath(name), "PNG");
}

TEST(Screenshot, MainWindowAndAboutOverIt) {
  bool mainSaved = false;
  bool aboutSaved = false;
  QTimer aboutWatch;
  aboutWatch.setInterval(5);
  QObject::connect(&aboutWatch, &QTimer::timeout, [&] {
    WindowHandle about = FindWindowByCaption("TOVRI About");
    if (!about || !WidgetOf(about)->isVisible())
      return;
    aboutWatch.stop();
    aboutSaved = SaveScreenshot(about, "about.png");
    QTest::keyClick(WidgetOf(about)->windowHandle(), Qt::Key_O, Qt::AltModifier);
  });
  WhenRunning([&] {
    WindowHandle main = FindWindowByCaption("TOVRI");
    ASSERT_TRUE(main);
    mainSaved = SaveScreenshot(main, "main-window.png");
    aboutWatch.start();
    QTest::keyClick(WidgetOf(main)->windowHandle(), Qt::Key_B, Qt::AltModifier);
    WidgetOf(main)->close();
  });
  EXPECT_EQ(MainDialog(), 0);
  EXPECT_TRUE(mainSaved);
  EXPECT_TRUE(aboutSaved);
}

}  // namespace
