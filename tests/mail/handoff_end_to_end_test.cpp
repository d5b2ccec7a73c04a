// Groups: Email All through the real desktop hand-off to a mailto handler registered with xdg-mime.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "mail_fixture.h"
#include "mailto_decoder.h"

namespace fs = std::filesystem;

namespace {

class HandOffEndToEndTest : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    std::string pattern = (fs::temp_directory_path() / "tovri-mailto-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home = pattern;
    received = home + "/received.txt";
    const std::string applications = home + "/.local/share/applications";
    fs::create_directories(applications);
    const std::string handler = home + "/handler.sh";
    std::ofstream(handler) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << received << "'\n";
    fs::permissions(handler, fs::perms::owner_all);
    std::ofstream(applications + "/tovri-test-mail.desktop")
        << "[Desktop Entry]\nType=Application\nName=TOVRI test mail handler\nExec=" << handler
        << " %u\nMimeType=x-scheme-handler/mailto;\nNoDisplay=true\n";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    for (const char* desktopHint : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "BROWSER",
                                    "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"}) {
      unsetenv(desktopHint);
    }
    // xdg-open looks up scheme handlers only when it sees a display; any name will do, since
    // the handler is a script.
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
      setenv("DISPLAY", ":99", 1);
    ASSERT_EQ(std::system("xdg-mime default tovri-test-mail.desktop x-scheme-handler/mailto"), 0);
    platform::SetDesktopOpener({});  // the real hand-off
  }
  void TearDown() override {
    MailTest::TearDown();
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }

  // The links the handler received, waiting for `count` of them: the hand-off is detached.
  std::vector<std::string> ReceivedLinks(std::size_t count) const {
    std::vector<std::string> links;
    for (int attempt = 0; attempt < 300 && links.size() < count; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      links.clear();
      std::ifstream in(received);
      for (std::string line; std::getline(in, line);)
        links.push_back(line);
    }
    return links;
  }

  std::string home, received;
};

TEST_F(HandOffEndToEndTest, EmailAllReachesTheRegisteredMailHandler) {
  OpenMainWindow();
  StoreUsers({SampleUser()});
  StoreApplications({{"Caf\xE9 & Co", "C#1?", "cafe@vendor.example", "No"},
                     {"x&bcc=someone@example.com", "50%", "x@vendor.example", "Yes"},
                     {"Plain", "P-3", "plain@vendor.example", "No"}});
  WithComposeDialog([&] {
    Press(kEmailAllButtonId);
    SetControlText(FindWindowByCaption(kComposeCaption), kBodyId,
                   "Please send a new code for applicationname (regcode).\r\nThanks");
    Press(kSendButtonId);
  });
  std::vector<std::string> links = ReceivedLinks(3);
  ASSERT_EQ(links.size(), 3u);
  std::vector<std::pair<std::string, std::string>> messagesByVendor;
  for (const std::string& link : links) {
    const DecodedMailto decoded = DecodeMailto(link);
    ASSERT_TRUE(decoded.wellFormed) << decoded.problem << " in " << link;
    EXPECT_EQ(decoded.FieldNames(), "cc,subject,body");
    EXPECT_EQ(decoded.Field("cc"), "ada@example.org");
    EXPECT_EQ(decoded.Field("subject"), "New PIN: 1F3E5D7C");
    messagesByVendor.emplace_back(decoded.to, decoded.Field("body"));
  }
  std::sort(messagesByVendor.begin(), messagesByVendor.end());
  const auto body = [](const std::string& name, const std::string& code) {
    return "Please send a new code for " + name + " (" + code + ").\r\nThanks" + ExpectedFooter();
  };
  const decltype(messagesByVendor) expected = {
      {"cafe@vendor.example", body("Caf\xE9 & Co", "C#1?")},
      {"plain@vendor.example", body("Plain", "P-3")},
      {"x@vendor.example", body("x&bcc=someone@example.com", "50%")}};
  EXPECT_EQ(messagesByVendor, expected);
  EXPECT_EQ(StatusLine(),
            "Reregistration Request messages generated for all  3 application vendors");
}

}  // namespace
