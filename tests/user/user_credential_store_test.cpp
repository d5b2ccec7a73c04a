// The password through the operating system's real credential store: a running Secret Service
// (the private gnome-keyring of scripts/with-session.sh) keeps it, read back by the next load;
// a machine with no Secret Service is told so and keeps it nowhere.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "user_setup_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const kChildMarker = "TOVRI_USER_TEST_NO_SECRET_SERVICE";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The keyring of scripts/with-session.sh lives in a throw-away HOME under the temporary folder;
// the tests write to no other keyring, least of all the developer's own.
bool InPrivateKeyringSession() {
  const std::string home = Environment("HOME");
  const std::string temporary = fs::temp_directory_path().string();
  return !Environment("DBUS_SESSION_BUS_ADDRESS").empty() &&
         home.compare(0, temporary.size(), temporary) == 0;
}

// The entry of the current working folder as an independent Secret Service client finds it
// (QtKeychain's attributes).
bool LookUpWithSecretTool(std::string& secret) {
  const std::string command = "secret-tool lookup server TOVRI user 'tovri.mail-server-password:" +
                              fs::canonical(fs::current_path()).string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return false;
  char buffer[256];
  secret.clear();
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
    secret += buffer;
  return pclose(pipe) == 0;
}

class UserRealStoreTest : public UserSetupTest {
 protected:
  void TearDown() override {
    platform::SetCredentialStore(nullptr);
    UserSetupTest::TearDown();
  }
  // The program uses the real store, with no entry for the working folder, and Alice is saved.
  void SaveAliceInTheRealStore() {
    system = platform::MakeSystemCredentialStore();
    platform::SetCredentialStore(system.get());
    system->Remove();
    WithUserSetupOpen([&](WindowHandle dialog) { TypeAndSave(dialog, Alice()); });
  }
  std::unique_ptr<platform::CredentialStore> system;
};

TEST_F(UserRealStoreTest, ASavedPasswordIsReadBackByTheNextLoadAndAnEmptyBoxRemovesIt) {
  if (!InPrivateKeyringSession()) {
    GTEST_SKIP() << "needs the private keyring session of scripts/with-session.sh";
  }
  SaveAliceInTheRealStore();
  EXPECT_EQ(ShownMessages(), (std::vector<Shown>{kNoUserInformationNotice, kSavedNotice}));
  EXPECT_EQ(ReadUserRecord(1), AsStored(Alice()));
  std::string found;
  EXPECT_TRUE(LookUpWithSecretTool(found));
  EXPECT_EQ(found, Alice().PASSWORD);

  messages.clear();
  answers = {IDYES};
  WithUserSetupOpen([&](WindowHandle dialog) {
    EXPECT_EQ(BoxContents(dialog), Alice());
    TypeInto(dialog, kPasswordBox, "");
    PressButton(dialog, kUserSaveButton);
  });
  EXPECT_EQ(ShownMessages(), (std::vector<Shown>{kOverwriteQuestion, kSavedNotice}));
  std::string secret;
  EXPECT_EQ(system->Read(secret), platform::CredentialStatus::NotFound);
  EXPECT_FALSE(LookUpWithSecretTool(found));
  EXPECT_EQ(FilesHolding(folder, Alice().PASSWORD), std::vector<std::string>{});
}

// A second working folder saves User Info with an empty password box: the first folder's
// password stays, for each folder has its own entry.
TEST_F(UserRealStoreTest, ASecondWorkingFolderNeverRemovesTheFirstFoldersPassword) {
  if (!InPrivateKeyringSession()) {
    GTEST_SKIP() << "needs the private keyring session of scripts/with-session.sh";
  }
  SaveAliceInTheRealStore();

  const fs::path second = fs::path(folder) / "second";
  fs::copy(DatasetFolder(), second, fs::copy_options::recursive);
  fs::current_path(second);
  UserRecord withoutPassword = Bob();
  withoutPassword.PASSWORD = "";
  WithUserSetupOpen([&](WindowHandle dialog) {
    EXPECT_EQ(GetControlText(dialog, kPasswordBox), "");
    TypeAndSave(dialog, withoutPassword);
  });
  std::string found;
  EXPECT_FALSE(LookUpWithSecretTool(found));

  fs::current_path(folder);
  EXPECT_TRUE(LookUpWithSecretTool(found));
  EXPECT_EQ(found, Alice().PASSWORD);
  WithUserSetupOpen([&](WindowHandle dialog) {
    EXPECT_EQ(GetControlText(dialog, kPasswordBox), Alice().PASSWORD);
  });
  system->Remove();
}

// The store is first used in a child process whose session bus address names no socket, with
// a HOME of its own that is searched afterwards; the child's output is searched too.
TEST_F(UserRealStoreTest, WithNoSecretServiceTheUserIsToldAndThePasswordIsKeptNowhere) {
  if (!Environment(kChildMarker).empty()) {
    platform::SetCredentialStore(nullptr);
    WithUserSetupOpen([&](WindowHandle dialog) { TypeAndSave(dialog, Alice()); });
    EXPECT_EQ(ShownMessages(), (std::vector<Shown>{kNoUserInformationNotice, kSavedNotice,
                                                   kPasswordNotKeptWarning}));
    EXPECT_EQ(ReadUserRecord(1), AsStored(Alice()));
    WithUserSetupOpen(
        [&](WindowHandle dialog) { EXPECT_EQ(GetControlText(dialog, kPasswordBox), ""); });
    EXPECT_EQ(FilesHolding(folder, Alice().PASSWORD), std::vector<std::string>{});
    return;
  }

  std::string pattern = (fs::temp_directory_path() / "tovri-no-store-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path scratch = pattern;
  const fs::path home = scratch / "home";
  fs::create_directories(home / ".config");
  const fs::path output = scratch / "child-output.txt";

  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    const std::string name = variable.substr(0, variable.find('='));
    if (name != "DBUS_SESSION_BUS_ADDRESS" && name != "HOME" && name.rfind("XDG_", 0) != 0) {
      variables.push_back(variable);
    }
  }
  variables.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (scratch / "no-bus").string());
  variables.push_back("HOME=" + home.string());
  variables.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
  variables.push_back(std::string(kChildMarker) + "=1");
  std::vector<char*> environment;
  for (std::string& variable : variables)
    environment.push_back(variable.data());
  environment.push_back(nullptr);

  const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string program = fs::read_symlink("/proc/self/exe").string();
  std::string filter =
      std::string("--gtest_filter=") + self->test_suite_name() + "." + self->name();
  char* arguments[] = {program.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environment.data());
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);

  const std::string childOutput = ReadAll(output);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << childOutput;
  EXPECT_NE(childOutput.find("[  PASSED  ] 1 test"), std::string::npos) << childOutput;
  EXPECT_EQ(childOutput.find(Alice().PASSWORD), std::string::npos);
  EXPECT_EQ(FilesHolding(home.string(), Alice().PASSWORD), std::vector<std::string>{});
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
}

}  // namespace
