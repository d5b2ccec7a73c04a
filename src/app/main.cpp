#include <QApplication>

#include "app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  MainDialog();
  return 0;
}
