// Groups: the in-memory double and the store selection; the real store (QtKeychain) against a
// private Secret Service and against a machine where none can be reached.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "helpers.h"
#include "keychain_module.h"
#include "platform.h"

namespace {

using platform::CredentialStatus;

TEST(MemoryCredentialStoreTest, KeepsOneEntryUntilRemoved) {
  platform::MemoryCredentialStore store;
  std::string secret = "unchanged";
  EXPECT_EQ(store.Read(secret), CredentialStatus::NotFound);
  EXPECT_EQ(secret, "unchanged");
  EXPECT_EQ(store.Remove(), CredentialStatus::NotFound);
  EXPECT_EQ(store.Write("p\x80ss w\"rd"), CredentialStatus::Ok);
  EXPECT_EQ(store.Write("second"), CredentialStatus::Ok);
  EXPECT_EQ(store.Read(secret), CredentialStatus::Ok);
  EXPECT_EQ(secret, "second");
  EXPECT_EQ(store.Remove(), CredentialStatus::Ok);
  EXPECT_EQ(store.Read(secret), CredentialStatus::NotFound);
  EXPECT_FALSE(store.hasEntry);
}

TEST(MemoryCredentialStoreTest, UnreachableStoreKeepsNothing) {
  platform::MemoryCredentialStore store;
  store.reachable = false;
  std::string secret;
  EXPECT_EQ(store.Write("secret"), CredentialStatus::Unavailable);
  EXPECT_EQ(store.Read(secret), CredentialStatus::Unavailable);
  EXPECT_EQ(store.Remove(), CredentialStatus::Unavailable);
  EXPECT_FALSE(store.hasEntry);
  EXPECT_EQ(store.entry, "");
}

// An installed program loads the module of its own installation, wherever it was put or
// unpacked (a package unpacked into a scratch root, an install under /opt); only programs of the
// build tree load the module built there.
TEST(CredentialsTest, TheModuleComesFromTheProgramsOwnInstallation) {
  const std::string inPrefix = TOVRI_KEYCHAIN_IN_PREFIX;
  const std::string buildTree = TOVRI_BUILD_TREE;
  const struct {
    std::string program, module;
  } rows[] = {
      {"/usr/bin/tovri", "/usr/" + inPrefix},
      {"/tmp/scratch-root/usr/bin/tovri", "/tmp/scratch-root/usr/" + inPrefix},
      {"/opt/tovri/bin/tovri", "/opt/tovri/" + inPrefix},
      {buildTree + "src/app/tovri", TOVRI_KEYCHAIN_BUILT},
      {buildTree + "install/bin/tovri", TOVRI_KEYCHAIN_BUILT},
      {buildTree.substr(0, buildTree.size() - 1) + "-other/bin/tovri",
       buildTree.substr(0, buildTree.size() - 1) + "-other/" + inPrefix},
  };
  for (const auto& row : rows)
    EXPECT_EQ(platform::KeychainModulePathFor(row.program), row.module) << row.program;
}

TEST(CredentialsTest, ReplacedStoreIsUsedUntilRestored) {
  platform::MemoryCredentialStore store;
  platform::SetCredentialStore(&store);
  EXPECT_EQ(&platform::Credentials(), &store);
  platform::SetCredentialStore(nullptr);
  EXPECT_NE(&platform::Credentials(), &store);
}

// ---- The real store ---------------------------------------------------------------------------

// A password with blanks, shell and link characters, and Windows-1252 letters beyond ASCII, as
// the program holds it and as the Secret Service shows it (UTF-8).
const std::string kSecret = "p\xE4ss w\x80rd&$`'\"?#%";
const std::string kSecretUtf8 = "p\xC3\xA4ss w\xE2\x82\xACrd&$`'\"?#%";

class SystemCredentialStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = MakeTemporaryFolder("tovri-credentials");
    ASSERT_FALSE(folder.empty());
    std::filesystem::create_directories(folder + "/home");
    std::filesystem::create_directories(folder + "/work");
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // Files under `root` whose bytes hold the secret in either encoding.
  static std::vector<std::string> FilesHoldingTheSecret(const std::string& root) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) {
        continue;
      }
      const std::string bytes = ReadWholeFile(entry.path().string());
      if (bytes.find(kSecret) != std::string::npos ||
          bytes.find(kSecretUtf8) != std::string::npos) {
        found.push_back(entry.path().string());
      }
    }
    return found;
  }

  std::string folder;
};

TEST_F(SystemCredentialStoreTest, WithoutAnEventLoopReportsUnavailable) {
  const std::unique_ptr<platform::CredentialStore> store = platform::MakeSystemCredentialStore();
  std::string secret;
  EXPECT_EQ(store->Write(kSecret), CredentialStatus::Unavailable);
  EXPECT_EQ(store->Read(secret), CredentialStatus::Unavailable);
  EXPECT_EQ(secret, "");
}

