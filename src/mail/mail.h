#pragma once
// Vendor e-mail: the compose dialog, message preparation from templates, and sending.
//
// Every operation finds the compose dialog by its caption each time it needs it; the dialog's
// only memory is its controls, and the current mode lives in the hidden label kMailModeId.

#include <cstdint>
#include <string>

#include "forms.h"

// ---- The compose dialog ----------------------------------------------------------------------
constexpr const char* kComposeCaption = "TOVRI Email Application Vendors";
constexpr int kSendToId = 1079;
constexpr int kCcToId = 1089;
constexpr int kSubjectId = 1077;
constexpr int kYourAddressId = 1078;
constexpr int kMailServerId = 1080;
constexpr int kSendButtonId = 1087;
constexpr int kEmailTestButtonId = 1097;
constexpr int kSelectButtonId = 1096;
constexpr int kEmailAllButtonId = 1095;
constexpr int kCancelButtonId = 1088;
constexpr int kBodyId = 1081;
constexpr int kResultLineId = 1099;
constexpr int kMailModeId = 1104;  // MailMode: "", "1" test, "2" select, "3" all

int ComposeEmailDialog();
int ComposeEmailCallback(WindowHandle dialog, unsigned message, std::uintptr_t wParam,
                         std::intptr_t lParam);
void EmailMessage();
void SetEmailTestFlag();
void SetEmailSelectFlag();
void SetEmailAllFlag();
void EmailVendorsSend();

// The READ THIS FIRST text the body shows when the dialog opens.
std::string ReadThisFirstText();

// ---- Message preparation from templates --------------------------------------------------------
constexpr std::size_t kTemplateByteLimit = 1000;
// The first kTemplateByteLimit bytes of the named file in the working folder, unconverted; the
// name is matched without regard to case. Empty when the file cannot be read; a name that is not
// a plain file (a FIFO, a device, a folder; links are followed) is refused with a warning and never
// waited on.
std::string ReadTemplate(const std::string& fileName);
// Every occurrence of word replaced by value, left to right, without overlap and without
// rescanning inserted text. An empty word leaves the text unchanged.
std::string ReplaceAll(const std::string& text, const std::string& word, const std::string& value);
void EmailAllVendors();
void EmailSelectVendors();
void EmailVendorsTest();

// ---- Sending
// -------------------------------------------------------------------------------------
void EmailAllVendorsSend();
void EmailSelectVendorsSend();
void EmailVendorsTestSend();

// The footer every generated body ends with, line breaks as CR LF.
std::string MessageFooter();
// The maker's notice that ends the footer; the About dialog shows the same text.
constexpr const char* kCopyrightNotice = "Copyright \xA9 2026 The TOVRI developers";

// The mailto link of one message: recipient, copy address, subject and body, each percent-encoded
// (UTF-8 of the Windows-1252 text). In subject and body every line break (CR LF, lone CR or lone
// LF) becomes %0D%0A; the two address pieces are lists as EncodeMailtoAddresses writes them.
std::string MailtoLink(const std::string& recipient, const std::string& copyAddress,
                       const std::string& subject, const std::string& body);
// Percent-encodes one piece of a mailto link. With keepAt the "@" stays literal, as an address's
// separator must.
std::string EncodeMailtoPart(const std::string& windows1252, bool keepAt);
// A list of addresses as a mailto link carries it: each address encoded as EncodeMailtoPart with
// the "@" kept, the separating commas literal. A line break (CR, LF or CR LF) separates addresses
// as a comma does; blanks and tabs around an address are trimmed, and empty entries left out.
std::string EncodeMailtoAddresses(const std::string& addresses);
