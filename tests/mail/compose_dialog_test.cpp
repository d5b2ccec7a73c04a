// Groups: opening (help, fields, fonts); Send before a mode; last mode; missing windows; notice.
#include <gtest/gtest.h>

#include <QTimer>

#include <string>
#include <vector>

#include "app.h"
#include "mail_fixture.h"

namespace {

// Drives the compose dialog through its buttons and checks the control texts, the recorded
// messages and the hand-offs. SetUp opens the main window and stores one user and two
// applications, which the tests share. Most tests run a lambda inside WithComposeDialog, where a
// mode button must be pressed before Send has anything to do. The mode is kept as text in the
// kMailModeId control, so it lives no longer than the dialog. Other tests take a window away or
// call the operations with no dialog open, to pin the exact text and kind of message reported.
class ComposeDialogTest : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    OpenMainWindow();
    StoreUsers({SampleUser()});
    // The last value decides the link counts expected later: Select reaches only Alpha, marked
    // Yes, so it gives 1 link, while Email All and Email Test reach both and give 2.
    StoreApplications({{"Alpha", "A-1", "alpha@vendor.example", "Yes"},
                       {"Beta", "B-2", "beta@vendor.example", "No"}});
  }
};

TEST_F(ComposeDialogTest, OpensWithTheHelpTextEmptyFieldsAndNoMode) {
  const std::string expected =
      "\r\n"
      "                     ***************************************  READ THIS FIRST!  "
      "***************************************\r\n"
      "\r\n"
      "                   Clicking the \"Email Test\" button will send a test email to every "
      "vendor to verify you can\r\n"
      "                   reach them via email (this email won't contain actual Reregistration "
      "Request information,\r\n"
      "                   and you should use this infrequently).  Your email address will be "
      "automatically copied on\r\n"
      "                   each message.\r\n"
      "\r\n"
      "                   Clicking the \"Select\" button sends an email only to those vendors "
      "where you selected the\r\n"
      "                   YES option in the Request Reregistration section of the Application "
      "Information window.\r\n"
      "                   Your email address will be automatically copied on each message.\r\n"
      "\r\n"
      "                   Clicking the \"Email All\" button sends an email to every application "
      "vendor requesting\r\n"
      "                   a new registration code/key, even if you selected NO for the Request "
      "Reregistration option.\r\n"
      "                   Your email address will be automatically copied on each message.";
  // The text is compared twice, from the function and from the body control, so a change in line
  // breaks or padding on the way into the control shows up too.
  EXPECT_EQ(ReadThisFirstText(), expected);
  WithComposeDialog([&] {
    EXPECT_EQ(Text(kBodyId), expected);
    // An empty kMailModeId means that no mode has been chosen yet.
    for (int id : {kSendToId, kCcToId, kSubjectId, kYourAddressId, kMailServerId, kResultLineId,
                   kMailModeId}) {
      EXPECT_EQ(Text(id), "") << id;
    }
  });
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(ComposeDialogIsOpen());
}

TEST_F(ComposeDialogTest, MakesItsTwoFontsForTheShowAndDeletesThemAfter) {
  const int before = LiveFontCount();
  // The count is taken relative to the one before opening, so fonts that are already live do not
  // matter. A font left behind on closing would make the second comparison fail.
  WithComposeDialog([&] { EXPECT_EQ(LiveFontCount(), before + 2); });
  EXPECT_EQ(LiveFontCount(), before);
}

TEST_F(ComposeDialogTest, SendBeforeAModeAsksForOneAndGeneratesNothing) {
  WithComposeDialog([&] { Press(kSendButtonId); });
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "First select the type of mail message to send");
  EXPECT_EQ(messages[0].title, "TOVRI System Message");
  EXPECT_EQ(messages[0].uType, MB_WARNING);
  EXPECT_TRUE(handOffs.empty());
  // Checked along with the hand-offs: a refused Send must leave no text in the data file either.
  EXPECT_EQ(ReadFile("TOVRI.dat"), "");
}

