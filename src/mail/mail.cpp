#include "mail.h"

int ComposeEmailDialog() { return 0; }  // the compose dialog is not built yet
