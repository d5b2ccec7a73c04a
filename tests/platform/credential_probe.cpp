// A separate program, so that each step of the credential tests runs in the environment the test
// gives it (a private Secret Service, or a session bus that does not exist).
// Usage: credential_probe write|matches|read|remove|loading; write and matches take the secret on
// stdin. Prints the store's answer (Ok, NotFound, Unavailable) and, for matches, "same" or
// "different"; loading prints whether QtKeychain is in the process before and after a read.
// The secret itself is never printed.
#include <QCoreApplication>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "platform.h"

namespace {

const char* NameOf(platform::CredentialStatus status) {
  switch (status) {
    case platform::CredentialStatus::Ok:
      return "Ok";
    case platform::CredentialStatus::NotFound:
      return "NotFound";
    case platform::CredentialStatus::Unavailable:
      return "Unavailable";
  }
  return "?";
}

const char* QtKeychainLoaded() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("libqt6keychain") != std::string::npos)
      return "yes";
  return "no";
}

std::string StandardInput() {
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "loading") {
    std::cout << "before: " << QtKeychainLoaded() << "\n";
    std::string secret;
    platform::Credentials().Read(secret);
    std::cout << "after: " << QtKeychainLoaded() << "\n";
    return 0;
  }
  platform::CredentialStore& store = platform::Credentials();
  std::string secret;
  if (command == "write") {
    std::cout << NameOf(store.Write(StandardInput())) << "\n";
  } else if (command == "matches") {
    const std::string expected = StandardInput();
    const platform::CredentialStatus status = store.Read(secret);
    std::cout << NameOf(status) << (secret == expected ? " same" : " different") << "\n";
  } else if (command == "read") {
    std::cout << NameOf(store.Read(secret)) << "\n";
  } else if (command == "remove") {
    std::cout << NameOf(store.Remove()) << "\n";
  } else {
    std::cerr << "usage: credential_probe write|matches|read|remove|loading\n";
    return 2;
  }
  return 0;
}
