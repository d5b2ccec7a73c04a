// Groups: links reach a registered mailto handler through xdg-open byte for byte; the hand-off is
// detached from a mail program that stays open; refused links, a missing xdg-open, the recorder.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "helpers.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace {

// The environment of a desktop with one mail program: a handler script of the test's own,
// registered with xdg-mime under a private home. DISPLAY only has to be set for xdg-open to look
// up scheme handlers; no display is opened.
class DesktopOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = MakeTemporaryFolder("tovri-desktop");
    ASSERT_FALSE(folder.empty());
    Replace("HOME", folder);
    Replace("XDG_DATA_HOME", folder + "/data");
    Replace("XDG_CONFIG_HOME", folder + "/config");
    Replace("DISPLAY", ":97");
    Replace("BROWSER", "/bin/false");  // xdg-open's last resort, should the handler be missed
    for (const char* name : {"WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                             "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"}) {
      Replace(name, std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved) {
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
    fs::remove_all(folder);
  }

  void Replace(const std::string& name, std::optional<std::string> value) {
    const char* old = std::getenv(name.c_str());
    saved.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
    value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }

  // Installs `body` as the mail program; it receives the link as "$1", $DIR is the test folder.
  void RegisterMailHandler(const std::string& body) {
    const std::string handler = folder + "/handler";
    std::ofstream(handler) << "#!/bin/sh\nDIR='" << folder << "'\n" << body;
    fs::permissions(handler, fs::perms(0755));
    fs::create_directories(folder + "/data/applications");
    fs::create_directories(folder + "/config");
    std::ofstream(folder + "/data/applications/tovri-test-mail.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test mail\nNoDisplay=true\n"
        << "Exec=" << handler << " %u\nMimeType=x-scheme-handler/mailto;\n";
    ChildOptions options;
    options.argv = {"xdg-mime", "default", "tovri-test-mail.desktop", "x-scheme-handler/mailto"};
    ASSERT_EQ(RunChild(options).exitStatus, 0);
  }

  // The records the handler wrote, each ended by a zero byte.
  std::vector<std::string> Received(const std::string& name = "received") const {
    const std::string bytes = ReadWholeFile(folder + "/" + name);
    std::vector<std::string> records;
    for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos;
         start = end + 1) {
      records.push_back(bytes.substr(start, end - start));
    }
    return records;
  }

  // The handler runs detached, so its output is awaited; the bound only keeps a broken hand-off
  // from hanging the test, it is not a measure of speed.
  static bool Eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  std::string folder;
  std::map<std::string, std::optional<std::string>> saved;
};

TEST_F(DesktopOpenTest, MailHandlerReceivesEachLinkByteForByte) {
  RegisterMailHandler("printf '%s\\0' \"$1\" >> \"$DIR/received\"\n");
  const std::vector<std::string> links = {
      "mailto:vendor@example.com?cc=owner%40example.com&subject=New%20PIN%201234ABCD"
      "&body=Dear%20vendor%2C%0D%0APlease%20re-register.%0D%0A%0D%0AThanks",
      "mailto:?cc=owner@example.com&subject=&body=",
      "mailto:a@example.com?cc=b@example.com&subject=x%26bcc%3Dc%40example.com&body=%3F%23%25",
      "mailto:a@example.com?cc=&subject=raw?question&body=raw&amp#fragment?too",
      "mailto:a@example.com?body=lower%0d%0a%7e%7E%41%e4%C3%A4%2f",
      "mailto:a@example.com?body=it's $HOME `true` \"quoted\" ; | > x",
  };
  for (std::size_t i = 0; i < links.size(); ++i) {
    SCOPED_TRACE(links[i]);
    EXPECT_TRUE(platform::OpenWithDesktop(links[i]));
    ASSERT_TRUE(Eventually([&] { return Received().size() > i; }));
  }
  EXPECT_EQ(Received(), links);
}

TEST_F(DesktopOpenTest, ReturnsWhileTheMailProgramStaysOpen) {
  // The mail program stays open until the test releases it (or, at worst, for half a minute).
  RegisterMailHandler(
      "printf '%s\\0' \"$1\" >> \"$DIR/received\"\n"
      "if [ -e /proc/$$/fd/57 ]; then printf 'inherited\\0'; else printf 'own files\\0'; fi"
      " >> \"$DIR/received\"\n"
      "i=0; while [ ! -e \"$DIR/release\" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n"
      "printf 'closed\\0' >> \"$DIR/received\"\n");
  // A file the program holds open, as it might hold a table, without close-on-exec.
  const int heldOpen = ::open((folder + "/held").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::dup2(heldOpen, 57), 57);
  const bool started = platform::OpenWithDesktop("mailto:a@example.com?subject=stays");
  ::close(57);
  ::close(heldOpen);
  ASSERT_TRUE(started);
  ASSERT_TRUE(Eventually([&] { return Received().size() >= 2; }));
  EXPECT_EQ(Received(),
            (std::vector<std::string>{"mailto:a@example.com?subject=stays", "own files"}))
      << "the call waited for the mail program to close, or passed it the program's files";
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "a child of the hand-off is left to reap";
  EXPECT_EQ(errno, ECHILD);
  std::ofstream(folder + "/release") << "";
  EXPECT_TRUE(Eventually([&] { return Received().size() == 3; }));
}

TEST_F(DesktopOpenTest, RefusedLinksMissingXdgOpenAndTheRecorder) {
  EXPECT_FALSE(platform::OpenWithDesktop(""));
  EXPECT_FALSE(platform::OpenWithDesktop("--help"));
  fs::create_directories(folder + "/empty-path");
  Replace("PATH", folder + "/empty-path");
  EXPECT_FALSE(platform::OpenWithDesktop("mailto:a@example.com"));

  std::vector<std::string> recorded;
  platform::SetDesktopOpener([&recorded](const std::string& link) {
    recorded.push_back(link);
    return false;
  });
  EXPECT_FALSE(platform::OpenWithDesktop("mailto:a@example.com?body=%0D%0A"));
  platform::SetDesktopOpener({});
  EXPECT_EQ(recorded, std::vector<std::string>{"mailto:a@example.com?body=%0D%0A"});
}

}  // namespace
