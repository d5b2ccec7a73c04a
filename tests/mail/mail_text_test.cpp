// Groups: ReplaceAll; ReadTemplate; shipped templates; link pieces through an independent decoder;
// address lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail.h"
#include "mail_fixture.h"
#include "mailto_decoder.h"

namespace {

// The middle three strings go to ReplaceAll in this order: the text searched, the word looked for
// and the value put in its place.
struct ReplaceRow {
  const char* name;
  std::string text, word, value, expected;
};

// The rows together pin down one scan from left to right. Of ten X the first eight are the match
// and the remaining two are too short for another, so "PINXX" comes out. In "a-a" each "a" becomes
// "aa" and the scan goes on behind the inserted text; looking at it again would find an "a" in its
// own output.
TEST(ReplaceAll, FollowsItsRules) {
  // The last row passes a length because a string built from the bare literal would end at the
  // zero byte in its middle. The 9 covers the eight written bytes and the literal's closing zero,
  // so the comparison reaches past both zeros.
  const std::vector<ReplaceRow> rows = {
      {"every occurrence, inside words too", "fname Fullname lname", "lname", "Quill",
       "fname FulQuill Quill"},
      {"case-sensitive", "Fname FNAME fname", "fname", "Ada", "Fname FNAME Ada"},
      {"no overlap: ten X hold one match", "XXXXXXXXXX", "XXXXXXXX", "PIN", "PINXX"},
      {"sixteen X hold two", "XXXXXXXXXXXXXXXX", "XXXXXXXX", "1", "11"},
      {"inserted text is not rescanned", "a-a", "a", "aa", "aa-aa"},
      {"an empty value deletes", "regcode!regcode", "regcode", "", "!"},
      {"an empty word changes nothing", "text", "", "x", "text"},
      {"a text shorter than the word", "abc", "abcd", "x", "abc"},
      {"no match", "hello", "xyz", "1", "hello"},
      {"bytes kept exactly", std::string("\x80 a\r\nb\0c", 9), "a", "\xE9",
       std::string("\x80 \xE9\r\nb\0c", 9)},
  };
  // The trace puts the row's name into a failure, since the rows share one expectation.
  for (const ReplaceRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ReplaceAll(row.text, row.word, row.value), row.expected);
  }
}

using ReadTemplateTest = WorkingFolderTest;