// Every step runs in a child process whose session bus address names a socket that does not
// exist, as on a machine with no Secret Service; home and working folder are the test's own.
TEST_F(SystemCredentialStoreTest, NoReachableSecretServiceReportsUnavailableAndKeepsNothing) {
  const std::string home = folder + "/home";
  struct Row {
    const char* command;
    const char* answer;
  } rows[] = {{"write", "Unavailable\n"},
              {"matches", "Unavailable different\n"},
              {"read", "Unavailable\n"},
              {"remove", "Unavailable\n"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    ChildOptions options;
    options.argv = {TOVRI_CREDENTIAL_PROBE, row.command};
    options.folder = folder + "/work";
    options.clearEnv = true;
    options.setEnv = {{"PATH", "/usr/bin:/bin"},
                      {"HOME", home},
                      {"XDG_RUNTIME_DIR", home},
                      {"XDG_CONFIG_HOME", home + "/.config"},
                      {"XDG_DATA_HOME", home + "/.local/share"},
                      {"XDG_CACHE_HOME", home + "/.cache"},
                      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder + "/no-bus-socket"}};
    options.input = kSecret;
    const ChildResult result = RunChild(options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, row.answer);
    EXPECT_EQ(result.err.find(kSecret), std::string::npos);
    EXPECT_EQ(result.err.find(kSecretUtf8), std::string::npos);
  }
  EXPECT_EQ(FilesHoldingTheSecret(folder), std::vector<std::string>());
}

// The program starts without the credential store's library; the first read loads it.
TEST_F(SystemCredentialStoreTest, QtKeychainIsLoadedOnlyWhenThePasswordIsFirstNeeded) {
  ChildOptions options;
  options.argv = {TOVRI_WITH_SESSION, TOVRI_CREDENTIAL_PROBE, "loading"};
  options.folder = folder + "/work";
  const ChildResult result = RunChild(options);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "before: no\nafter: yes\n");
}

// A private D-Bus session with an unlocked gnome-keyring, so the user's own keyring is never
// touched; secret-tool, which no one here wrote, looks the entry up by QtKeychain's attributes.
TEST_F(SystemCredentialStoreTest, StoresReadsBackAndRemovesInARealSecretService) {
  const char* script = R"sh(
probe="$1"
printf %s "$SECRET" | "$probe" write
printf %s "$SECRET" | "$probe" matches
lookup() { secret-tool lookup server TOVRI user "tovri.mail-server-password:$PWD" 2>/dev/null; }
if [ "$(lookup)" = "$SECRET_UTF8" ]; then echo "lookup same"; else echo "lookup different"; fi
if LC_ALL=C grep -rqF -e "$SECRET" -e "$SECRET_UTF8" "$HOME" "$PWD"; then
  echo "secret in a file"
else
  echo "no file holds it"
fi
printf %s "$EVERY_BYTE" | "$probe" write
printf %s "$EVERY_BYTE" | "$probe" matches
"$probe" remove
"$probe" read
"$probe" remove
if lookup >/dev/null; then echo "lookup still finds it"; else echo "lookup finds nothing"; fi
)sh";
  ChildOptions options;
  options.argv = {TOVRI_WITH_SESSION, "sh", "-c", script, "sh", TOVRI_CREDENTIAL_PROBE};
  options.folder = folder + "/work";
  std::string everyByte;  // every Windows-1252 byte but zero survives the trip through Unicode
  for (int byte = 1; byte < 256; ++byte) {
    everyByte.push_back(static_cast<char>(byte));
  }
  options.setEnv = {{"SECRET", kSecret}, {"SECRET_UTF8", kSecretUtf8}, {"EVERY_BYTE", everyByte}};
  const ChildResult result = RunChild(options);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out,
            "Ok\n"
            "Ok same\n"
            "lookup same\n"
            "no file holds it\n"
            "Ok\n"
            "Ok same\n"
            "Ok\n"
            "NotFound\n"
            "NotFound\n"
            "lookup finds nothing\n");
  EXPECT_EQ(result.err.find(kSecret), std::string::npos);
  EXPECT_EQ(FilesHoldingTheSecret(folder), std::vector<std::string>());
}

// Two working folders, each with its own entry in a real Secret Service: a password saved or
// removed in one never changes the other's. The entry of the older single form is taken over by
// the first folder that reads without an entry of its own, and only by that one. The second
// folder is reached through a link, so its key is the folder's resolved path.
TEST_F(SystemCredentialStoreTest, EachWorkingFolderHasItsOwnEntryInARealSecretService) {
  const char* script = R"sh(
probe="$1"; first="$2"; second="$3"; linked="$4"
entry() { secret-tool lookup server TOVRI user "$1" 2>/dev/null || echo "<none>"; }
printf older | secret-tool store --label=older xdg:schema org.qt.keychain \
  server TOVRI user tovri.mail-server-password type plaintext
cd "$first" && printf older | "$probe" matches
echo "single entry: $(entry tovri.mail-server-password)"
cd "$linked" && "$probe" read
printf second | "$probe" write
cd "$first" && printf first | "$probe" write
cd "$linked" && printf second | "$probe" matches
"$probe" remove
cd "$first" && printf first | "$probe" matches
echo "first: $(entry "tovri.mail-server-password:$first")"
echo "second: $(entry "tovri.mail-server-password:$second")"
)sh";
  const std::string first = folder + "/first", second = folder + "/second";
  std::filesystem::create_directories(first);
  std::filesystem::create_directories(second);
  std::filesystem::create_directory_symlink(second, folder + "/linked");
  ChildOptions options;
  options.argv = {TOVRI_WITH_SESSION,
                  "sh",
                  "-c",
                  script,
                  "sh",
                  TOVRI_CREDENTIAL_PROBE,
                  std::filesystem::canonical(first).string(),
                  std::filesystem::canonical(second).string(),
                  folder + "/linked"};
  options.folder = first;
  const ChildResult result = RunChild(options);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out,
            "Ok same\n"
            "single entry: <none>\n"
            "NotFound\n"
            "Ok\n"
            "Ok\n"
            "Ok same\n"
            "Ok\n"
            "Ok same\n"
            "first: first\n"
            "second: <none>\n");
}

}  // namespace
