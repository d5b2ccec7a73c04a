// Groups: refusals with the mode set; fields, focus, body per mode; placeholder chains; templates.
#include <gtest/gtest.h>

#include <QApplication>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "mail_fixture.h"

namespace {

const std::string kNoRecords = "There are no application records in the database";
const std::string kNoNewPin =
    "You haven't entered your new PIN number in the User\r\n"
    "Setup - go to the User Setup and enter your new PIN\r\n"
    "PIN number now!";

// One mode of the compose dialog: the button that chooses it and the digit the hidden mode label
// then holds.
struct ModeRow {
  const char* name;
  int button;
  const char* mode;
};
const ModeRow kModes[] = {{"Email Test", kEmailTestButtonId, "1"},
                          {"Select", kSelectButtonId, "2"},
                          {"Email All", kEmailAllButtonId, "3"}};

class PreparationTest : public MailTest {
 protected:
  // The fixture's own preparation runs first and the main window opens afterwards; the cases then
  // store their tables before opening the compose dialog.
  void SetUp() override {
    MailTest::SetUp();
    OpenMainWindow();
  }
};

// No application is stored, so each button is refused. The mode label has changed by then, while
// the body still shows the text the dialog opened with and Subject and recipient are empty: the
// mode is set ahead of the check and the fields would be filled after it.
TEST_F(PreparationTest, NoRecordsRefusesLeavesTheFieldsAndSetsTheMode) {
  StoreUsers({SampleUser()});
  for (const ModeRow& row : kModes) {
    SCOPED_TRACE(row.name);
    messages.clear();
    WithComposeDialog([&] {
      Press(row.button);
      EXPECT_EQ(Text(kMailModeId), row.mode);
      EXPECT_EQ(Text(kBodyId), ReadThisFirstText());
      EXPECT_EQ(Text(kSubjectId), "");
      EXPECT_EQ(Text(kSendToId), "");
    });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, kNoRecords);
    EXPECT_EQ(messages[0].uType, MB_NOTICE);
  }
}

// Select and Email All need the new PIN and close the dialog without one; eight blanks count as
// none. Email Test works with the present PIN and goes on, which the last part of the loop checks
// with the same user record.
TEST_F(PreparationTest, MissingOrBlankNewPinClosesTheDialogWithTheModeSet) {
  StoreApplications({{"Alpha", "A-1", "alpha@vendor.example", "Yes"}});
  struct Row {
    const char* name;
    std::string newPin;
  } pins[] = {{"empty", ""}, {"blanks only", "        "}};
  for (const Row& pin : pins) {
    UserRecord user = SampleUser();
    user.NEWPIN = pin.newPin;
    // Each row starts from a fresh copy of the shipped user table, so the record of the row before
    // is gone. The old file has to go first because copy_file without options fails when its
    // target exists.
    std::remove(PathOf("User.dbf").c_str());
    std::filesystem::copy_file(DatasetFolder() + "/User.dbf", PathOf("User.dbf"));
    StoreUsers({user});
    for (const ModeRow& row : {kModes[1], kModes[2]}) {
      SCOPED_TRACE(std::string(pin.name) + ", " + row.name);
      messages.clear();
      modeAtMessage.clear();
      bool closedByPreparation = false;
      WithComposeDialog([&] {
        Press(row.button);
        // Asked inside the steps, since WithComposeDialog closes the dialog afterwards in any case
        // and the answer would then say nothing.
        closedByPreparation = !ComposeDialogIsOpen();
      });
      EXPECT_TRUE(closedByPreparation);
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].text, kNoNewPin);
      EXPECT_EQ(messages[0].uType, MB_WARNING);
      // The dialog and its label are gone by now, so the mode is taken from what the fixture noted
      // when the message was shown.
      EXPECT_EQ(modeAtMessage[0], row.mode);
    }
    SCOPED_TRACE(std::string(pin.name) + ", Email Test does not look at the new PIN");
    messages.clear();
    WithComposeDialog([&] {
      Press(kEmailTestButtonId);
      EXPECT_TRUE(ComposeDialogIsOpen());
      EXPECT_EQ(Text(kSubjectId), "My PIN: 2A4B6C8D");
    });
    EXPECT_TRUE(messages.empty());
  }
}

