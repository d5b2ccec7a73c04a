// Groups: links reach a registered mailto handler through xdg-open byte for byte, one after
// another; the opener's exit status is the outcome; the mail-program query; one lookup per batch;
// what the opener inherits; the bound for a mail program that stays open; the double.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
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
    desktop = std::make_unique<PrivateDesktop>("tovri-desktop");
    folder = desktop->folder();
    ASSERT_FALSE(folder.empty());
    Replace("BROWSER", "/bin/false");  // xdg-open's last resort, should the handler be missed
  }
  void TearDown() override { desktop.reset(); }

  void Replace(const std::string& name, const std::optional<std::string>& value) {
    desktop->Set(name, value);
  }

  // Installs `body` as the mail program; it receives the link as "$1", $DIR is the test folder.
  void RegisterMailHandler(const std::string& body) {
    const std::string handler = folder + "/handler";
    std::ofstream(handler) << "#!/bin/sh\nDIR='" << folder << "'\n" << body;
    fs::permissions(handler, fs::perms(0755));
    ASSERT_TRUE(desktop->RegisterSchemeHandler("tovri-test-mail", handler, "mailto"));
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

  // A condition awaited; the bound only keeps a broken hand-off from hanging the test, it is not a
  // measure of speed.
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

  // Installs a fake xdg-open (and, when `query` is given, a fake xdg-mime) as the only programs
  // of their names on PATH: each is `body` run by sh, the link in "$1", $DIR the test folder.
  void InstallFakes(const std::string& opener, const std::optional<std::string>& query) {
    const std::string bin = folder + "/bin";
    fs::create_directories(bin);
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nDIR='" << folder << "'\n" << opener;
    fs::permissions(bin + "/xdg-open", fs::perms(0755));
    if (query) {
      std::ofstream(bin + "/xdg-mime") << "#!/bin/sh\n" << *query;
      fs::permissions(bin + "/xdg-mime", fs::perms(0755));
    }
    Replace("PATH", bin + ":/bin");
  }

  static bool Open(const std::string& link) { return platform::LookUpDesktopOpener()->Open(link); }

  // Whether every child the opener started has ended and been reaped, waiting for it; children
  // are only looked at (WNOWAIT), so that the test reaps none of them itself.
  static bool NoChildLeft() {
    return Eventually([] {
      siginfo_t info{};
      return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
    });
  }

  std::unique_ptr<PrivateDesktop> desktop;
  std::string folder;
};

TEST_F(DesktopOpenTest, MailHandlerReceivesEachLinkByteForByteInTurn) {
  RegisterMailHandler("printf '%s\\0' \"$1\" >> \"$DIR/received\"\n");
  const std::vector<std::string> links = {
      "mailto:vendor@example.com?cc=owner%40example.com&subject=New%20PIN%201234ABCD"
      "&body=Dear%20vendor%2C%0D%0APlease%20re-register.%0D%0A%0D%0AThanks",
      "mailto:?cc=owner@example.com&subject=&body=",
      "mailto:a@example.com?cc=b@example.com&subject=x%26bcc%3Dc%40example.com&body=%3F%23%25",
      "mailto:a@example.com?cc=&subject=raw?question&body=raw&amp#fragment?too",
      "mailto:a@example.com?body=lower%0d%0a%7e%7E%41%e4%C3%A4%2f",
      "mailto:a@example.com?body=it's $HOME `true` \"quoted\" ; | > x",
      "mailto:a@x.org,b@y.org?cc=c@z.org,d@w.org",
  };
  const std::unique_ptr<platform::DesktopOpener> opener = platform::LookUpDesktopOpener();
  EXPECT_TRUE(opener->MailHandlerExists());
  for (std::size_t i = 0; i < links.size(); ++i) {
    SCOPED_TRACE(links[i]);
    EXPECT_TRUE(opener->Open(links[i]));
    // The call returns once the handler is done with the link, so it has it already.
    EXPECT_EQ(Received().size(), i + 1);
  }
  EXPECT_EQ(Received(), links);
}

