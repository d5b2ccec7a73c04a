// Groups: Email All through the real desktop hand-off to a mailto handler registered with xdg-mime;
// the senders against a fake opener on PATH and against a registered handler, case by case (no
// mail program, a failing vendor, a slow handler, one that never exits, address lists); events
// handled while a link is handed off; clicks during a batch (a second Send, Cancel, the close
// box); the progress and busy cursor a batch shows; a message too long to hand over.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <unistd.h>
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "mail_fixture.h"
#include "mailto_decoder.h"

namespace fs = std::filesystem;

namespace {

// Where the mail program comes from: a fake xdg-open and xdg-mime first on PATH, or the real
// xdg-utils with a handler registered through xdg-mime in the private HOME.
enum class Desktop { FakeOpenerOnPath, RegisteredHandler };
void PrintTo(Desktop desktop, std::ostream* out) {
  *out << (desktop == Desktop::FakeOpenerOnPath ? "fake opener on PATH" : "registered handler");
}

class HandOffEndToEndTest : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    std::string pattern = (fs::temp_directory_path() / "tovri-mailto-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home = pattern;
    received = home + "/received.txt";
    fs::create_directories(home + "/.local/share/applications");
    fs::create_directories(home + "/.config");
    Replace("HOME", home);
    Replace("XDG_DATA_HOME", home + "/.local/share");
    Replace("XDG_CONFIG_HOME", home + "/.config");
    // The system's folders of applications and defaults, empty: a mail program installed on
    // the machine is none of this desktop's.
    fs::create_directories(home + "/system/share");
    fs::create_directories(home + "/system/etc");
    Replace("XDG_DATA_DIRS", home + "/system/share");
    Replace("XDG_CONFIG_DIRS", home + "/system/etc");
    Replace("PATH", getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    Replace("BROWSER", "/bin/false");  // xdg-open's last resort, should the handler be missed
    for (const char* desktopHint : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                    "GNOME_DESKTOP_SESSION_ID", "WAYLAND_DISPLAY"}) {
      Replace(desktopHint, nullptr);
    }
    // xdg-open looks up scheme handlers only when it sees a display; any name will do, since
    // the handler is a script.
    Replace("DISPLAY", ":99");
    platform::SetDesktopOpener(nullptr);  // the real hand-off
  }
  void TearDown() override {
    std::ofstream(home + "/release") << "";
    MailTest::TearDown();
    for (const auto& [name, value] : saved)
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }

  void Replace(const std::string& name, const char* value) {
    const char* old = getenv(name.c_str());
    saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    value ? setenv(name.c_str(), value, 1) : unsetenv(name.c_str());
  }
  void Replace(const std::string& name, const std::string& value) { Replace(name, value.c_str()); }

  // Installs the mail program: `behaviour` is shell code run with the link in "$1"; it calls
  // `record "$1"` where the program takes the link, and its exit status is the outcome. Without
  // `registered` no mail program is set up at all.
  void InstallMailProgram(Desktop desktop, bool registered, const std::string& behaviour) {
    const std::string script = "#!/bin/sh\nDIR='" + home +
                               "'\nrecord() { printf '%s\\n' \"$1\" >> '" + received + "'; }\n" +
                               behaviour + "\nexit 0\n";
    if (desktop == Desktop::FakeOpenerOnPath) {
      const std::string bin = home + "/bin";
      fs::create_directories(bin);
      WriteScript(bin + "/xdg-open", script);
      WriteScript(bin + "/xdg-mime",
                  registered ? "#!/bin/sh\necho fake-mail.desktop\n" : "#!/bin/sh\n");
      Replace("PATH", bin + ":" + getenv("PATH"));
      return;
    }
    // An installed entry that names the mailto type is already the desktop's mail program, even
    // before xdg-mime makes it the default; without a mail program there is none.
    if (!registered)
      return;
    const std::string handler = home + "/handler.sh";
    WriteScript(handler, script);
    std::ofstream(home + "/.local/share/applications/tovri-test-mail.desktop")
        << "[Desktop Entry]\nType=Application\nName=TOVRI test mail handler\nExec=" << handler
        << " %u\nMimeType=x-scheme-handler/mailto;\nNoDisplay=true\n";
    ASSERT_EQ(std::system("xdg-mime default tovri-test-mail.desktop x-scheme-handler/mailto"), 0);
  }

  static void WriteScript(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
  }