TEST_F(ComposeDialogTest, TheLastModePressedDecides) {
  struct Row {
    const char* name;
    std::vector<int> presses;
    std::string mode, subject;
    std::size_t links;
  } rows[] = {
      {"Email All", {kEmailAllButtonId}, "3", "New PIN: 1F3E5D7C", 2},
      {"Email All then Select", {kEmailAllButtonId, kSelectButtonId}, "2", "New PIN: 1F3E5D7C", 1},
      {"Select then Email Test", {kSelectButtonId, kEmailTestButtonId}, "1", "My PIN: 2A4B6C8D", 2},
      {"Email Test then Email All",
       {kEmailTestButtonId, kEmailAllButtonId},
       "3",
       "New PIN: 1F3E5D7C",
       2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Hand-offs pile up across rows, so without this the second row would count 2 + 1 = 3 links
    // instead of 1.
    handOffs.clear();
    WithComposeDialog([&] {
      for (int button : row.presses)
        Press(button);
      // Mode and subject are read before Send, because pressing the mode button alone must already
      // set them.
      EXPECT_EQ(Text(kMailModeId), row.mode);
      EXPECT_EQ(Text(kSubjectId), row.subject);
      Press(kSendButtonId);
    });
    EXPECT_EQ(handOffs.size(), row.links);
  }
}

TEST_F(ComposeDialogTest, ReopeningStartsWithoutModeHelpTextAndResultLine) {
  WithComposeDialog([&] {
    Press(kEmailAllButtonId);
    Press(kSendButtonId);
    EXPECT_FALSE(Text(kResultLineId).empty());
  });
  WithComposeDialog([&] {
    EXPECT_EQ(Text(kMailModeId), "");
    EXPECT_EQ(Text(kBodyId), ReadThisFirstText());
    EXPECT_EQ(Text(kResultLineId), "");
    // Send has to be refused again, which shows that the mode of the first dialog did not carry
    // over.
    Press(kSendButtonId);
  });
  ASSERT_FALSE(messages.empty());
  // Only the newest message is compared, since the completed first Send may have reported
  // something of its own.
  EXPECT_EQ(messages.back().text, "First select the type of mail message to send");
}

TEST_F(ComposeDialogTest, CancelClosesAndOtherCommandsAreIgnored) {
  WithComposeDialog([&] {
    WindowHandle dialog = FindWindowByCaption(kComposeCaption);
    // The second argument of MakeCommand is the notification code. The Email All button with code
    // 2 must leave the mode empty, while the same button with code 1 below sets it to 3.
    ComposeEmailCallback(dialog, WM_COMMAND, MakeCommand(kEmailAllButtonId, 2), 0);
    ComposeEmailCallback(dialog, WM_COMMAND, MakeCommand(kBodyId, 0), 0);
    EXPECT_EQ(Text(kMailModeId), "");
    ComposeEmailCallback(dialog, WM_COMMAND, MakeCommand(kEmailAllButtonId, 1), 0);
    EXPECT_EQ(Text(kMailModeId), "3");
    Press(kCancelButtonId);
    EXPECT_FALSE(ComposeDialogIsOpen());
  });
  EXPECT_TRUE(handOffs.empty());
}

TEST_F(ComposeDialogTest, OpensWithoutOwnerWhenTheMainWindowIsMissing) {
  CloseMainWindow();
  // The missing main window costs one warning, but the dialog must still open.
  WithComposeDialog([&] { EXPECT_TRUE(ComposeDialogIsOpen()); });
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "wHandle Error in Compose Email Dialog Function");
  EXPECT_EQ(messages[0].uType, MB_WARNING);
}

TEST_F(ComposeDialogTest, OperationsReportAMissingDialogAndDoNothing) {
  struct Row {
    const char* name;
    // Plain function pointers suffice because the operations take no arguments and find the dialog
    // themselves.
    void (*operation)();
    std::string text;
    std::uint32_t uType;
  } rows[] = {
      {"help text", EmailMessage,
       "Error in the EmailMessage Function\r\nThis will not affect TOVRI performance", MB_NOTICE},
      {"Email Test flag", SetEmailTestFlag, "Unable to set flag for \"Email Test\"", MB_WARNING},
      {"Select flag", SetEmailSelectFlag, "Unable to set flag for \"Email Select Vendors\"",
       MB_WARNING},
      {"Email All flag", SetEmailAllFlag, "Unable to set flag for \"Email All Vendors\"",
       MB_WARNING},
      {"Send", EmailVendorsSend, "Cannot locate the Email Vendors Dialog!", MB_WARNING},
      {"Email All preparation", EmailAllVendors, "wHandle Error 100 in EmailAllVendors Function",
       MB_WARNING},
      {"Select preparation", EmailSelectVendors, "wHandle Error 200 in EmailSelectVendors Function",
       MB_WARNING},
      {"Email Test preparation", EmailVendorsTest, "wHandle Error 300 in EmailVendorsTest Function",
       MB_WARNING},
      {"Email All sender", EmailAllVendorsSend, "wHandle Error 101 in EmailSelectAllSend Function",
       MB_WARNING},
      {"Select sender", EmailSelectVendorsSend,
       "wHandle Error 201 in EmailSelectVendorsSend Function", MB_WARNING},
      {"Email Test sender", EmailVendorsTestSend,
       "wHandle Error 301 in EmailVendorsTestSend Function", MB_WARNING},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Cleared for each row, so that a silent operation cannot pass on the message of the row
    // before it.
    messages.clear();
    row.operation();
    ASSERT_FALSE(messages.empty());
    // The last message counts, which leaves room for an operation that reports more than once.
    EXPECT_EQ(messages.back().text, row.text);
    EXPECT_EQ(messages.back().title, "TOVRI System Message");
    EXPECT_EQ(messages.back().uType, row.uType);
  }
  EXPECT_TRUE(handOffs.empty());
  EXPECT_EQ(ReadFile("TOVRI.dat"), "");
}

TEST_F(ComposeDialogTest, FooterEndsWithTheNoticeTheAboutDialogShows) {
  std::string aboutNotice;
  // Queued before AboutDialog is called, so that it runs from the event loop while that dialog is
  // open, reads the notice and closes the dialog.
  QTimer::singleShot(0, [&] {
    WindowHandle about = FindWindowByCaption("TOVRI About");
    aboutNotice = GetControlText(about, 1010);
    CloseDialog(about, 0);
  });
  AboutDialog();
  // This comes before the footer check because an empty notice would match the end of any footer.
  EXPECT_EQ(aboutNotice, kCopyrightNotice);
  const std::string footer = MessageFooter();
  // Compares the tail of the footer: with 100 characters and a notice of 40, it starts at 60. The
  // footer must be at least as long as the notice, or the unsigned subtraction wraps and substr
  // throws.
  EXPECT_EQ(footer.substr(footer.size() - aboutNotice.size()), aboutNotice);
}

}  // namespace
