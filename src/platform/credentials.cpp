// The program's credential store and its in-memory double.
#include "platform.h"

namespace platform {
namespace {

// Set only by tests through SetCredentialStore; nullptr means the operating system's store.
CredentialStore* replacedStore = nullptr;

}  // namespace

CredentialStore& Credentials() {
  if (replacedStore != nullptr) {
    return *replacedStore;
  }
  static const std::unique_ptr<CredentialStore> system = MakeSystemCredentialStore();
  return *system;
}

void SetCredentialStore(CredentialStore* store) {
  replacedStore = store;
}

CredentialStatus MemoryCredentialStore::Read(std::string& secret) {
  if (!reachable) {
    return CredentialStatus::Unavailable;
  }
  if (!hasEntry) {
    return CredentialStatus::NotFound;
  }
  secret = entry;
  return CredentialStatus::Ok;
}

CredentialStatus MemoryCredentialStore::Write(const std::string& secret) {
  if (!reachable) {
    return CredentialStatus::Unavailable;
  }
  entry = secret;
  hasEntry = true;
  return CredentialStatus::Ok;
}

CredentialStatus MemoryCredentialStore::Remove() {
  if (!reachable) {
    return CredentialStatus::Unavailable;
  }
  if (!hasEntry) {
    return CredentialStatus::NotFound;
  }
  entry.clear();
  hasEntry = false;
  return CredentialStatus::Ok;
}

}  // namespace platform
