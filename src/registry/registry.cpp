#include "registry.h"

int ApplicationInformationDialog(WindowHandle) { return 0; }  // not built yet