// The stored new PIN has two leading blanks. It passes the test for blankness, yet the Subject
// takes it unchanged: "New PIN: " and "  1F3E5D" make three blanks in a row. Email Test leaves the
// focus on the mail server, the other two on the body, and "applicationname" and "regcode" stay as
// words in every mode.
TEST_F(PreparationTest, EachModeFillsTheFieldsFocusAndBody) {
  StoreApplications({{"Alpha", "A-1", "alpha@vendor.example", "Yes"}});
  UserRecord user = SampleUser();
  user.NEWPIN = "  1F3E5D";  // tested trimmed, shown as stored
  StoreUsers({user});
  WriteFile("Template.txt", "All fname lname\r\nXXXXXXXX emailaddress applicationname regcode");
  WriteFile("Email Test Template.txt", "Test fname lname XXXXXXXX emailaddress regcode");
  struct Row {
    ModeRow mode;
    std::string subject, body;
    int focus;
  } rows[] = {
      {kModes[0], "My PIN: 2A4B6C8D", "Test Ada Quill 2A4B6C8D ada@example.org regcode",
       kMailServerId},
      {kModes[1], "New PIN:   1F3E5D",
       "All Ada Quill\r\n2A4B6C8D ada@example.org applicationname regcode", kBodyId},
      {kModes[2], "New PIN:   1F3E5D",
       "All Ada Quill\r\n2A4B6C8D ada@example.org applicationname regcode", kBodyId},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode.name);
    WithComposeDialog([&] {
      // Text typed beforehand shows that the preparation replaces the body and does not add to it.
      SetControlText(FindWindowByCaption(kComposeCaption), kBodyId, "typed by the user");
      Press(row.mode.button);
      WindowHandle dialog = FindWindowByCaption(kComposeCaption);
      EXPECT_EQ(Text(kYourAddressId), "ada@example.org");
      EXPECT_EQ(Text(kMailServerId), "smtp.example.org");
      EXPECT_EQ(Text(kSubjectId), row.subject);
      EXPECT_EQ(Text(kSendToId), "Vendors will be emailed separately");
      EXPECT_EQ(Text(kCcToId), "ada@example.org");
      EXPECT_EQ(Text(kBodyId), row.body);
      EXPECT_EQ(Text(kResultLineId), "");
      QApplication::processEvents();  // the activation that moving the focus asked for
      EXPECT_EQ(GetFocusedWindow(), GetControl(dialog, row.focus));
    });
  }
  EXPECT_TRUE(messages.empty());
  // The activity log stays empty: preparing a message is not an event that gets logged.
  EXPECT_EQ(ReadFile("TOVRI.dat"), "");
}

// The words are replaced in the order fname, lname, XXXXXXXX, emailaddress, each over the whole
// text so far. "fname" becomes "Al lname fname"; the next pass turns its "lname" into "Q XXXXXXXX"
// and the third fills in the PIN, but the "fname" that came in with the first value stays, as its
// pass is over. The address comes last, so its "fname" and "lname" survive. Ten X give the PIN and
// two X.
TEST_F(PreparationTest, PlaceholdersChainOnlyForward) {
  StoreApplications({{"Alpha", "A-1", "alpha@vendor.example", "Yes"}});
  StoreUsers(
      {{"Al lname fname", "Q XXXXXXXX", "fname@lname.example", "2A4B6C8D", "1F3E5D7C", "", ""}});
  WriteFile("Template.txt",
            "Fullname Fname fname lname XXXXXXXXXX emailaddress applicationname regcode");
  WithComposeDialog([&] {
    Press(kEmailAllButtonId);
    EXPECT_EQ(Text(kBodyId),
              "FulQ 2A4B6C8D Fname Al Q 2A4B6C8D fname Q 2A4B6C8D 2A4B6C8DXX fname@lname.example "
              "applicationname regcode");
  });
}

// The filler takes 5 + 2 + 989 = 996 bytes, which leaves four for "fname". The cut comes before
// the replacing, so "fnam" no longer matches and stands in the body as it is.
TEST_F(PreparationTest, TemplateIsCutAtTheThousandthByteEvenInAPlaceholder) {
  StoreApplications({{"Alpha", "A-1", "alpha@vendor.example", "Yes"}});
  StoreUsers({SampleUser()});
  const std::string filler = "lname\r\n" + std::string(989, 'a');  // 996 bytes
  WriteFile("Template.txt", filler + "fname and more");
  WithComposeDialog([&] {
    Press(kEmailAllButtonId);
    EXPECT_EQ(Text(kBodyId), "Quill\r\n" + std::string(989, 'a') + "fnam");
  });
}

// All three buttons are pressed in one dialog, so the empty body after Email Test also shows that
// a missing template clears the text of the mode before, and Select then fills it again.
TEST_F(PreparationTest, TemplateNamesMatchWithoutCaseAndAMissingOneEmptiesTheBody) {
  StoreApplications({{"Alpha", "A-1", "alpha@vendor.example", "Yes"}});
  StoreUsers({SampleUser()});
  std::remove(PathOf("Template.txt").c_str());
  std::remove(PathOf("Email Test Template.txt").c_str());
  WriteFile("template.txt", "lower-case file for fname");
  WithComposeDialog([&] {
    Press(kEmailAllButtonId);
    EXPECT_EQ(Text(kBodyId), "lower-case file for Ada");
    Press(kEmailTestButtonId);
    EXPECT_EQ(Text(kBodyId), "");
    Press(kSelectButtonId);
    EXPECT_EQ(Text(kBodyId), "lower-case file for Ada");
  });
  EXPECT_TRUE(messages.empty());
}

