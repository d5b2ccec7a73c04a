#include "user.h"

int UserSetupDialog() { return 0; }  // the User Setup dialog is not built yet