// The longer file has 1008 bytes and comes back as its first 1000, which equals the file that just
// fits. The binary row mixes CRLF, a lone LF, bytes above 0x7F and a zero, so a read in text mode
// or through a C string would show.
TEST_F(ReadTemplateTest, UsesAtMostTheFirstThousandBytesUnchanged) {
  const std::string exact(1000, 'a');
  const std::string binary("a\r\nb\nc\x80\xFF\0d", 11);
  struct Row {
    const char* name;
    std::string content, expected;
  } rows[] = {
      {"short file whole, bytes unconverted", binary, binary},
      {"exactly 1000 bytes", exact, exact},
      {"longer file cut after byte 1000", exact + "XXXXXXXX", exact},
      {"empty file", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile("Template.txt", row.content);
    EXPECT_EQ(ReadTemplate("Template.txt"), row.expected);
  }
}

// The result of the removal is ignored, so the case holds whether or not the folder had this file
// to begin with.
TEST_F(ReadTemplateTest, MissingFileGivesEmptyTextWithoutMessage) {
  std::remove(PathOf("Email Test Template.txt").c_str());
  EXPECT_EQ(ReadTemplate("Email Test Template.txt"), "");
  EXPECT_TRUE(messages.empty());
}

// The spelling that is asked for is removed each time, so the text can come only from the file
// whose name differs in case. The first file is then also read under its own spelling.
TEST_F(ReadTemplateTest, NameMatchesWithoutRegardToCase) {
  std::remove(PathOf("Template.txt").c_str());
  WriteFile("template.txt", "lower");
  EXPECT_EQ(ReadTemplate("Template.txt"), "lower");
  EXPECT_EQ(ReadTemplate("template.txt"), "lower");
  WriteFile("EMAIL TEST template.TXT", "test");
  std::remove(PathOf("Email Test Template.txt").c_str());
  EXPECT_EQ(ReadTemplate("Email Test Template.txt"), "test");
}

// The first template must hold the vendor placeholders as well as the user's; the test template
// must lack them, because a test message goes out with its body unreplaced and the vendor would
// read the bare words.
TEST(ShippedTemplates, FitTheLimitUseThePlaceholdersAndEndLinesWithCrLf) {
  struct Row {
    const char* file;
    std::vector<std::string> placeholders, absent;
  } rows[] = {
      {"Template.txt",
       {"fname", "lname", "XXXXXXXX", "emailaddress", "applicationname", "regcode"},
       {}},
      {"Email Test Template.txt",
       {"fname", "lname", "XXXXXXXX", "emailaddress"},
       {"applicationname", "regcode"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    // Read with a bound far above the limit and not through ReadTemplate, which would cut an
    // overlong file and so hide the very fault looked for here.
    const std::string text = platform::ReadFilePrefix(DatasetFolder() + "/" + row.file, 100000);
    // Stops here on an empty text, since the checks for absent words and for line ends would all
    // pass on it.
    ASSERT_FALSE(text.empty());
    EXPECT_LT(text.size(), kTemplateByteLimit);
    for (const std::string& word : row.placeholders) {
      EXPECT_NE(text.find(word), std::string::npos) << word;
    }
    for (const std::string& word : row.absent) {
      EXPECT_EQ(text.find(word), std::string::npos) << word;
    }
    // Each half of a line end is checked from its own side, so a lone LF and a lone CR both fail.
    // The index guards make an LF as first byte and a CR as last byte count as bare instead of
    // reading outside the text.
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
      }
      if (text[i] == '\r') {
        EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at " << i;
      }
    }
  }
}

// Text that looks like link syntax has to come back inside its own piece: a recipient with "&bcc="
// that leaked out would add a name to "cc,subject,body". The recipient "v%40w@x" must return with
// its "%40", which shows that the encoder escapes the percent sign itself. Line breaks of any kind
// arrive as CRLF, so that row carries an expected body of its own.
TEST(MailtoLink, EveryPieceSurvivesTheRoundTrip) {
  struct Row {
    const char* name;
    std::string recipient, copy, subject, body;
    std::string expectedBody;  // as the mail program shows it, when not the body itself
  } rows[] = {
      {"plain values", "sales@vendor.example", "ada@example.org", "New PIN: 1F3E5D7C",
       "Dear vendor,\r\nplease.", ""},
      {"header delimiters in every piece", "x&bcc=someone@example.com", "a?b@c.d#e",
       "50% & more? #1 = +", "a&b?c#d%e=f+g/h;i", ""},
      {"already encoded text stays literal", "v%40w@x", "c@d", "%0A%0D", "%0D%0A %25 %zz", ""},
      {"blanks only and empty pieces", "", "", "   ", "", ""},
      {"every kind of line break", "v@w", "c@d", "s", "a\r\nb\nc\rd\r\n\r\n",
       "a\r\nb\r\nc\r\nd\r\n\r\n"},
      {"Windows-1252 letters and signs", "v@w", "c@d", "\x80 caf\xE9",
       "\x93quoted\x94 \x85 \xFC\xDF \x9F", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string link = MailtoLink(row.recipient, row.copy, row.subject, row.body);
    const DecodedMailto decoded = DecodeMailto(link);
    // The fields of a link that failed to decode are incomplete, so comparing them would only bury
    // the real reason.
    ASSERT_TRUE(decoded.wellFormed) << decoded.problem << " in " << link;
    EXPECT_EQ(decoded.FieldNames(), "cc,subject,body");
    EXPECT_EQ(decoded.to, row.recipient);
    EXPECT_EQ(decoded.Field("cc"), row.copy);
    EXPECT_EQ(decoded.Field("subject"), row.subject);
    EXPECT_EQ(decoded.Field("body"), row.expectedBody.empty() ? row.body : row.expectedBody);
  }
}

// The round trip cannot tell two correct encodings apart, so this case fixes the exact text: field
// order, a blank as %20 and "~" left literal. Byte 0xE9 of Windows-1252 is U+00E9, which UTF-8
// writes as C3 A9.
TEST(MailtoLink, UsesTheFixedPiecesAndEncodesAsUtf8) {
  EXPECT_EQ(MailtoLink("", "", "", ""), "mailto:?cc=&subject=&body=");
  EXPECT_EQ(MailtoLink("v@w.x", "c@d.e", "a b", "\xE9\r\n~"),
            "mailto:v@w.x?cc=c@d.e&subject=a%20b&body=%C3%A9%0D%0A~");
  // Byte 0x80 is the euro sign U+20AC and needs three UTF-8 bytes. With false as second argument
  // "@" is escaped too, while the addresses in a finished link keep theirs.
  EXPECT_EQ(EncodeMailtoPart("\x80", false), "%E2%82%AC");
  EXPECT_EQ(EncodeMailtoPart("a@b", false), "a%40b");
}

TEST(MailtoLink, AddressListsKeepLiteralCommasAndBreakAtLineBreaks) {
  struct Row {
    const char* name;
    std::string addresses, encoded;
  } rows[] = {
      {"one address", "a@x.org", "a@x.org"},
      {"a list with a blank after the comma", "a@x.org, b@y.org", "a@x.org,b@y.org"},
      {"blanks and tabs around each address", " a@x.org ,\tb@y.org\t, c@z.org ",
       "a@x.org,b@y.org,c@z.org"},
      {"two addresses on two lines", "one@x.org\r\ntwo@y.org", "one@x.org,two@y.org"},
      {"lone CR and LF separate too", "a@x.org\rb@y.org\nc@z.org", "a@x.org,b@y.org,c@z.org"},
      {"a break after the comma, and a last line break", "a@x.org,\r\nb@y.org\r\n",
       "a@x.org,b@y.org"},
      {"each address encoded as before", "x&y@z.org, caf\xE9@v.example, a?b#c@d",
       "x%26y@z.org,caf%C3%A9@v.example,a%3Fb%23c@d"},
      {"empty entries left out", ",a@x.org,,  ,b@y.org,", "a@x.org,b@y.org"},
      {"nothing", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(EncodeMailtoAddresses(row.addresses), row.encoded);
  }
  // The same rules seen through a whole link, for the recipient and the copy: the CRLF in the copy
  // list must not reach the link as %0D%0A.
  const std::string link = MailtoLink("a@x.org, b@y.org", "c@z.org,\r\nd@w.org", "s", "b");
  EXPECT_EQ(link, "mailto:a@x.org,b@y.org?cc=c@z.org,d@w.org&subject=s&body=b");
  const DecodedMailto decoded = DecodeMailto(link);
  ASSERT_TRUE(decoded.wellFormed) << decoded.problem;
  EXPECT_EQ(decoded.to, "a@x.org,b@y.org");
  EXPECT_EQ(decoded.Field("cc"), "c@z.org,d@w.org");
}

TEST(MessageFooter, EndsWithTheNoticeAndArrivesAsLineBreaks) {
  EXPECT_EQ(MessageFooter(), ExpectedFooter());
  const DecodedMailto decoded = DecodeMailto(MailtoLink("v@w", "c@d", "s", MessageFooter()));
  EXPECT_EQ(decoded.Field("body"), ExpectedFooter());
  // Encoding the footer twice would turn each "%" of the first pass into "%25", so its absence
  // shows a single pass.
  EXPECT_EQ(MailtoLink("v@w", "c@d", "s", MessageFooter()).find("%25"), std::string::npos);
}

}  // namespace
