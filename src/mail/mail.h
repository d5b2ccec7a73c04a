#pragma once
// Vendor e-mail: the compose dialog, message preparation from templates, and sending.

#include <string>

int ComposeEmailDialog();
void EmailMessage();
void SetEmailTestFlag();
void SetEmailSelectFlag();
void SetEmailAllFlag();
void EmailVendorsSend();

std::string ReadTemplate(const std::string& fileName);
std::string ReplaceAll(const std::string& text, const std::string& word, const std::string& value);
void EmailAllVendors();
void EmailSelectVendors();
void EmailVendorsTest();

void EmailAllVendorsSend();
void EmailSelectVendorsSend();
void EmailVendorsTestSend();