// A template that is not a plain file is refused with a warning and the body stays empty;
// nothing waits on a FIFO (the alarm only ends a run that would hang; it measures nothing).
TEST_F(PreparationTest, ATemplateThatIsNoPlainFileIsRefusedWithAWarning) {
  StoreApplications({{"Alpha", "A-1", "alpha@vendor.example", "Yes"}});
  StoreUsers({SampleUser()});
  // The FIFO behind the link lies beside the working folder, not in it, so that the folder holds
  // nothing but the link under the template's name.
  const std::string elsewhere = folder + "-elsewhere.txt";
  struct Row {
    const char* name;
    std::function<void(const std::string&)> make;
  } rows[] = {
      {"FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
      {"a link to a FIFO",
       [&](const std::string& path) {
         // A leftover from an earlier run would make mkfifo fail, as it does not replace an
         // existing path.
         std::filesystem::remove(elsewhere);
         ASSERT_EQ(mkfifo(elsewhere.c_str(), 0644), 0);
         std::filesystem::create_symlink(elsewhere, path);
       }},
      {"folder", [](const std::string& path) { std::filesystem::create_directory(path); }},
  };
  alarm(60);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Takes away whatever the row before made, be it a FIFO, a link or a folder; for a link it
    // removes the link and leaves its target.
    std::filesystem::remove_all(PathOf("Template.txt"));
    row.make(PathOf("Template.txt"));
    messages.clear();
    WithComposeDialog([&] {
      Press(kEmailAllButtonId);
      EXPECT_EQ(Text(kBodyId), "");
    });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              "The template \"Template.txt\" is not a plain file (it is a pipe, a device or a "
              "folder) and was not read.");
    EXPECT_EQ(messages[0].uType, MB_WARNING);
  }
  // Cancels the pending alarm, which would otherwise end the process in the middle of a later
  // test.
  alarm(0);
  // The target outside the working folder is removed by hand.
  std::remove(elsewhere.c_str());
}

// "Template.txt" and "template.txt" are one file where names ignore case: whichever spellings
// are present, Email All and Select read the same one.
TEST_F(PreparationTest, EmailAllAndSelectReadOneTemplateWhateverSpellingsThereAre) {
  StoreApplications({{"Alpha", "A-1", "alpha@vendor.example", "Yes"}});
  StoreUsers({SampleUser()});
  struct Row {
    const char* name;
    std::vector<std::string> present;
    std::string read;  // the file both modes read
  };
  // In both rows the file expected is the one whose name comes first in byte order, as "T" is 0x54
  // and "t" is 0x74. In the second row neither file has the spelling "Template.txt".
  const std::vector<Row> rows = {
      {"both spellings of the two modes", {"Template.txt", "template.txt"}, "Template.txt"},
      {"Select's spelling and an upper-case one", {"template.txt", "TEMPLATE.TXT"}, "TEMPLATE.TXT"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one folder, so all three spellings are cleared before the row's own files are
    // written.
    for (const char* name : {"Template.txt", "template.txt", "TEMPLATE.TXT"})
      std::remove(PathOf(name).c_str());
    // Each file carries its own name in its text, so the body tells which one was read.
    for (const std::string& name : row.present)
      WriteFile(name, name + " for fname");
    WithComposeDialog([&] {
      Press(kEmailAllButtonId);
      EXPECT_EQ(Text(kBodyId), row.read + " for Ada");
      Press(kSelectButtonId);
      EXPECT_EQ(Text(kBodyId), row.read + " for Ada");
    });
  }
  EXPECT_TRUE(messages.empty());
}

// No template is written here, so the one already in the folder is used. The user's four words
// must be gone after the preparation, while the two vendor words have to remain, because they are
// filled in for each vendor when the messages are sent.
TEST_F(PreparationTest, ShippedTemplateGetsTheUserAndKeepsTheVendorPlaceholders) {
  StoreApplications({{"Alpha", "A-1", "alpha@vendor.example", "Yes"}});
  StoreUsers({SampleUser()});
  WithComposeDialog([&] {
    Press(kEmailAllButtonId);
    const std::string body = Text(kBodyId);
    for (const char* filled : {"Ada Quill", "2A4B6C8D", "ada@example.org"}) {
      EXPECT_NE(body.find(filled), std::string::npos) << filled;
    }
    for (const char* gone : {"fname", "lname", "XXXXXXXX", "emailaddress"}) {
      EXPECT_EQ(body.find(gone), std::string::npos) << gone;
    }
    for (const char* kept : {"applicationname", "regcode"}) {
      EXPECT_NE(body.find(kept), std::string::npos) << kept;
    }
  });
}

}  // namespace
