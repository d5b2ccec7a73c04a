#include "app.h"
int MainDialog() { return 0; }  // the main window is not built yet
