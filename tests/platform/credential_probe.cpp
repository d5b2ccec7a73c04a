// A separate program, so that each step of the credential tests runs in the environment the test
// gives it (a private Secret Service, or a session bus that does not exist).
// Usage: credential_probe write|matches|read|remove; write and matches take the secret on stdin.
// Prints the store's answer (Ok, NotFound, Unavailable) and, for matches, "same" or "different".
// The secret itself is never printed.
#include <QCoreApplication>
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

std::string StandardInput() {
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const std::string command = argc > 1 ? argv[1] : "";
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
    std::cerr << "usage: credential_probe write|matches|read|remove\n";
    return 2;
  }
  return 0;
}
