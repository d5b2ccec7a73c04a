// The floor of the program's start: a Qt 6 Widgets program that shows one empty window the size
// of the main window and waits.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Empty"));
  window.resize(713, 374);
  window.show();
  return QApplication::exec();
}
