#pragma once
// User setup: the User Setup dialog and moving the user record between table, dialog and
// CurrentUser.

#include "data.h"

// The program-wide copy of the stored user record; written only by LoadUserInformation.
extern UserRecord CurrentUser;

int UserSetupDialog();
void LoadUserInformation();
void SaveUserInformation();

// Other operations find the User Setup dialog by its caption and its boxes by these ids.
constexpr const char* kUserSetupCaption = "TOVRI User Setup";
constexpr int kFirstNameBox = 1015;
constexpr int kLastNameBox = 1016;
constexpr int kUserEmailBox = 1019;
constexpr int kPinBox = 1020;
constexpr int kNewPinBox = 1021;
constexpr int kServerBox = 1018;
constexpr int kPasswordBox = 1062;
constexpr int kUserSaveButton = 1028;
constexpr int kUserCancelButton = 1029;
