// Groups: links per sender and case; log order at the hand-off; what the desktop's answers do
// to counts, log, summary, status line and messages; failures; Send twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mail_fixture.h"
#include "mailto_decoder.h"

namespace {

const std::string kEmptyBody =
    "There is no vendor message to send -\r\nplease type a message before sending";

// What the user leaves in the dialog before pressing Send; unset fields keep the preparation's.
struct Edits {
  // An empty string is an edit as well: a body of "" clears the box, whereas an unset body leaves
  // the text that the mode button put there.
  std::optional<std::string> subject = std::nullopt, address = std::nullopt, body = std::nullopt;
};

// One handed-over link, decoded into the four pieces that the cases compare.
struct Message {
  std::string to, cc, subject, body;
};

// Runs the senders through the real compose dialog and reads their effects back. The cases store
// applications and call Run; the desktop double records each link in handOffs, Sent decodes them,
// and MessageTexts, StatusLine and the log file give the rest. The user record is stored for every
// case, with 2A4B6C8D as present and 1F3E5D7C as new PIN.
class SendersTest : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    OpenMainWindow();
    StoreUsers({SampleUser()});
  }

  // Presses the mode button, applies the edits, presses Send `sends` times; returns the result
  // line as it stood afterwards.
  std::string Run(int modeButton, const Edits& edits = {}, int sends = 1) {
    std::string resultLine;
    WithComposeDialog([&] {
      Press(modeButton);
      WindowHandle dialog = FindWindowByCaption(kComposeCaption);
      // The edits come after the mode button, because the preparation fills these boxes and would
      // overwrite them.
      if (edits.subject)
        SetControlText(dialog, kSubjectId, *edits.subject);
      if (edits.address)
        SetControlText(dialog, kYourAddressId, *edits.address);
      if (edits.body)
        SetControlText(dialog, kBodyId, *edits.body);
      for (int i = 0; i < sends; ++i)
        Press(kSendButtonId);
      // Read while the dialog is still open, since it is closed once the steps return.
      resultLine = Text(kResultLineId);
    });
    return resultLine;
  }

  // Uses expectations that do not stop the run, since the stopping kind needs a function without a
  // return value. Each link is also checked for its form and its three fields here, so the callers
  // need to compare only the contents.
  std::vector<Message> Sent() const {
    std::vector<Message> sent;
    for (const HandOff& handOff : handOffs) {
      const DecodedMailto decoded = DecodeMailto(handOff.link);
      EXPECT_TRUE(decoded.wellFormed) << decoded.problem << " in " << handOff.link;
      EXPECT_EQ(decoded.FieldNames(), "cc,subject,body") << handOff.link;
      sent.push_back(
          {decoded.to, decoded.Field("cc"), decoded.Field("subject"), decoded.Field("body")});
    }
    return sent;
  }

  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const ShownMessage& message : messages)
      texts.push_back(message.text);
    return texts;
  }
};

void ExpectMessages(const std::vector<Message>& sent, const std::vector<Message>& expected) {
  // The loop indexes both lists by one counter, so unequal sizes must stop here. This leaves only
  // the helper; the calling test goes on.
  ASSERT_EQ(sent.size(), expected.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i + 1));
    EXPECT_EQ(sent[i].to, expected[i].to);
    EXPECT_EQ(sent[i].cc, expected[i].cc);
    EXPECT_EQ(sent[i].subject, expected[i].subject);
    EXPECT_EQ(sent[i].body, expected[i].body);
  }
}

// The names and codes hold characters with a meaning in links, among them a code with "&bcc=" that
// must stay plain body text. The order is not alphabetical, so a sorted batch would show, and no
// record is marked "Yes".
const std::vector<ApplicationRecord> kThreeNo = {
    {"Zulu & Sons", "Z-9?#", "zulu@vendor.example", "No"},
    {"Alpha", "100% off", "alpha@vendor.example", "No"},
    {"Mike", "M=1&bcc=eve@example.net", "mike@vendor.example", "No"},
};
// One placeholder occurs twice, so replacing just the first would be noticed.
const std::string kBodyWithPlaceholders =
    "For applicationname (applicationname):\r\ncode regcode & more? #tag 50%";

