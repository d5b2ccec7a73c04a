#pragma once
// User setup: the User Setup dialog and moving the user record between table, dialog and
// CurrentUser.

#include "data.h"

// The program-wide copy of the stored user record; written only by LoadUserInformation.
extern UserRecord CurrentUser;

int UserSetupDialog();
void LoadUserInformation();
void SaveUserInformation();