  std::vector<std::string> Received() const {
    std::vector<std::string> links;
    std::ifstream in(received);
    for (std::string line; std::getline(in, line);)
      links.push_back(line);
    return links;
  }

  // The links the handler received, waiting for `count` of them (a bound against a broken
  // hand-off, not a measure of speed).
  std::vector<std::string> ReceivedLinks(std::size_t count) const {
    std::vector<std::string> links = Received();
    for (int attempt = 0; attempt < 300 && links.size() < count; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      links = Received();
    }
    return links;
  }

  // Whether every child the hand-off started has ended and been reaped, waiting for it; the
  // children are only looked at (WNOWAIT), so that the test reaps none of them itself.
  static bool NoChildLeft() {
    for (int attempt = 0; attempt < 400; ++attempt) {
      siginfo_t info{};
      if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string home, received;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(HandOffEndToEndTest, EmailAllReachesTheRegisteredMailHandler) {
  InstallMailProgram(Desktop::RegisteredHandler, true, "record \"$1\"");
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

// A mail program that stays open until the test releases it (or, at worst, for half a minute).
const std::string kStaysOpen =
    "i=0; while [ ! -e \"$DIR/release\" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done; "
    ": > \"$DIR/closed\"";

struct HandOffCase {
  const char* id;  // the test's name
  const char* name;
  bool registered;
  std::string behaviour;
  int button;
  std::vector<ApplicationRecord> records;
  std::vector<std::string> recipients;  // each received link's recipient as encoded, in order
  std::vector<std::size_t> logged;      // the records (from 0) with a log entry, in order
  std::string summary;                  // empty: none, and the status line stays as it was
  std::vector<std::string> messages;
  bool staysOpen = false;  // a mail program is still running when Send returns
};

const std::vector<HandOffCase>& HandOffCases() {
  static const std::vector<HandOffCase> cases = {
      {"NoMailProgram",
       "no mail program",
       false,
       "record \"$1\"",
       kEmailAllButtonId,
       {{"Alpha", "A", "alpha@v.example", "Yes"}, {"Beta", "B", "beta@v.example", "Yes"}},
       {},
       {},
       "",
       {kNoMailProgram}},
      {"OneVendorFails",
       "the handler fails for one vendor",
       true,
       "record \"$1\"; case \"$1\" in mailto:fail@*) exit 4;; esac",
       kEmailAllButtonId,
       {{"Alpha", "A", "alpha@v.example", "No"},
        {"Beta", "B", "fail@v.example", "No"},
        {"Gamma", "G", "gamma@v.example", "No"}},
       {"alpha@v.example", "fail@v.example", "gamma@v.example"},
       {0, 2},
       "Reregistration Request messages handed over for 2 of 3 application vendors",
       {kUnopened + "\r\nfail@v.example - Beta"}},
      {"SlowHandlerInStoredOrder",
       "a slow handler takes the links in stored order",
       true,
       "case \"$1\" in mailto:first@*) sleep 0.6;; mailto:second@*) sleep 0.3;; esac\n"
       "record \"$1\"",
       kEmailTestButtonId,
       {{"Zulu", "Z", "first@v.example", "No"},
        {"Alpha", "A", "second@v.example", "No"},
        {"Mike", "M", "third@v.example", "No"}},
       {"first@v.example", "second@v.example", "third@v.example"},
       {0, 1, 2},
       "Email Test messages generated for all  3 application vendors",
       {}},
      {"HandlerNeverExits",
       "a handler that never exits is handed off at the bound",
       true,
       "case \"$1\" in mailto:first@*) sleep 0.3; record \"$1\"; " + kStaysOpen +
           ";; *) record \"$1\";; esac",
       kSelectButtonId,
       {{"One", "1", "first@v.example", "Yes"}, {"Two", "2", "second@v.example", "Yes"}},
       {"first@v.example", "second@v.example"},
       {0, 1},
       "Reregistration Request messages generated for  2 Select application vendors",
       {},
       true},
      {"AddressListWithCommas",
       "an address list keeps its commas, a stored line break separates two addresses",
       true,
       "record \"$1\"",
       kEmailAllButtonId,
       {{"List", "L", "a@x.org, b@y.org", "No"}, {"Lines", "B", "one@x.org\r\ntwo@y.org", "No"}},
       {"a@x.org,b@y.org", "one@x.org,two@y.org"},
       {0, 1},
       "Reregistration Request messages generated for all  2 application vendors",
       {}},
  };
  return cases;
}

class HandOffCasesTest : public HandOffEndToEndTest,
                         public ::testing::WithParamInterface<std::tuple<Desktop, std::size_t>> {};

TEST_P(HandOffCasesTest, CountsLogsAndTellsOnlyWhatWasHandedOff) {
  const auto [desktop, index] = GetParam();
  const HandOffCase& row = HandOffCases()[index];
  SCOPED_TRACE(row.name);
  InstallMailProgram(desktop, row.registered, row.behaviour);
  OpenMainWindow();
  SetControlText(mainWindow, kMainStatusLine, "Applications:  2");
  StoreUsers({SampleUser()});
  StoreApplications(row.records);
  std::string resultLine;
  bool stillOpenAfterSend = false;
  WithComposeDialog([&] {
    Press(row.button);
    SetControlText(FindWindowByCaption(kComposeCaption), kBodyId, "Code for applicationname");
    Press(kSendButtonId);
    resultLine = Text(kResultLineId);
    stillOpenAfterSend = row.staysOpen && !fs::exists(home + "/closed");
  });

  const std::vector<std::string> links = ReceivedLinks(row.recipients.size());
  ASSERT_EQ(links.size(), row.recipients.size());
  const std::string subject =
      row.button == kEmailTestButtonId ? "PIN%20Number%202A4B6C8D" : "New%20PIN%3A%201F3E5D7C";
  for (std::size_t i = 0; i < links.size(); ++i) {
    EXPECT_EQ(
        links[i].rfind(
            "mailto:" + row.recipients[i] + "?cc=ada@example.org&subject=" + subject + "&body=", 0),
        0u)
        << links[i];
    EXPECT_TRUE(DecodeMailto(links[i]).wellFormed) << links[i];
  }
  const LogKind kind = row.button == kEmailAllButtonId ? LogKind::EmailAllGenerated
                       : row.button == kSelectButtonId ? LogKind::EmailSelectGenerated
                                                       : LogKind::TestEmailGenerated;
  std::string log;
  for (std::size_t record : row.logged) {
    const ApplicationRecord& logged = row.records[record];
    log += FormatLogEntry(kind, kind == LogKind::TestEmailGenerated
                                    ? std::vector<std::string>{logged.VEMAIL}
                                    : std::vector<std::string>{logged.VEMAIL, logged.APPNAME});
  }
  EXPECT_EQ(ReadFile("TOVRI.dat"), log);
  EXPECT_EQ(resultLine, row.summary);
  EXPECT_EQ(StatusLine(), row.summary.empty() ? "Applications:  2" : row.summary);
  std::vector<std::string> shown;
  for (const ShownMessage& message : messages) {
    shown.push_back(message.text);
    EXPECT_EQ(message.title, kSystemMessageTitle);
    EXPECT_EQ(message.uType, MB_WARNING);
  }
  EXPECT_EQ(shown, row.messages);
  if (row.staysOpen) {
    EXPECT_TRUE(stillOpenAfterSend);
    std::ofstream(home + "/release") << "";
  }
  EXPECT_TRUE(NoChildLeft()) << "a finished opener was left unreaped";
}

std::string CaseName(const ::testing::TestParamInfo<HandOffCasesTest::ParamType>& info) {
  const Desktop desktop = std::get<0>(info.param);
  return std::string(desktop == Desktop::FakeOpenerOnPath ? "FakeOpener_" : "RegisteredHandler_") +
         HandOffCases()[std::get<1>(info.param)].id;
}

INSTANTIATE_TEST_SUITE_P(
    BothDesktops, HandOffCasesTest,
    ::testing::Combine(::testing::Values(Desktop::FakeOpenerOnPath, Desktop::RegisteredHandler),
                       ::testing::Range<std::size_t>(0, HandOffCases().size())),
    CaseName);

// While a link is handed off the program's events are handled, so its windows repaint: a timer
// due at once fires while the first, slow, link is still with the mail program.
TEST_F(HandOffEndToEndTest, EventsAreHandledWhileALinkIsHandedOff) {
  InstallMailProgram(Desktop::FakeOpenerOnPath, true, "record \"$1\"; sleep 0.5");
  OpenMainWindow();
  StoreUsers({SampleUser()});
  StoreApplications(
      {{"Alpha", "A", "alpha@v.example", "No"}, {"Beta", "B", "beta@v.example", "No"}});
  std::optional<std::size_t> linksWhenTimerFired;
  WithComposeDialog([&] {
    Press(kEmailTestButtonId);
    QTimer::singleShot(0, [&] { linksWhenTimerFired = Received().size(); });
    Press(kSendButtonId);
  });
  ASSERT_TRUE(linksWhenTimerFired.has_value());
  EXPECT_LT(*linksWhenTimerFired, 2u) << "no event was handled until the batch was over";
  EXPECT_EQ(Received().size(), 2u);
}

// Five vendors, each held a while by the mail program.
std::vector<ApplicationRecord> Vendors(int count) {
  std::vector<ApplicationRecord> records;
  for (int i = 1; i <= count; ++i) {
    const std::string number = std::to_string(i);
    records.push_back({"App" + number, "C" + number, "v" + number + "@v.example", "Yes"});
  }
  return records;
}

std::string LogOf(const std::vector<ApplicationRecord>& records, std::size_t count) {
  std::string log;
  for (std::size_t i = 0; i < count; ++i)
    log += FormatLogEntry(LogKind::EmailAllGenerated, {records[i].VEMAIL, records[i].APPNAME});
  return log;
}

// A second Send, and a mode button, clicked while the first batch is still with the mail
// program: neither starts anything, then or afterwards.
TEST_F(HandOffEndToEndTest, ClicksDuringABatchSendNothingAgain) {
  InstallMailProgram(Desktop::RegisteredHandler, true, "record \"$1\"; sleep 0.3");
  OpenMainWindow();
  StoreUsers({SampleUser()});
  const std::vector<ApplicationRecord> records = Vendors(5);
  StoreApplications(records);
  bool clicked = false;
  std::string modeAfter, subjectAfter;
  WithComposeDialog([&] {
    Press(kEmailAllButtonId);
    QTimer::singleShot(500, [&] {
      ClickAsUser(kSendButtonId);
      ClickAsUser(kEmailTestButtonId);
      clicked = true;
    });
    Press(kSendButtonId);
    QApplication::processEvents();  // where held-back clicks would be replayed
    modeAfter = Text(kMailModeId);
    subjectAfter = Text(kSubjectId);
  });
  EXPECT_TRUE(clicked) << "the clicks were not made while the batch ran";
  std::vector<std::string> recipients;
  for (const std::string& link : ReceivedLinks(5))
    recipients.push_back(DecodeMailto(link).to);
  EXPECT_EQ(recipients, (std::vector<std::string>{"v1@v.example", "v2@v.example", "v3@v.example",
                                                  "v4@v.example", "v5@v.example"}));
  EXPECT_EQ(ReadFile("TOVRI.dat"), LogOf(records, 5));
  EXPECT_EQ(modeAfter, "3");
  EXPECT_EQ(subjectAfter, "New PIN: 1F3E5D7C");
  EXPECT_EQ(StatusLine(),
            "Reregistration Request messages generated for all  5 application vendors");
}

// What the dialog shows while a slow batch runs, looked at every 50 ms: the old summary gone,
// "Handing over k of n" in the result line, and the busy cursor; afterwards the summary alone.
TEST_F(HandOffEndToEndTest, TheDialogShowsTheProgressAndTheBusyCursor) {
  InstallMailProgram(Desktop::FakeOpenerOnPath, true, "sleep 0.3; record \"$1\"");
  OpenMainWindow();
  StoreUsers({SampleUser()});
  StoreApplications(Vendors(3));
  std::vector<std::string> resultLines;
  std::vector<bool> busy;
  std::string resultAfter;
  bool busyAfter = true;
  WithComposeDialog([&] {
    Press(kEmailAllButtonId);
    SetControlText(FindWindowByCaption(kComposeCaption), kResultLineId, "the last batch's summary");
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
      resultLines.push_back(Text(kResultLineId));
      busy.push_back(BusyCursorShows());
    });
    sampler.start(50);
    Press(kSendButtonId);
    sampler.stop();
    resultAfter = Text(kResultLineId);
    busyAfter = BusyCursorShows();
  });
  ASSERT_FALSE(resultLines.empty());
  std::set<std::string> seen(resultLines.begin(), resultLines.end());
  for (const std::string& line : seen) {
    EXPECT_TRUE(line == "Handing over 1 of 3 \x85" || line == "Handing over 2 of 3 \x85" ||
                line == "Handing over 3 of 3 \x85")
        << "the result line read \"" << line << "\" during the batch";
  }
  EXPECT_TRUE(seen.contains("Handing over 2 of 3 \x85"));
  EXPECT_EQ(std::count(busy.begin(), busy.end(), false), 0) << "no busy cursor at some moment";
  EXPECT_EQ(resultAfter,
            "Reregistration Request messages generated for all  3 application vendors");
  EXPECT_FALSE(busyAfter);
  EXPECT_EQ(StatusLine(), resultAfter);
}

// Cancel or the close box, clicked while the second of six links is with the mail program,
// stop the batch once that link is handed off; the dialog stays open with a true summary.
enum class StopBy { Cancel, CloseBox };
class StopABatchTest : public HandOffEndToEndTest, public ::testing::WithParamInterface<StopBy> {};

TEST_P(StopABatchTest, StopsAfterTheLinkBeingHandedOver) {
  InstallMailProgram(Desktop::RegisteredHandler, true,
                     "record \"$1\"; case \"$1\" in mailto:v2@*) : > \"$DIR/second\"; sleep 0.5;; "
                     "esac");
  OpenMainWindow();
  StoreUsers({SampleUser()});
  const std::vector<ApplicationRecord> records = Vendors(6);
  StoreApplications(records);
  bool stopped = false, openAfter = false;
  std::string resultAfter;
  WithComposeDialog([&] {
    Press(kEmailAllButtonId);
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      if (stopped || !fs::exists(home + "/second"))
        return;
      stopped = true;
      GetParam() == StopBy::Cancel ? ClickAsUser(kCancelButtonId) : CloseBoxAsUser();
    });
    watcher.start(20);
    Press(kSendButtonId);
    watcher.stop();
    QApplication::processEvents();
    openAfter = ComposeDialogIsOpen();
    resultAfter = Text(kResultLineId);
  });
  EXPECT_TRUE(stopped) << "the second link never reached the mail program";
  EXPECT_TRUE(openAfter) << "stopping the batch closed the dialog";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a late third link would show
  EXPECT_EQ(Received().size(), 2u);
  EXPECT_EQ(ReadFile("TOVRI.dat"), LogOf(records, 2));
  const std::string summary =
      "Reregistration Request messages stopped: handed over for 2 of 6 application vendors";
  EXPECT_EQ(resultAfter, summary);
  EXPECT_EQ(StatusLine(), summary);
  EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(CancelAndCloseBox, StopABatchTest,
                         ::testing::Values(StopBy::Cancel, StopBy::CloseBox),
                         [](const ::testing::TestParamInfo<StopBy>& info) {
                           return info.param == StopBy::Cancel ? "Cancel" : "CloseBox";
                         });

// A body of 30,000 accented letters makes every link longer than the operating system lets one
// argument of a program be: the mail program is never started, and the message says why.
TEST_F(HandOffEndToEndTest, AMessageTooLongToHandOverIsNamedAsSuch) {
  if (::sysconf(_SC_PAGESIZE) != 4096)
    GTEST_SKIP() << "the limit below is that of 4 KiB pages";
  InstallMailProgram(Desktop::RegisteredHandler, true, "record \"$1\"");
  OpenMainWindow();
  StoreUsers({SampleUser()});
  StoreApplications({{"Alpha", "A", "alpha@v.example", "No"}, {"Beta", "B", "", "No"}});
  const std::string body(30000, '\xE9');
  WithComposeDialog([&] {
    Press(kEmailAllButtonId);
    SetControlText(FindWindowByCaption(kComposeCaption), kBodyId, body);
    Press(kSendButtonId);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Received().empty());
  EXPECT_EQ(ReadFile("TOVRI.dat"), "");
  const auto bytes = [&](const std::string& vendor) {
    const std::string vendorBody = body + ExpectedFooter();
    return std::to_string(
        MailtoLink(vendor, "ada@example.org", "New PIN: 1F3E5D7C", vendorBody).size());
  };
  ASSERT_GT(std::stoul(bytes("alpha@v.example")), 180000u);
  const std::vector<std::string> expected = {
      "These vendors' messages were not handed to the mail program; they are not counted or "
      "logged:\r\nalpha@v.example - Alpha: the message is too long to hand to a mail program: " +
      bytes("alpha@v.example") +
      " bytes, at most 131071\r\n(no address) - Beta: the message is too long to hand to a mail "
      "program: " +
      bytes("") + " bytes, at most 131071"};
  std::vector<std::string> shown;
  for (const ShownMessage& message : messages)
    shown.push_back(message.text);
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(StatusLine(),
            "Reregistration Request messages handed over for 0 of 2 application vendors");
}

}  // namespace
