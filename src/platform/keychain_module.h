#pragma once
// The one entry point of the credential-store module (tovri_keychain), which credentials.cpp
// loads when the store is first used: a new store over the operating system's, owned by the
// caller.
#include <string>
#include <string_view>

#include "platform.h"

#define TOVRI_KEYCHAIN_ENTRY "TovriMakeKeychainStore"
extern "C" platform::CredentialStore* TovriMakeKeychainStore();

namespace platform {
// The module a program at `program` (an absolute path) loads.
std::string KeychainModulePathFor(std::string_view program);
}  // namespace platform
