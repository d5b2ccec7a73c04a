// The pictures the forms hand out by resource number. They are kept as plain rows of pixels and
// read without Qt's image readers: no image plugin is loaded, which would cost a program's start
// several libraries, and they show exactly the pictures shipped as bitmap and icon files. This
// test is a program of its own, so that no other test has loaded a plugin before it looks.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <fstream>
#include <string>

#include "form_test_support.h"

namespace {

bool AnImagePluginIsLoaded() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("/imageformats/") != std::string::npos)
      return true;
  }
  return false;
}

TEST(Pictures, AreReadWithoutLoadingAnImagePlugin) {
  ASSERT_FALSE(AnImagePluginIsLoaded()) << "a plugin was loaded before the pictures were read";
  WindowHandle dialog = NewTestDialog();
  SetDialogIcon(dialog, 120);
  const FormRow rows[] = {{ControlKind::Image, 1003, "119", 0, 0, 252, 84, 0x5000100E, 0}};
  AddFormRows(dialog, rows);

  struct Row {
    const char* name;
    QImage shown;
    QSize expected;
    const char* shipped;
  };
  const QIcon icon = WidgetOf(dialog)->windowIcon();
  const auto* image = qobject_cast<QLabel*>(WidgetOf(GetControl(dialog, 1003)));
  ASSERT_NE(image, nullptr);
  const std::vector<Row> pictures = {
      {"bitmap 119", image->pixmap().toImage(), QSize(320, 200), ":/tovri/bitmap/119.bmp"},
      {"icon 120 at 16 px", icon.pixmap(QSize(16, 16)).toImage(), QSize(16, 16),
       ":/tovri/icon/120-16.png"},
      {"icon 120 at 32 px", icon.pixmap(QSize(32, 32)).toImage(), QSize(32, 32),
       ":/tovri/icon/120.png"},
  };
  EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(32, 32), QSize(16, 16)}));
  EXPECT_FALSE(AnImagePluginIsLoaded());
  // The shipped files are read last: BMP and PNG have readers in Qt itself.
  for (const Row& row : pictures) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.shown.size(), row.expected);
    const QImage shipped(QString::fromLatin1(row.shipped));
    ASSERT_EQ(shipped.size(), row.expected);
    EXPECT_EQ(row.shown.convertToFormat(QImage::Format_RGB32),
              shipped.convertToFormat(QImage::Format_RGB32));
  }
}

}  // namespace