// All three records say "No" and still get a message, as this mode does not look at the mark. Each
// body is made from the user's text anew: name and code are put in literally, "100% off" and
// "Z-9?#" included, and the footer follows.
TEST_F(SendersTest, EmailAllAsksEveryVendorInRecordOrder) {
  StoreApplications(kThreeNo);
  const std::string result = Run(kEmailAllButtonId, {.body = kBodyWithPlaceholders});
  const std::string footer = ExpectedFooter();
  const std::string subject = "New PIN: 1F3E5D7C";
  ExpectMessages(Sent(),
                 {{"zulu@vendor.example", "ada@example.org", subject,
                   "For Zulu & Sons (Zulu & Sons):\r\ncode Z-9?# & more? #tag 50%" + footer},
                  {"alpha@vendor.example", "ada@example.org", subject,
                   "For Alpha (Alpha):\r\ncode 100% off & more? #tag 50%" + footer},
                  {"mike@vendor.example", "ada@example.org", subject,
                   "For Mike (Mike):\r\ncode M=1&bcc=eve@example.net & more? #tag 50%" + footer}});
  // When every link went out, two blanks stand before the count; the wording for a batch with
  // refusals, such as "3 of 4", has one.
  const std::string summary =
      "Reregistration Request messages generated for all  3 application vendors";
  EXPECT_EQ(StatusLine(), summary);
  EXPECT_EQ(result, summary);
  EXPECT_TRUE(messages.empty());
}

// The mark is compared exactly, so "yes" and "YES" count as little as "No": five records give two
// links, and the summary counts those two.
TEST_F(SendersTest, EmailSelectAsksOnlyTheExactYesRecords) {
  StoreApplications({{"One", "1", "one@v.example", "No"},
                     {"Two", "2", "two@v.example", "Yes"},
                     {"Three", "3", "three@v.example", "yes"},
                     {"Four", "4", "four@v.example", "Yes"},
                     {"Five", "5", "five@v.example", "YES"}});
  const std::string result = Run(kSelectButtonId, {.body = "Code regcode of applicationname"});
  const std::string subject = "New PIN: 1F3E5D7C";
  ExpectMessages(
      Sent(),
      {{"two@v.example", "ada@example.org", subject, "Code 2 of Two" + ExpectedFooter()},
       {"four@v.example", "ada@example.org", subject, "Code 4 of Four" + ExpectedFooter()}});
  const std::string summary =
      "Reregistration Request messages generated for  2 Select application vendors";
  EXPECT_EQ(StatusLine(), summary);
  EXPECT_EQ(result, summary);
}

// With no record to send to, the empty body raises no message, because it is looked at only when
// there is something to send. The summary with the count 0 is written all the same.
TEST_F(SendersTest, EmailSelectWithoutYesGeneratesNothingAndNeverTestsTheBody) {
  StoreApplications(kThreeNo);
  const std::string result = Run(kSelectButtonId, {.body = ""});
  EXPECT_TRUE(handOffs.empty());
  EXPECT_EQ(ReadFile("TOVRI.dat"), "");
  EXPECT_TRUE(messages.empty());
  const std::string summary =
      "Reregistration Request messages generated for  0 Select application vendors";
  EXPECT_EQ(StatusLine(), summary);
  EXPECT_EQ(result, summary);
}

// The test message ignores the Subject box and builds its subject from the present PIN. The
// placeholders go out as literal words, so the three messages differ in nothing but the recipient.
TEST_F(SendersTest, EmailTestSendsOneLiteralTestMessageToEveryVendor) {
  StoreApplications(kThreeNo);
  const std::string result =
      Run(kEmailTestButtonId, {.subject = "never sent", .body = kBodyWithPlaceholders});
  const Message test = {"", "ada@example.org", "PIN Number 2A4B6C8D",
                        kBodyWithPlaceholders + ExpectedFooter()};
  std::vector<Message> expected(3, test);
  expected[0].to = "zulu@vendor.example";
  expected[1].to = "alpha@vendor.example";
  expected[2].to = "mike@vendor.example";
  ExpectMessages(Sent(), expected);
  const std::string summary = "Email Test messages generated for all  3 application vendors";
  EXPECT_EQ(StatusLine(), summary);
  EXPECT_EQ(result, summary);
}

