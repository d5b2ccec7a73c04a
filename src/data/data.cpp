#include "data.h"

int DatabaseDialog() { return 0; }  // the Databases dialog is not built yet
