// The program's credential store and its in-memory double. The operating system's store lives
// in a module (keychain_store.cpp) that is loaded the first time a password is read or written.
#include <dlfcn.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/resource.h>

#include <climits>
#include <string_view>

#include "keychain_module.h"

namespace platform {
namespace {

// A store for a machine where the module cannot be loaded: nothing can be kept.
class UnreachableStore : public CredentialStore {
 public:
  CredentialStatus Read(std::string&) override { return CredentialStatus::Unavailable; }
  CredentialStatus Write(const std::string&) override { return CredentialStatus::Unavailable; }
  CredentialStatus Remove() override { return CredentialStatus::Unavailable; }
};

std::string ModulePath() {
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  return KeychainModulePathFor(std::string_view(self, length > 0 ? std::size_t(length) : 0));
}

// Set only by tests through SetCredentialStore; nullptr means the operating system's store.
CredentialStore* replacedStore = nullptr;

}  // namespace

// The module of the build tree serves only programs of the build tree, so that an installed
// program never loads code from a folder named at build time. An installed program finds the
// module in its own installation (PREFIX/bin/tovri beside PREFIX/LIBDIR/tovri), wherever that
// was put or unpacked, as a package's files keep their places relative to each other.
std::string KeychainModulePathFor(std::string_view program) {
  if (program.starts_with(TOVRI_BUILD_TREE))
    return TOVRI_KEYCHAIN_BUILT;
  const std::size_t programFolder = program.rfind('/');
  const std::size_t prefixEnd = programFolder == std::string_view::npos
                                    ? programFolder
                                    : program.rfind('/', programFolder - 1);
  const std::string_view prefix =
      prefixEnd == std::string_view::npos ? std::string_view() : program.substr(0, prefixEnd);
  return std::string(prefix) + "/" + TOVRI_KEYCHAIN_INSTALLED;
}

void KeepSecretsOutOfCoreDumps() {
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
#if defined(__linux__)
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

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

std::unique_ptr<CredentialStore> MakeSystemCredentialStore() {
  // Loaded once and kept for the life of the process: the stores it makes live in it.
  static void* const module = ::dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
  using Make = CredentialStore* (*)();
  const auto make =
      module ? reinterpret_cast<Make>(::dlsym(module, TOVRI_KEYCHAIN_ENTRY)) : nullptr;
  if (make == nullptr)
    return std::make_unique<UnreachableStore>();
  return std::unique_ptr<CredentialStore>(make());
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
