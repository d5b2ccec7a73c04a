#pragma once
// The application registry: the Application Information dialog, browsing, saving and deleting.
//
// The dialog keeps no record of its own: the record on view is whatever its boxes and option
// buttons hold. Every operation below finds the dialog by its caption, reads and writes its
// controls by id, opens the application table, and closes it again before it returns.

#include <string>

#include "forms.h"

// ---- The dialog -------------------------------------------------------------------------------
// Builds the dialog over the main window ("TOVRI"), runs it modally, returns 0 when it closes.
int ApplicationInformationDialog(WindowHandle owner);
// Fills the list at WM_INITDIALOG, keeps the focus across deactivation, routes the six buttons.
int ApplicationInformationCallback(WindowHandle dialog, unsigned message, std::uintptr_t wParam,
                                   std::intptr_t lParam);

// ---- Browsing ---------------------------------------------------------------------------------
void ApplicationList();      // the count, then every record in name order into the list
void ApplicationCount();     // the count line and the main window's status line
void ApplicationNew();       // clears the form; touches no table
void ApplicationNext();      // the record after the one named in the name box, wrapping around
void ApplicationPrevious();  // the record before it, wrapping around

// ---- Saving and deleting ----------------------------------------------------------------------
void ApplicationSave();    // overwrites the record with the exact name (after confirmation) or adds
void ApplicationDelete();  // deletes the first record whose name begins with the name box text

// ---- The dialog's contract with the operations: caption and control ids -------------------------
constexpr const char* kApplicationInformationCaption = "TOVRI Application Information";
constexpr int kNameBox = 1033;
constexpr int kCodeBox = 1034;
constexpr int kEmailBox = 1035;
constexpr int kYesOption = 1058;
constexpr int kNoOption = 1059;
constexpr int kNewButton = 1040;
constexpr int kSaveButton = 1041;
constexpr int kNextButton = 1042;
constexpr int kPreviousButton = 1043;
constexpr int kDeleteButton = 1044;
constexpr int kCancelButton = 1045;
constexpr int kApplicationList = 1039;
constexpr int kCountLine = 1061;

// ---- Texts the operations build
// ------------------------------------------------------------------- One list line: name 25, code
// 20, request 3, e-mail 25, two blanks between, CR LF: 81 bytes.
std::string ApplicationListLine(const std::string& name, const std::string& code,
                                const std::string& request, const std::string& email);
// "  Data for  3  Applications stored in TOVRI".
std::string ApplicationCountText(int count);
// The name box text upper-cased and set into the 25 characters of the name index key.
std::string ApplicationNameKey(const std::string& nameBoxText);