TEST_F(DesktopOpenTest, TheOpenersExitStatusIsTheOutcome) {
  struct Row {
    const char* name;
    std::string opener;  // the fake xdg-open's shell code
    std::string link;
    bool handedOff;
  } rows[] = {
      {"exit status 0", "exit 0\n", "mailto:a@example.com", true},
      {"no method available (3)", "exit 3\n", "mailto:a@example.com", false},
      {"the handler failed (4)", "exit 4\n", "mailto:a@example.com", false},
      {"killed by a signal", "kill -9 $$\n", "mailto:a@example.com", false},
      {"an opener that cannot start", "", "mailto:a@example.com", false},
      {"an empty link is refused", "exit 0\n", "", false},
      {"an option is refused", "exit 0\n", "--help", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    InstallFakes(row.opener, std::nullopt);
    if (row.opener.empty()) {
      std::ofstream(folder + "/bin/xdg-open") << "#!/nonexistent/interpreter\n";
    }
    EXPECT_EQ(Open(row.link), row.handedOff);
  }
  EXPECT_TRUE(NoChildLeft());
}

TEST_F(DesktopOpenTest, TheQueryAnswersWhetherAMailProgramIsRegistered) {
  struct Row {
    const char* name;
    std::optional<std::string> query;  // the fake xdg-mime's shell code; none: not installed
    bool exists;
  } rows[] = {
      {"a name", "[ \"$*\" = 'query default x-scheme-handler/mailto' ] && echo mail.desktop\n",
       true},
      {"nothing", "exit 0\n", false},
      {"only blank lines", "printf ' \\n\\n'\n", false},
      {"no xdg-mime", std::nullopt, false},
      {"no answer within the bound", "exec sleep 30\n", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(folder + "/bin");
    InstallFakes("exit 0\n", row.query);
    EXPECT_EQ(platform::LookUpDesktopOpener()->MailHandlerExists(), row.exists);
  }
  EXPECT_TRUE(NoChildLeft()) << "the query left a child behind";

  // The real xdg-mime, in a private home: no mail program until one is registered.
  Replace("PATH", "/usr/bin:/bin");
  EXPECT_FALSE(platform::LookUpDesktopOpener()->MailHandlerExists());
  RegisterMailHandler("exit 0\n");
  EXPECT_TRUE(platform::LookUpDesktopOpener()->MailHandlerExists());
}

TEST_F(DesktopOpenTest, TheOpenerIsLookedUpOncePerBatch) {
  InstallFakes("printf '%s\\n' \"$1\" >> \"$DIR/received\"\n", std::nullopt);
  const std::unique_ptr<platform::DesktopOpener> batch = platform::LookUpDesktopOpener();
  Replace("PATH", folder + "/nothing-here");
  EXPECT_TRUE(batch->Open("mailto:first@example.com"));
  EXPECT_TRUE(batch->Open("mailto:second@example.com"));
  EXPECT_EQ(ReadWholeFile(folder + "/received"),
            "mailto:first@example.com\nmailto:second@example.com\n");
  EXPECT_FALSE(Open("mailto:third@example.com")) << "a new batch looks again, and finds none";
}

TEST_F(DesktopOpenTest, TheOpenerGetsNothingOfTheProgramButItsEnvironment) {
  // Standard input, an inherited file, the session and SIGPIPE's handling, as the opener sees
  // them.
  InstallFakes(
      "{ readlink /proc/$$/fd/0; [ -e /proc/$$/fd/57 ] && echo inherited || echo own files;"
      "  [ \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ ] && echo own session || echo shared;"
      "  ignored=$(sed -n 's/^SigIgn:\\t//p' /proc/$$/status);"
      "  [ $((0x$ignored & 0x1000)) = 0 ] && echo SIGPIPE default || echo SIGPIPE ignored;"
      "} > \"$DIR/seen\"\n",
      std::nullopt);
  // The program's own standard input is a file of the test's, so that it cannot pass for
  // /dev/null.
  const int heldOpen = ::open((folder + "/held").c_str(), O_RDWR | O_CREAT, 0644);
  const int input = ::dup(STDIN_FILENO);
  ASSERT_EQ(::dup2(heldOpen, 57), 57);
  ASSERT_EQ(::dup2(heldOpen, STDIN_FILENO), STDIN_FILENO);
  struct sigaction ignore = {};
  struct sigaction previous = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  const bool handedOff = Open("mailto:a@example.com");
  ::sigaction(SIGPIPE, &previous, nullptr);
  ::dup2(input, STDIN_FILENO);
  ::close(input);
  ::close(57);
  ::close(heldOpen);
  EXPECT_TRUE(handedOff);
  EXPECT_EQ(ReadWholeFile(folder + "/seen"),
            "/dev/null\nown files\nown session\nSIGPIPE default\n");
}

TEST_F(DesktopOpenTest, ReturnsAtTheBoundWhileTheMailProgramStaysOpen) {
  // The mail program stays open until the test releases it (or, at worst, for half a minute).
  RegisterMailHandler(
      "printf '%s\\0' \"$1\" >> \"$DIR/received\"\n"
      "i=0; while [ ! -e \"$DIR/release\" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n"
      "printf 'closed\\0' >> \"$DIR/received\"\n");
  EXPECT_TRUE(Open("mailto:a@example.com?subject=stays"));
  EXPECT_EQ(Received(), std::vector<std::string>{"mailto:a@example.com?subject=stays"})
      << "the call waited for the mail program to close";
  std::ofstream(folder + "/release") << "";
  EXPECT_TRUE(Eventually([&] { return Received().size() == 2; }));
  EXPECT_TRUE(NoChildLeft()) << "the mail program was left a zombie";
}

// The longest link is what the kernel lets one argument of a new program be: a link of that
// length reaches the mail program through xdg-open byte for byte, and one byte more cannot even
// start a program.
TEST_F(DesktopOpenTest, TheLongestLinkIsTheLongestArgumentAProgramCanTake) {
  const std::size_t longest = platform::LongestDesktopLink();
  ASSERT_GT(longest, 100000u);
  ASSERT_LT(longest, 100000000u);
  RegisterMailHandler("printf '%s\\0' \"$1\" >> \"$DIR/received\"\n");
  std::string link = "mailto:long@example.com?body=";
  link += std::string(longest - link.size(), 'x');
  ASSERT_TRUE(Open(link));
  ASSERT_TRUE(Eventually([&] { return Received().size() == 1; }));
  EXPECT_TRUE(Received()[0] == link)
      << "the link arrived with " << Received()[0].size() << " bytes of " << link.size();
  ChildOptions exactly, longer;
  exactly.argv = {"/bin/true", std::string(longest, 'x')};
  longer.argv = {"/bin/true", std::string(longest + 1, 'x')};
  EXPECT_EQ(RunChild(exactly).exitStatus, 0);
  EXPECT_EQ(RunChild(longer).exitStatus, 127) << "a longer argument started a program";
  EXPECT_TRUE(NoChildLeft());
}

TEST_F(DesktopOpenTest, TheDoubleAnswersAndCounts) {
  platform::DesktopOpenerDouble desktop;
  std::vector<std::string> recorded;
  desktop.handlerExists = false;
  desktop.answer = [&recorded](const std::string& link) {
    recorded.push_back(link);
    return false;
  };
  platform::SetDesktopOpener(&desktop);
  const std::unique_ptr<platform::DesktopOpener> batch = platform::LookUpDesktopOpener();
  EXPECT_FALSE(batch->MailHandlerExists());
  EXPECT_FALSE(batch->Open("mailto:a@example.com?body=%0D%0A"));
  platform::LookUpDesktopOpener();
  platform::SetDesktopOpener(nullptr);
  EXPECT_EQ(recorded, std::vector<std::string>{"mailto:a@example.com?body=%0D%0A"});
  EXPECT_EQ(desktop.lookUps, 2);
  EXPECT_EQ(desktop.queries, 1);
  desktop.answer = nullptr;
  EXPECT_TRUE(desktop.Open("mailto:b@example.com"));
}

}  // namespace