// The copy comes from the stored user record and not from the Your Address box, so neither another
// address nor an empty one changes a link. An empty box brings one warning for the whole batch of
// two vendors and does not stop it. A Subject of blanks is not empty, so it passes without warning
// and is sent as it stands.
TEST_F(SendersTest, PiecesTakeTheirValuesAsTheCasesSay) {
  StoreApplications(
      {{"x&bcc=someone@example.com", "k", "", "Yes"}, {"Second", "s", "second@v.example", "Yes"}});
  struct Row {
    const char* name;
    int button;
    Edits edits;
    std::string subject;  // in every link
    std::vector<std::string> warnings;
  } rows[] = {
      {"empty subject warns and stays empty",
       kEmailAllButtonId,
       {.subject = ""},
       "",
       {"There is no information in the \"Subject\" box"}},
      {"blank subject passes", kSelectButtonId, {.subject = "   "}, "   ", {}},
      {"Your Address changes no link",
       kEmailAllButtonId,
       {.address = "other@example.com"},
       "New PIN: 1F3E5D7C",
       {}},
      {"empty Your Address warns, batch goes on",
       kSelectButtonId,
       {.address = ""},
       "New PIN: 1F3E5D7C",
       {"There is no address in the \"Your Address\" box"}},
      {"test mode tests the subject only for emptiness",
       kEmailTestButtonId,
       {.subject = ""},
       "PIN Number 2A4B6C8D",
       {"There is no information in the \"Subject\" box"}},
  };
  // The reference is not const because the loop puts the same body into each row's edits.
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The fixture's lists grow over the whole test, so each row empties them to see its own links
    // and messages.
    handOffs.clear();
    messages.clear();
    row.edits.body = "Hello applicationname";
    Run(row.button, row.edits);
    EXPECT_EQ(MessageTexts(), row.warnings);
    const std::vector<Message> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    // The first vendor has no address, which must give a link with nothing between the scheme and
    // "?", not a vendor left out. Searching backwards from position 0 tests for a prefix.
    EXPECT_EQ(handOffs[0].link.rfind("mailto:?cc=", 0), 0u) << "empty VEMAIL";
    EXPECT_EQ(sent[0].to, "");
    EXPECT_EQ(sent[1].to, "second@v.example");
    // Test messages keep "applicationname" as a word; the other modes put in the vendor's name,
    // here one that looks like a further header field.
    const bool test = row.button == kEmailTestButtonId;
    EXPECT_EQ(sent[0].body, (test ? "Hello applicationname" : "Hello x&bcc=someone@example.com") +
                                ExpectedFooter());
    EXPECT_EQ(sent[1].body, (test ? "Hello applicationname" : "Hello Second") + ExpectedFooter());
    for (const Message& message : sent) {
      EXPECT_EQ(message.cc, "ada@example.org");
      EXPECT_EQ(message.subject, row.subject);
    }
    if (row.subject.empty()) {
      // The decoder returns empty text for a missing field too, so the raw link is searched to
      // show that the empty subject is really there.
      EXPECT_NE(handOffs[0].link.find("&subject=&body="), std::string::npos);
    }
  }
}

// Every mode appends an entry once its link was handed off: Email All as it always did, Select and
// Test after rather than before the hand-off, so that a refused link leaves no entry.
TEST_F(SendersTest, LogEntriesFollowTheHandOffInEveryMode) {
  StoreApplications(
      {{"Alpha", "A", "alpha@v.example", "Yes"}, {"Beta", "B", "beta@v.example", "Yes"}});
  struct Row {
    const char* name;
    int button;
    LogKind kind;
  } rows[] = {
      {"Email All", kEmailAllButtonId, LogKind::EmailAllGenerated},
      {"Select", kSelectButtonId, LogKind::EmailSelectGenerated},
      {"Email Test", kEmailTestButtonId, LogKind::TestEmailGenerated},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The log is appended to, so it is removed to let each row start from nothing.
    std::remove(PathOf("TOVRI.dat").c_str());
    handOffs.clear();
    Run(row.button, {.body = "b"});
    const bool test = row.kind == LogKind::TestEmailGenerated;
    // Select and Email All log the address and the application's name, a test message just the
    // address.
    const std::vector<std::string> entries = {
        FormatLogEntry(row.kind, test ? std::vector<std::string>{"alpha@v.example"}
                                      : std::vector<std::string>{"alpha@v.example", "Alpha"}),
        FormatLogEntry(row.kind, test ? std::vector<std::string>{"beta@v.example"}
                                      : std::vector<std::string>{"beta@v.example", "Beta"})};
    EXPECT_EQ(ReadFile("TOVRI.dat"), entries[0] + entries[1]);
    ASSERT_EQ(handOffs.size(), 2u);
    // The log as it stood at each hand-off gives the order away: nothing before the first link and
    // one entry before the second, so each entry is written between its own link and the next.
    EXPECT_EQ(handOffs[0].logBefore, "");
    EXPECT_EQ(handOffs[1].logBefore, entries[0]);
  }
  // The entries above were built with FormatLogEntry itself and would follow a change in its
  // wording unnoticed. This one is spelled out, with the time of the fixture's fixed clock padded
  // to two digits.
  EXPECT_EQ(FormatLogEntry(LogKind::EmailAllGenerated, {"alpha@v.example", "Alpha"}),
            "\"\r\nEmail All Reregistration request generated 12-22-2026   06:05:09\r\n"
            "Email to alpha@v.example   Application Name = Alpha\"\r\n");
}

