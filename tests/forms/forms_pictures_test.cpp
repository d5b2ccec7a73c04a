// The pictures the forms hand out by resource number. They are read by Qt's own readers for
// their named formats: no image plugin is loaded to ask which one knows the file, which costs a
// program's start several libraries. This test is a program of its own, so that no other test
// has loaded a plugin before it looks.
#include <gtest/gtest.h>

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
    QSize size;
    QSize expected;
  };
  const QIcon icon = WidgetOf(dialog)->windowIcon();
  const auto* image = qobject_cast<QLabel*>(WidgetOf(GetControl(dialog, 1003)));
  ASSERT_NE(image, nullptr);
  const std::vector<Row> pictures = {
      {"bitmap 119", image->pixmap().size(), QSize(320, 200)},
      {"icon 120 at 16 px", icon.pixmap(QSize(16, 16)).size(), QSize(16, 16)},
      {"icon 120 at 32 px", icon.pixmap(QSize(32, 32)).size(), QSize(32, 32)},
  };
  for (const Row& row : pictures) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.size, row.expected);
  }
  EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(32, 32), QSize(16, 16)}));
  EXPECT_FALSE(AnImagePluginIsLoaded());
}

}  // namespace