// What the desktop answers decides what is counted, logged and told; the status line shows the
// progress before each link and the summary at the end.
TEST_F(SendersTest, OnlyLinksHandedOffAreCountedLoggedAndSummarised) {
  StoreApplications({{"Alpha", "A", "alpha@v.example", "Yes"},
                     {"Beta", "B", "beta@v.example", "No"},
                     {"Gamma", "G", "gamma@v.example", "Yes"},
                     {"Delta", "D", "", "Yes"}});
  const std::string all = "Reregistration Request messages generated for all ";
  // A refused link stays in the recipients, since it was offered to the desktop, but is missing
  // from the logged vendors. Without a mail program both lists are empty because nothing is
  // offered at all.
  struct Row {
    const char* name;
    int button;
    bool handlerExists;
    std::set<std::size_t> refused;
    std::vector<std::string> recipients;  // of the links handed to the desktop, in order
    std::vector<std::string> logged;      // the vendors with an entry, in order
    std::string summary;                  // empty: the status line stays as it was
    std::vector<std::string> messages;
  } rows[] = {
      {"no mail program: Email All", kEmailAllButtonId, false, {}, {}, {}, "", {kNoMailProgram}},
      {"no mail program: Select", kSelectButtonId, false, {}, {}, {}, "", {kNoMailProgram}},
      {"no mail program: Email Test", kEmailTestButtonId, false, {}, {}, {}, "", {kNoMailProgram}},
      {"every link opens: Email All",
       kEmailAllButtonId,
       true,
       {},
       {"alpha@v.example", "beta@v.example", "gamma@v.example", ""},
       {"Alpha", "Beta", "Gamma", "Delta"},
       all + " 4 application vendors",
       {}},
      {"the second link fails: Email All",
       kEmailAllButtonId,
       true,
       {2},
       {"alpha@v.example", "beta@v.example", "gamma@v.example", ""},
       {"Alpha", "Gamma", "Delta"},
       "Reregistration Request messages handed over for 3 of 4 application vendors",
       {kUnopened + "\r\nbeta@v.example - Beta"}},
      {"the first and last fail: Select",
       kSelectButtonId,
       true,
       {1, 3},
       {"alpha@v.example", "gamma@v.example", ""},
       {"Gamma"},
       "Reregistration Request messages handed over for 1 of 3 Select application vendors",
       {kUnopened + "\r\nalpha@v.example - Alpha\r\n(no address) - Delta"}},
      {"every link fails: Email Test",
       kEmailTestButtonId,
       true,
       {1, 2, 3, 4},
       {"alpha@v.example", "beta@v.example", "gamma@v.example", ""},
       {},
       "Email Test messages handed over for 0 of 4 application vendors",
       {kUnopened + "\r\nalpha@v.example - Alpha\r\nbeta@v.example - Beta\r\n"
                    "gamma@v.example - Gamma\r\n(no address) - Delta"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::remove(PathOf("TOVRI.dat").c_str());
    handOffs.clear();
    messages.clear();
    // A new double starts its counters over, so the look-ups and queries checked at the end belong
    // to this row alone.
    desktop = platform::DesktopOpenerDouble{};
    desktop.handlerExists = row.handlerExists;
    // The link is recorded before the answer is given, so the size of the list is already this
    // link's number counted from 1: with {2} refused, the second call finds size 2 and returns
    // false. The log and the status line are captured at the same moment.
    desktop.answer = [&](const std::string& link) {
      handOffs.push_back({link, ReadFile("TOVRI.dat"), StatusLine()});
      return !row.refused.contains(handOffs.size());
    };
    // A known text in the status line lets a row without a summary show that the line was left
    // alone and not emptied.
    SetControlText(mainWindow, kMainStatusLine, "Applications:  4");
    const std::string result = Run(row.button, {.body = "b"});

    std::vector<std::string> recipients, progress, expectedProgress;
    for (const HandOff& handOff : handOffs) {
      recipients.push_back(DecodeMailto(handOff.link).to);
      progress.push_back(handOff.statusLine);
    }
    // The total is the number of links in the batch, not of records: Select has three "Yes"
    // records out of four and shows "Handing over 1 of 3". A refused link keeps its number, and
    // byte 0x85 is the ellipsis in Windows-1252.
    for (std::size_t i = 1; i <= row.recipients.size(); ++i) {
      expectedProgress.push_back("Handing over " + std::to_string(i) + " of " +
                                 std::to_string(row.recipients.size()) + " \x85");
    }
    EXPECT_EQ(recipients, row.recipients);
    EXPECT_EQ(progress, expectedProgress);
    // Just the name and address are filled in, as this table serves only to find the address for
    // an expected log entry.
    const std::vector<ApplicationRecord> records = {{"Alpha", "", "alpha@v.example", ""},
                                                    {"Beta", "", "beta@v.example", ""},
                                                    {"Gamma", "", "gamma@v.example", ""},
                                                    {"Delta", "", "", ""}};
    std::string log;
    for (const std::string& name : row.logged) {
      // The result is used without a test for the end of the list, so each name in a row's logged
      // vendors has to occur in the table above.
      const auto record =
          std::find_if(records.begin(), records.end(),
                       [&](const ApplicationRecord& r) { return r.APPNAME == name; });
      const LogKind kind = row.button == kEmailAllButtonId ? LogKind::EmailAllGenerated
                           : row.button == kSelectButtonId ? LogKind::EmailSelectGenerated
                                                           : LogKind::TestEmailGenerated;
      log += FormatLogEntry(kind, kind == LogKind::TestEmailGenerated
                                      ? std::vector<std::string>{record->VEMAIL}
                                      : std::vector<std::string>{record->VEMAIL, name});
    }
    EXPECT_EQ(ReadFile("TOVRI.dat"), log);
    EXPECT_EQ(StatusLine(), row.summary.empty() ? "Applications:  4" : row.summary);
    // The dialog's result line holds the same summary as the status line; without a summary it is
    // empty, as the preparation left it, even though the status line keeps its older text.
    EXPECT_EQ(result, row.summary);
    EXPECT_EQ(MessageTexts(), row.messages);
    // The refusals and the missing mail program are both told as warnings under the system title.
    for (const ShownMessage& message : messages) {
      EXPECT_EQ(message.title, kSystemMessageTitle);
      EXPECT_EQ(message.uType, MB_WARNING);
    }
    // Both counts are 1 whether the batch had no link, three or four, so neither question is
    // repeated for each vendor.
    EXPECT_EQ(desktop.lookUps, 1) << "the opener is looked up once per Send";
    EXPECT_EQ(desktop.queries, 1) << "the desktop is asked for a mail program once per Send";
  }
}

// No mail program exists here, so a batch that asked for one would show that message. Select finds
// no "Yes" record and ends with its summary of 0; the other two stop at the empty body and leave
// the status line as it was. The query counter is not reset between the rows, as it has to stay 0
// throughout.
TEST_F(SendersTest, ABatchWithoutLinksNeverAsksForAMailProgram) {
  StoreApplications({{"Alpha", "A", "alpha@v.example", "No"}});
  desktop.handlerExists = false;
  struct Row {
    const char* name;
    int button;
    Edits edits;
    std::vector<std::string> messages;
    std::string statusLine;
  } rows[] = {
      {"Select without Yes records",
       kSelectButtonId,
       {.body = "b"},
       {},
       "Reregistration Request messages generated for  0 Select application vendors"},
      {"an empty body is told first", kEmailAllButtonId, {.body = ""}, {kEmptyBody}, "before"},
      {"an empty body in test mode", kEmailTestButtonId, {.body = ""}, {kEmptyBody}, "before"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    messages.clear();
    SetControlText(mainWindow, kMainStatusLine, "before");
    Run(row.button, row.edits);
    EXPECT_EQ(MessageTexts(), row.messages);
    EXPECT_EQ(StatusLine(), row.statusLine);
    EXPECT_EQ(desktop.queries, 0);
  }
}

// Of 23 refused links the first 20 are listed by address and name, and the remaining 23 - 20 = 3
// appear as a number, which keeps the message box to a bounded length. The log stays empty because
// nothing was handed over.
TEST_F(SendersTest, ALongListOfUnopenedLinksIsCut) {
  std::vector<ApplicationRecord> records;
  std::string expected = kUnopened;
  for (int i = 1; i <= 23; ++i) {
    const std::string name = "App" + std::to_string(i);
    records.push_back({name, "c", "v" + std::to_string(i) + "@v.example", "No"});
    if (i <= 20)
      expected += "\r\nv" + std::to_string(i) + "@v.example - " + name;
  }
  StoreApplications(records);
  // Replaces the fixture's recording answer, so this test has no hand-offs to look at.
  desktop.answer = [](const std::string&) { return false; };
  Run(kEmailAllButtonId, {.body = "b"});
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{expected + "\r\nand 3 more"});
  EXPECT_EQ(ReadFile("TOVRI.dat"), "");
}

// The Subject and body are taken when Send is pressed: what is typed while the links go out
// reaches none of them.
TEST_F(SendersTest, TextsChangedDuringTheBatchChangeNoneOfItsMessages) {
  StoreApplications(
      {{"Alpha", "A", "alpha@v.example", "No"}, {"Beta", "B", "beta@v.example", "No"}});
  // Runs within the first hand-off, before the second message is built. If the boxes were read
  // again, the second link would carry "changed", or the emptied body would stop the batch with a
  // message, which is why no message is expected below.
  duringHandOff = [](std::size_t) {
    SetControlText(FindWindowByCaption(kComposeCaption), kBodyId, "");
    SetControlText(FindWindowByCaption(kComposeCaption), kSubjectId, "changed");
  };
  Run(kEmailAllButtonId, {.subject = "s", .body = "b"});
  ASSERT_EQ(handOffs.size(), 2u);
  for (const HandOff& handOff : handOffs) {
    EXPECT_EQ(DecodeMailto(handOff.link).Field("subject"), "s");
    EXPECT_EQ(DecodeMailto(handOff.link).Field("body"), "b" + ExpectedFooter());
  }
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
  EXPECT_EQ(StatusLine(),
            "Reregistration Request messages generated for all  2 application vendors");
}

// One record is marked "Yes" so that Select has something to send and reaches the test of the
// body; with none it would finish with a summary of 0.
TEST_F(SendersTest, EmptyBodyStopsTheBatchWithoutSummary) {
  StoreApplications(
      {{"Alpha", "A", "alpha@v.example", "No"}, {"Beta", "B", "beta@v.example", "Yes"}});
  for (int button : {kEmailAllButtonId, kSelectButtonId, kEmailTestButtonId}) {
    SCOPED_TRACE(button);
    messages.clear();
    const std::string result = Run(button, {.body = ""});
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{kEmptyBody});
    EXPECT_EQ(messages[0].uType, MB_WARNING);
    EXPECT_EQ(result, "");
    // The status line is still empty from the opening of the main window, and no round of the loop
    // writes to it.
    EXPECT_EQ(StatusLine(), "");
  }
  EXPECT_TRUE(handOffs.empty());
  EXPECT_EQ(ReadFile("TOVRI.dat"), "");
}

// The senders are called directly inside the open dialog, because with an empty table the mode
// buttons already refuse with a message of their own. The texts differ in more than the function
// name: the one for Email All has two blanks before the equals sign.
TEST_F(SendersTest, NoRecordsGivesEachModesRecordNumberMessage) {
  struct Row {
    void (*sender)();
    std::string text;
  } rows[] = {
      {EmailAllVendorsSend, "Record Number  = \"0\" Error in EmailAllVendorsSend Function"},
      {EmailSelectVendorsSend, "Record Number = \"0\" Error in EmailSelectVendorsSend Function"},
      {EmailVendorsTestSend, "Record Number = \"0\" Error in EmailVendorsTestSend Function"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    messages.clear();
    WithComposeDialog([&] { row.sender(); });
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{row.text});
  }
  EXPECT_TRUE(handOffs.empty());
}

// Each row runs two batches of one vendor: first without the main window, then with it but with
// the compose dialog closed during the hand-off. The window missing in each is named by its own
// error, 1005 for the main window and 1010 for the dialog.
TEST_F(SendersTest, MissingWindowsAfterTheBatchAreReportedInTheirPlace) {
  StoreApplications({{"Alpha", "A", "alpha@v.example", "Yes"}});
  struct Row {
    int button;
    std::vector<std::string> mainMissing;
    std::string dialogMissing;
  } rows[] = {
      {kEmailAllButtonId,
       {"wHandle Error 1005 in EmailAllVendorsSend Function"},
       "wHandle Error 1010 in EmailAllVendorsSend Function"},
      {kSelectButtonId,
       {"wHandle esvt error 1005 is  0", "wHandle Error 1005 in EmailSelectVendorsSend Function"},
       "wHandle Error 1010 in EmailSelectVendorsSend Function"},
      {kEmailTestButtonId,
       {"wHandle Error 1005 in EmailVendorsTestSend Function"},
       "wHandle Error 1010 in EmailVendorsTestSend Function"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.button);
    // No main window: the dialog opens without owner, and no summary is written anywhere.
    CloseMainWindow();
    // The two halves and the rows share these lists, so they are emptied before each batch that is
    // measured.
    handOffs.clear();
    messages.clear();
    const std::string result = Run(row.button, {.body = "b"});
    EXPECT_EQ(handOffs.size(), 1u);
    // The first message comes from opening the dialog without an owner, before any sender runs;
    // the sender's own errors follow it. The link still goes out, but the dialog's result line
    // stays empty too.
    std::vector<std::string> expected = {"wHandle Error in Compose Email Dialog Function"};
    expected.insert(expected.end(), row.mainMissing.begin(), row.mainMissing.end());
    EXPECT_EQ(MessageTexts(), expected);
    EXPECT_EQ(result, "");
    // Only Select reports the missing main window twice. Index 0 is the message from opening the
    // dialog, so its two are at 1 and 2, and just the second of them is a warning.
    if (row.mainMissing.size() == 2) {
      EXPECT_EQ(messages[1].title, kDefaultMessageTitle);  // shown for the empty title
      EXPECT_EQ(messages[1].uType, MB_PLAIN);
      EXPECT_EQ(messages[2].uType, MB_WARNING);
    }
    // The compose dialog vanishes during the batch: the status line is written all the same.
    OpenMainWindow();
    messages.clear();
    // The hook closes the dialog in the middle of the batch. The expected list then has the one
    // error for the dialog, while the status line has received its summary.
    duringHandOff = [](std::size_t) { CloseDialog(FindWindowByCaption(kComposeCaption), 0); };
    Run(row.button, {.body = "b"});
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{row.dialogMissing});
    EXPECT_FALSE(StatusLine().empty());
    // Left in place, the hook would close the dialog in the first half of the next row as well.
    duringHandOff = nullptr;
  }
}

// The body is a placeholder, so equal links in both batches show that sending fills in a copy: had
// the first batch written a vendor's name or the footer back into the box, the third link would
// differ from the first. Two vendors and two presses give four links and the same pair of log
// entries twice.
TEST_F(SendersTest, SendTwiceGeneratesAndLogsTheWholeBatchTwice) {
  StoreApplications(
      {{"Alpha", "A", "alpha@v.example", "No"}, {"Beta", "B", "beta@v.example", "No"}});
  Run(kEmailAllButtonId, {.body = "applicationname"}, 2);
  ASSERT_EQ(handOffs.size(), 4u);
  EXPECT_EQ(handOffs[2].link, handOffs[0].link);
  EXPECT_EQ(handOffs[3].link, handOffs[1].link);
  const std::string batch =
      FormatLogEntry(LogKind::EmailAllGenerated, {"alpha@v.example", "Alpha"}) +
      FormatLogEntry(LogKind::EmailAllGenerated, {"beta@v.example", "Beta"});
  EXPECT_EQ(ReadFile("TOVRI.dat"), batch + batch);
  EXPECT_EQ(desktop.lookUps, 2) << "each Send looks the opener up once";
}

}  // namespace
