// Groups: AnsiUpper mapping; walking in index order (case, EOF/BOF, empty table); exact and
// partial seeks; fields and the record buffer; add/put/delete/pack/reindex kept on disk; failed
// opens and bad handles; a reference model of random changes against std::multimap.

#include <algorithm>
#include <map>
#include <random>

#include "xbase_fixture.h"

namespace {

TEST(AnsiUpperTest, MapsWindows1252LettersAndKeepsTheRest) {
  struct Row {
    const char* name;
    std::string in, out;
  };
  // The NUL row builds its strings with an explicit length, because a std::string made from a bare
  // literal stops at the first NUL and the row would then test just "a".
  const std::vector<Row> rows{
      {"ascii", "abc xyz AZ 09", "ABC XYZ AZ 09"},
      {"e acute", "\xE9t\xE9", "\xC9T\xC9"},
      {"a grave to thorn", "\xE0\xFE", "\xC0\xDE"},
      {"division sign kept", "\xF7", "\xF7"},
      {"s caron, oe, z caron", "\x9A\x9C\x9E", "\x8A\x8C\x8E"},
      {"y diaeresis", "\xFF", "\x9F"},
      {"sharp s and micro kept", "\xDF\xB5", "\xDF\xB5"},
      {"capitals kept", "\xC9\x8A\x9F", "\xC9\x8A\x9F"},
      {"NUL kept", std::string("a\0b", 3), std::string("A\0B", 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(AnsiUpper(row.in), row.out);
  }
  // The rows above pin down what a byte becomes; this loop checks whether it changes at all, for
  // each of the 256 values taken alone. 0xF7 sits inside the range 0xE0 to 0xFE but is the
  // division sign, so it is carved out, while 0x9A, 0x9C, 0x9E and 0xFF are letters outside that
  // range.
  for (int c = 0; c < 256; ++c) {  // only the listed bytes change
    const std::string one(1, static_cast<char>(c));
    const bool changes = (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) ||
                         c == 0x9A || c == 0x9C || c == 0x9E || c == 0xFF;
    EXPECT_EQ(AnsiUpper(one) != one, changes) << c;
  }
}

using WalkTest = XbaseTest;

TEST_F(WalkTest, EmptyTableOpensAndSetsBothEofAndBof) {
  OpenApplication();
  EXPECT_EQ(XDBERROR(), kXdbOk);
  EXPECT_EQ(XDBRECORDCOUNT(db_), 0);
  // With no records there is nothing to stand on, so each move has to raise both flags at once. In
  // a table with records they exclude each other, as the run off both ends below shows.
  XDBMOVEFIRST(db_, index_);
  EXPECT_EQ(XDBEOF(db_), 1);
  EXPECT_EQ(XDBBOF(db_), 1);
  XDBMOVELAST(db_, index_);
  EXPECT_EQ(XDBEOF(db_), 1);
  EXPECT_EQ(XDBBOF(db_), 1);
  EXPECT_EQ(XDBRECORDNUMBER(db_), 0);
}

TEST_F(WalkTest, IndexOrderIgnoresCaseAndKeepsFileOrderForEqualKeys) {
  OpenApplication();
  AddNames({"zeta", "Alpha", "beta", "ALPHA", "\xE9toile", "Echo", "alpha"});
  // The three spellings of alpha share one key and come out as records 2, 4 and 7, the order they
  // were added in. The accented name goes last because its upper-cased first byte, 0xC9, is
  // greater than 'Z' (0x5A): keys compare by byte value, not by dictionary rules.
  const std::vector<std::string> order{"Alpha", "ALPHA", "alpha",    "beta",
                                       "Echo",  "zeta",  "\xE9toile"};
  EXPECT_EQ(WalkForward(), order);
  EXPECT_EQ(WalkBackward(), std::vector<std::string>(order.rbegin(), order.rend()));
  EXPECT_EQ(FileOrder(), (std::vector<std::string>{"zeta", "Alpha", "beta", "ALPHA", "\xE9toile",
                                                   "Echo", "alpha"}));
}

TEST_F(WalkTest, EofAndBofAfterRunningOffBothEnds) {
  OpenApplication();
  AddNames({"b", "a", "c"});
  XDBMOVELAST(db_, index_);
  EXPECT_EQ(Name(), "c");
  XDBMOVENEXT(db_, index_);
  EXPECT_EQ(XDBEOF(db_), 1);
  EXPECT_EQ(XDBBOF(db_), 0);
  EXPECT_EQ(XDBRECORDNUMBER(db_), 0);
  // Reading a field with no current record gives empty text and sets kXdbNoRecord, so the error is
  // looked at after the name and not before it.
  EXPECT_EQ(Name(), "");
  EXPECT_EQ(XDBERROR(), kXdbNoRecord);
  XDBMOVENEXT(db_, index_);  // stays at EOF
  EXPECT_EQ(XDBEOF(db_), 1);
  XDBMOVEPREV(db_, index_);  // from EOF back to the last
  EXPECT_EQ(Name(), "c");
  EXPECT_EQ(XDBEOF(db_), 0);
  XDBMOVEFIRST(db_, index_);
  EXPECT_EQ(Name(), "a");
  // The names went in as b, a, c, so the first in index order is the second in the file. The
  // record number stays the file position whichever order the walk takes.
  EXPECT_EQ(XDBRECORDNUMBER(db_), 2);
  XDBMOVEPREV(db_, index_);
  EXPECT_EQ(XDBBOF(db_), 1);
  EXPECT_EQ(XDBEOF(db_), 0);
  XDBMOVENEXT(db_, index_);  // from BOF to the first
  EXPECT_EQ(Name(), "a");
  EXPECT_EQ(XDBBOF(db_), 0);
}

TEST_F(WalkTest, StepsFromARecordMadeCurrentByNumber) {
  OpenApplication();
  AddNames({"c", "a", "b"});
  // A fetch by number is given no index, so the next step has to find this record's place in the
  // index by itself. Index order is a (2), b (3), c (1). Stepping on from record 3 must reach "c",
  // whereas file order would run off the end.
  XDBGETRECORD(db_, 3);  // "b"
  XDBMOVENEXT(db_, index_);
  EXPECT_EQ(Name(), "c");
  XDBGETRECORD(db_, 3);
  XDBMOVEPREV(db_, index_);
  EXPECT_EQ(Name(), "a");
}

using SeekTest = XbaseTest;

TEST_F(SeekTest, ExactSeekMatchesTheWholeNameWithoutRegardToCase) {
  OpenApplication();
  // The two long names agree in their first 25 characters, "Application Name Longer T", so a key
  // of that length cannot tell them apart. An exact seek has to go on to compare the whole name in
  // the record.
  const std::string long1 = "Application Name Longer Than Twenty Five One";
  const std::string long2 = "Application Name Longer Than Twenty Five Two";
  AddNames({"Mail", long1, long2, "Mailbox", "caf\xE9"});
  struct Row {
    const char* name;
    std::string key;
    int found;
    std::string current;
  };
  // A failed exact seek still moves, to the first record that sorts after the key. "MAI" stops at
  // "Mail". The first 25 characters of the long names match neither name in full, so the seek
  // passes both and stops at the accented "caf" name, which is next in index order.
  const std::vector<Row> rows{
      {"upper-cased key", "MAIL", 1, "Mail"},
      {"key in any case", "mAiL", 1, "Mail"},
      {"trailing blanks ignored", "MAIL   ", 1, "Mail"},
      {"a prefix is not exact", "MAI", 0, "Mail"},
      {"whole long name, first", AnsiUpper(long1), 1, long1},
      {"whole long name, second", AnsiUpper(long2), 1, long2},
      {"first 25 of a long name only", AnsiUpper(long1.substr(0, 25)), 0, "caf\xE9"},
      {"accented", "CAF\xC9", 1, "caf\xE9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(XDBSEEK(db_, index_, row.key), row.found);
    EXPECT_EQ(Name(), row.current);
  }
}

TEST_F(SeekTest, PartialSeekFindsTheFirstKeyBeginningWithTheText) {
  OpenApplication();
  const std::string longName = "Twenty-five characters and then some more";
  AddNames({"beta", "Alpha", "alpha one", longName, "gamma", "ALPHA"});
  struct Row {
    const char* name;
    std::string key;
    int found;
    std::string current;  // "" means EOF
  };
  std::string padded = AnsiUpper(longName.substr(0, 25));
  // Filling "BETA" with blanks to 25 characters makes the blanks part of the text to match, so it
  // can match "beta" but no longer name that merely begins with it. This is how a caller gets an
  // exact match on a short name out of a partial seek.
  std::string shortPadded = "BETA";
  shortPadded.resize(25, ' ');
  const std::vector<Row> rows{
      {"first of equal keys in file order", "ALPHA", 1, "Alpha"},
      {"lower-case key", "alpha o", 1, "alpha one"},
      {"empty key finds the first", "", 1, "Alpha"},
      {"long name by its first 25", padded, 1, longName},
      {"key longer than 25 is cut", AnsiUpper(longName), 1, longName},
      {"25-char padded key is exact", shortPadded, 1, "beta"},
      {"not found: next greater key", "BZ", 0, "gamma"},
      {"not found past all keys: EOF", "ZZZ", 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(XDBSEEKPARTIAL(db_, index_, row.key), row.found);
    // A result of 0 does not by itself mean the end of the table: "BZ" is not found yet leaves
    // "gamma" current. EOF is raised when no key sorts after the text, as with "ZZZ".
    EXPECT_EQ(XDBEOF(db_), row.current.empty() ? 1 : 0);
    if (!row.current.empty()) {
      EXPECT_EQ(Name(), row.current);
    }
  }
  XDBSEEKPARTIAL(db_, index_, "BETA");  // a walk carries on from a seek
  XDBMOVENEXT(db_, index_);
  EXPECT_EQ(Name(), "gamma");
}

using FieldTest = XbaseTest;

TEST_F(FieldTest, ValuesByNameOrNumberWithoutTrailingBlanks) {
  OpenApplication();
  Add(AppRow{"  Name with blanks  ", "R-1", "v@x.example", "Yes"});
  XDBGETRECORD(db_, 1);
  // Trailing blanks are cut but leading ones belong to the value. A field is picked by name, in
  // any case, or by its number counted from 1 when the name is empty.
  EXPECT_EQ(XDBFIELDVALUE(db_, "APPNAME", 0), "  Name with blanks");
  EXPECT_EQ(XDBFIELDVALUE(db_, "regcode", 0), "R-1");
  EXPECT_EQ(XDBFIELDVALUE(db_, "", 3), "v@x.example");
  EXPECT_EQ(XDBFIELDVALUE(db_, "", 4), "Yes");
  EXPECT_EQ(XDBERROR(), kXdbOk);
  EXPECT_EQ(XDBFIELDVALUE(db_, "NOSUCH", 0), "");
  EXPECT_EQ(XDBERROR(), kXdbFieldNotFound);
  // The reset makes the next lookup set the error itself; otherwise the number left by "NOSUCH"
  // would satisfy the check for field 5 too.
  XDBRESETERROR();
  EXPECT_EQ(XDBFIELDVALUE(db_, "", 5), "");
  EXPECT_EQ(XDBERROR(), kXdbFieldNotFound);
  EXPECT_EQ(XdbFieldCount(db_), 4);
  EXPECT_EQ(XdbFieldName(db_, 2), "REGCODE");
  EXPECT_EQ(XdbFieldWidth(db_, 1), kAppNameWidth);
}

TEST_F(FieldTest, ViewsGiveWhatValuesGiveWithoutACopy) {
  OpenApplication();
  Add({"Caf\xE9  ", "  code with blanks", "", std::string(kVendorEmailWidth, 'e')});
  struct Row {
    const char* name;
    int field;
    int error;
  };
  for (const Row& row : {Row{"trailing blanks cut", 1, kXdbOk}, Row{"leading kept", 2, kXdbOk},
                         Row{"empty", 3, kXdbOk}, Row{"full width", 4, kXdbOk},
                         Row{"no such field", 5, kXdbFieldNotFound}}) {
    SCOPED_TRACE(row.name);
    XDBRESETERROR();
    const std::string value = XDBFIELDVALUE(db_, "", row.field);
    EXPECT_EQ(XdbFieldView(db_, row.field), value);
    EXPECT_EQ(XDBERROR(), row.error);
  }
  // The table has one record, so a single step from the first is enough to leave no current
  // record.
  XDBMOVEFIRST(db_, index_);
  XDBMOVENEXT(db_, index_);  // past the last: no current record
  XDBRESETERROR();
  EXPECT_EQ(XdbFieldView(db_, 1), "");
  EXPECT_EQ(XDBERROR(), kXdbNoRecord);
}

// Trailing blanks and NULs are cut a word at a time: every length of text in fields of widths
// around the word and block sizes, padded with blanks or with NULs and blanks, reads back as the
// text itself through each of the three ways to read a field.
TEST_F(FieldTest, PaddingIsCutAtEveryLengthAndWidth) {
  // Each width takes its turn with texts of length 0 up to the full width, so the cut ends at each
  // possible offset within a word. With the three paddings this comes to 2146 records, for example
  // 3 for width 1 and 20 for width 7.
  const std::vector<int> widths{1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40, 64, 65, 128, 254};
  std::vector<XdbFieldLayout> layout;
  for (std::size_t i = 0; i < widths.size(); ++i)
    layout.push_back({"F" + std::to_string(i), widths[i]});
  ASSERT_EQ(XdbCreateTable(Path("Widths.dbf"), layout), kXdbOk);
  db_ = XDBOPEN(Path("Widths.dbf"), kXdbReadWrite);
  ASSERT_NE(db_, 0);
  struct Case {
    int field;
    std::string text;  // what every read must give back
  };
  // The empty padding leaves just the blanks of the cleared buffer after the text. The other two
  // put NULs before those blanks, the last with a blank between two NULs, so a cut that handled
  // one kind of filler and then the other would stop too early.
  const std::vector<std::string> paddings{"", std::string(1, '\0'), std::string("\0 \0", 3)};
  std::vector<Case> cases;
  for (int field = 1; field <= int(widths.size()); ++field) {
    for (int length = 0; length <= widths[std::size_t(field - 1)]; ++length) {
      // The last character is made a letter so that the end of the text is certain; the rest
      // cycles through blank, x, NUL, y, z. Length 4 gives blank, x, NUL, d. A text ending in a
      // blank or NUL would be cut along with its padding, and the expected value would be wrong.
      std::string text;
      for (int at = 0; at < length; ++at)  // blanks and a NUL inside the text stay
        text += at + 1 == length ? char('a' + at % 26) : " x\0yz"[at % 5];
      for (const std::string& padding : paddings) {
        // A combination that does not fit is skipped, since the assignment would cut it and set
        // kXdbValueTooLong, and the assertion on the error below would end the test.
        if (text.size() + padding.size() > std::size_t(widths[std::size_t(field - 1)]))
          continue;
        XDBCLEARBUFFER(db_);
        XDBASSIGNFIELD(db_, "", field, text + padding);
        XDBADDRECORD(db_);
        ASSERT_EQ(XDBERROR(), kXdbOk);
        cases.push_back({field, text});
      }
    }
  }
  std::vector<std::string_view> views(widths.size());
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Case& expected = cases[n];
    SCOPED_TRACE("width " + std::to_string(widths[std::size_t(expected.field - 1)]) +
                 ", text length " + std::to_string(expected.text.size()));
    // Each case was appended as one record and nothing was deleted, so case n, counted from 0, is
    // record n + 1.
    XDBGETRECORD(db_, int(n + 1));
    EXPECT_EQ(XDBFIELDVALUE(db_, "", expected.field), expected.text);
    EXPECT_EQ(XdbFieldView(db_, expected.field), expected.text);
    ASSERT_EQ(XdbFieldViews(db_, views), int(widths.size()));
    // The buffer was cleared before each assignment, so one field at most holds text and its
    // neighbours are blank. Checking all the views shows that the cut in one field neither takes
    // in bytes of the next nor stops in the one before.
    for (int field = 1; field <= int(widths.size()); ++field)
      EXPECT_EQ(views[std::size_t(field - 1)], field == expected.field ? expected.text : "");
  }
}

TEST_F(FieldTest, AllViewsAtOnceStopAtTheViewsGivenOrAtNoRecord) {
  OpenApplication();
  Add({"name", "code", "mail@x.example", "No"});
  XDBGETRECORD(db_, 1);
  // The preset text shows which views were written: with six views for four fields, the last two
  // must come back as they were. The count returned is the smaller of the views given and the
  // fields there are.
  std::vector<std::string_view> two(2), six(6, "untouched");
  EXPECT_EQ(XdbFieldViews(db_, two), 2);
  EXPECT_EQ(two, (std::vector<std::string_view>{"name", "code"}));
  EXPECT_EQ(XdbFieldViews(db_, six), 4);
  EXPECT_EQ(six, (std::vector<std::string_view>{"name", "code", "mail@x.example", "No", "untouched",
                                                "untouched"}));
  XDBMOVEFIRST(db_, index_);
  XDBMOVENEXT(db_, index_);  // past the last: no current record
  XDBRESETERROR();
  EXPECT_EQ(XdbFieldViews(db_, six), 0);
  EXPECT_EQ(XDBERROR(), kXdbNoRecord);
}

// Appends reach well past the room the table's mapping had when it was opened.
TEST_F(FieldTest, AppendsBeyondTheMappedRoomReadBack) {
  db_ = XDBOPEN(Path("Application.dbf"), 0);
  std::vector<std::string> names;
  for (int i = 0; i < 4000; ++i) {
    names.push_back("name " + std::to_string(i));
    AddNames({names.back()});
    // The name is read back straight after its append, while the table is still open, so a read
    // that relied on the size seen at opening would show up at the first record beyond it. The
    // second pass, after a close, reads the same names from the file.
    ASSERT_EQ(Name(), names.back());
  }
  EXPECT_EQ(FileOrder(), names);
  XDBCLOSE(db_);
  db_ = XDBOPEN(Path("Application.dbf"), kXdbReadOnlyMode);
  EXPECT_EQ(FileOrder(), names);
}

TEST_F(FieldTest, AssignCutsAnOverlongValueAndSaysSo) {
  OpenApplication();
  XDBCLEARBUFFER(db_);
  XDBASSIGNFIELD(db_, "REQUEST", 0, "Yes");
  EXPECT_EQ(XDBERROR(), kXdbOk);
  // A value of exactly the field's width is no error; the limit is passed with the first character
  // more.
  XDBASSIGNFIELD(db_, "", 1, std::string(kAppNameWidth, 'n'));
  EXPECT_EQ(XDBERROR(), kXdbOk);
  XDBASSIGNFIELD(db_, "", 2, std::string(kRegCodeWidth + 5, 'r'));
  EXPECT_EQ(XDBERROR(), kXdbValueTooLong);
  // The error left by the cut does not block the add: the record is stored with the code shortened
  // to the field's width and the other fields as assigned.
  XDBADDRECORD(db_);
  EXPECT_EQ(XDBFIELDVALUE(db_, "", 1), std::string(kAppNameWidth, 'n'));
  EXPECT_EQ(XDBFIELDVALUE(db_, "", 2), std::string(kRegCodeWidth, 'r'));
  EXPECT_EQ(XDBFIELDVALUE(db_, "", 4), "Yes");
}

TEST_F(FieldTest, BufferIsKeptAfterAnAddAndBlankedByClear) {
  OpenApplication();
  Add(AppRow{"first", "c1", "e1", "Yes"});
  XDBASSIGNFIELD(db_, "", 1, "second");
  XDBADDRECORD(db_);  // the other three fields are still those of the buffer
  EXPECT_EQ(XDBFIELDVALUE(db_, "", 2), "c1");
  XDBCLEARBUFFER(db_);
  XDBASSIGNFIELD(db_, "", 1, "third");
  XDBADDRECORD(db_);
  EXPECT_EQ(XDBFIELDVALUE(db_, "", 2), "");
  EXPECT_EQ(XDBRECORDNUMBER(db_), 3);
}

using ChangeTest = XbaseTest;

TEST_F(ChangeTest, ChangesReachTheFilesAfterEveryCall) {
  OpenApplication();
  AddNames({"delta", "alpha", "charlie"});
  // A second handle reads the files as they stand on disk, index included.
  auto onDisk = [&] {
    const DatabaseHandle other = XDBOPEN(Path("Application.dbf"), kXdbReadOnlyMode);
    const IndexHandle index = XDBOPENINDEX(Path("Application.idx"), other);
    std::vector<std::string> names;
    // The walk does not skip deleted records, so a star is added to the name of any that carries
    // the flag. A mark that had reached the disk would therefore show in the lists compared below.
    for (XDBMOVEFIRST(other, index); !XDBEOF(other); XDBMOVENEXT(other, index))
      names.push_back(XDBFIELDVALUE(other, "", 1) + (XDBDELETED(other) ? "*" : ""));
    std::string fault;
    EXPECT_EQ(XdbCheck(other, index, fault), kXdbOk) << fault;
    XDBCLOSE(other);
    return names;
  };
  EXPECT_EQ(onDisk(), (std::vector<std::string>{"alpha", "charlie", "delta"}));
  XDBCLEARBUFFER(db_);
  // The new name goes over "delta", record 1, so its key must leave the end of the index and go in
  // between alpha (2) and charlie (3).
  XDBASSIGNFIELD(db_, "", 1, "bravo");
  int record = 1;
  XDBPUTRECORD(db_, record);
  EXPECT_EQ(record, 1);
  EXPECT_EQ(XDBRECORDNUMBER(db_), 1);
  EXPECT_EQ(onDisk(), (std::vector<std::string>{"alpha", "bravo", "charlie"}));
  XDBDELETERECORD(db_, 2);  // a mark in the handle: the files change only with the pack
  EXPECT_EQ(onDisk(), (std::vector<std::string>{"alpha", "bravo", "charlie"}));
  XDBPACK(db_);
  EXPECT_EQ(XDBERROR(), kXdbOk);
  EXPECT_EQ(XDBRECORDCOUNT(db_), 2);
  EXPECT_EQ(XDBRECORDNUMBER(db_), 1);
  EXPECT_EQ(FileOrder(), (std::vector<std::string>{"bravo", "charlie"}));
  EXPECT_EQ(onDisk(), (std::vector<std::string>{"bravo", "charlie"}));
  EXPECT_FALSE(std::filesystem::exists(Path("Application.dbf.new")));
  EXPECT_FALSE(std::filesystem::exists(Path("Application.idx.new")));
}

TEST_F(ChangeTest, PackRenumbersAndSeeksFindTheNewNumbers) {
  OpenApplication();
  AddNames({"a", "b", "c", "d", "e"});
  XDBDELETERECORD(db_, 1);
  XDBDELETERECORD(db_, 3);
  // Records 2, 4 and 5 close up to become 1, 2 and 3. The index must follow: "e" is now found as
  // record 3, and the second round of deletes uses the new numbers.
  XDBPACK(db_);
  EXPECT_EQ(FileOrder(), (std::vector<std::string>{"b", "d", "e"}));
  ASSERT_EQ(XDBSEEK(db_, index_, "E"), 1);
  EXPECT_EQ(XDBRECORDNUMBER(db_), 3);
  EXPECT_EQ(XDBSEEK(db_, index_, "A"), 0);
  XDBDELETERECORD(db_, 1);
  XDBDELETERECORD(db_, 2);
  XDBDELETERECORD(db_, 3);
  XDBPACK(db_);
  EXPECT_EQ(XDBRECORDCOUNT(db_), 0);
  EXPECT_EQ(XDBEOF(db_), 1);
  Reopen();
  EXPECT_EQ(XDBRECORDCOUNT(db_), 0);
}

// A pack copies the table a megabyte at a time: records deleted at the edges of those blocks, a
// run of them across one edge, the first record and the last go, and every other record stays, in
// its order, in the file and in the index.
TEST_F(ChangeTest, PackKeepsEveryOtherRecordAcrossItsCopyBlocks) {
  OpenApplication();
  int recordLength = 1;  // the deletion flag
  for (int field = 1; field <= XdbFieldCount(db_); ++field)
    recordLength += XdbFieldWidth(db_, field);
  // Whole records that fit in one megabyte, taken from the real field widths so that the block
  // edges below stay right if the table's layout changes. The count makes three such blocks and a
  // short last one of 7 records.
  const int perBlock = (1 << 20) / recordLength;
  const int count = 3 * perBlock + 7;
  XdbFileOps unsynced = XdbRealFileOps();  // filling the table is not under test: no syncs
  unsynced.fsync = [](int) { return 0; };
  unsynced.fdatasync = [](int) { return 0; };
  XdbSetFileOps(&unsynced);
  std::vector<std::string> names;
  // Counting from 1000000 gives the numbers in the names the same number of digits, so they sort
  // in the order they are added and one list can serve for both the file order and the index
  // order.
  for (int n = 1; n <= count; ++n)
    names.push_back("n" + std::to_string(1000000 + n));
  AddNames(names);
  // The real file calls are put back before the pack, which is what is being tested. It must also
  // happen before the test returns, since the engine was given the address of a local variable.
  XdbSetFileOps(nullptr);
  std::vector<int> deleted{1, perBlock, perBlock + 1, count};
  // Five records go here, the last three of the second block and the first two of the third, so
  // the copy has to drop a run that starts in one block and ends in the next.
  for (int n = 2 * perBlock - 2; n <= 2 * perBlock + 2; ++n)
    deleted.push_back(n);
  std::vector<std::string> kept;
  for (int n = 1; n <= count; ++n)
    if (std::find(deleted.begin(), deleted.end(), n) == deleted.end())
      kept.push_back(names[std::size_t(n) - 1]);
  XDBRESETERROR();
  for (const int record : deleted)
    XDBDELETERECORD(db_, record);
  XDBPACK(db_);
  ASSERT_EQ(XDBERROR(), kXdbOk);
  EXPECT_EQ(FileOrder(), kept);
  EXPECT_EQ(WalkForward(), kept);
  Reopen();
  EXPECT_EQ(FileOrder(), kept);
  EXPECT_EQ(WalkForward(), kept);
}

TEST_F(ChangeTest, PutKeepsTheDeletionFlagAndMovesTheKey) {
  OpenApplication();
  AddNames({"a", "m", "z"});
  XDBDELETERECORD(db_, 2);
  XDBCLEARBUFFER(db_);
  XDBASSIGNFIELD(db_, "", 1, "zz");
  int record = 2;
  XDBPUTRECORD(db_, record);
  EXPECT_EQ(XDBDELETED(db_), 1);
  // The deleted record stays in the index under its new key until a pack removes it, so "zz" is
  // still met on the walk.
  EXPECT_EQ(WalkForward(), (std::vector<std::string>{"a", "z", "zz"}));
  // One past the last record: a put replaces and must not append, so the call fails and the count
  // stays at 3.
  record = 4;
  XDBPUTRECORD(db_, record);
  EXPECT_EQ(XDBERROR(), kXdbRecordOutOfRange);
  EXPECT_EQ(XDBRECORDCOUNT(db_), 3);
}

TEST_F(ChangeTest, ReindexCatchesUpWithChangesMadeWithoutTheIndex) {
  OpenApplication();
  AddNames({"m"});
  XDBCLOSE(db_);
  db_ = XDBOPEN(Path("Application.dbf"), 0);  // no index open: it falls behind
  AddNames({"c", "x"});
  XDBCLOSE(db_);
  db_ = XDBOPEN(Path("Application.dbf"), 0);
  index_ = XDBOPENINDEX(Path("Application.idx"), db_);
  std::string fault;
  EXPECT_EQ(XdbCheck(db_, index_, fault), kXdbDamagedIndex);
  EXPECT_EQ(WalkForward(), (std::vector<std::string>{"m"}));  // the index as it stood
  XDBREINDEX(db_, index_, 0);
  EXPECT_EQ(WalkForward(), (std::vector<std::string>{"c", "m", "x"}));
  EXPECT_EQ(XdbCheck(db_, index_, fault), kXdbOk) << fault;
  Reopen();
  EXPECT_EQ(WalkForward(), (std::vector<std::string>{"c", "m", "x"}));
}

// An index file that lists the table's records but is wrong in one way the rebuild must see.
struct StaleIndexCase {
  const char* name;
  std::vector<std::string> names;      // the table, in file order
  std::vector<std::uint32_t> records;  // record numbers written into the one leaf, in order
  std::vector<std::string> renamed;    // names put over records 1.. without the index open
  std::vector<std::string> walkAfter;  // index order after the rebuild
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes and not by its name.
void PrintTo(const StaleIndexCase& row, std::ostream* out) {
  *out << row.name;
}

class StaleIndexTest : public XbaseTest, public ::testing::WithParamInterface<StaleIndexCase> {};

TEST_P(StaleIndexTest, ReindexLevelsAnIndexThatDiffersInAnyWay) {
  const StaleIndexCase& row = GetParam();
  OpenApplication();
  AddNames(row.names);
  XDBCLOSE(db_);
  db_ = XDBOPEN(Path("Application.dbf"), 0);
  // With no index open these puts change the table alone, so the index file keeps the old keys for
  // the renamed records.
  for (std::size_t i = 0; i < row.renamed.size(); ++i) {
    XDBCLEARBUFFER(db_);
    XDBASSIGNFIELD(db_, "APPNAME", 0, row.renamed[i]);
    int record = int(i + 1);
    XDBPUTRECORD(db_, record);
  }
  XDBCLOSE(db_);
  db_ = 0;
  std::string index = ReadFile("Application.idx");
  // The entries start 12 bytes into the leaf at offset 512, each a key followed by a record number
  // of four bytes, high byte first: 9 is written as 0, 0, 0, 9. The loop below overwrites the
  // numbers and leaves the keys, so the index can be wrong in its numbers while its keys still
  // look right.
  constexpr std::size_t kLeaf = 512, kEntries = kLeaf + 12, kEntry = kNameKeyWidth + 4;
  for (std::size_t i = 0; i < row.records.size(); ++i)
    for (int b = 0; b < 4; ++b)
      index[kEntries + i * kEntry + kNameKeyWidth + std::size_t(b)] =
          static_cast<char>(row.records[i] >> (8 * (3 - b)));
  WriteFile("Application.idx", index);

  db_ = XDBOPEN(Path("Application.dbf"), 0);
  index_ = XDBOPENINDEX(Path("Application.idx"), db_);
  ASSERT_NE(index_, 0);
  XDBREINDEX(db_, index_, 0);
  std::string fault;
  EXPECT_EQ(XdbCheck(db_, index_, fault), kXdbOk) << fault;
  EXPECT_EQ(WalkForward(), row.walkAfter);
  XDBCLOSE(db_);
  db_ = XDBOPEN(Path("Application.dbf"), 0);
  index_ = XDBOPENINDEX(Path("Application.idx"), db_);
  EXPECT_EQ(XdbCheck(db_, index_, fault), kXdbOk) << "on disk: " << fault;
}

// Each case defeats a cheaper comparison. Renaming c to b keeps the record order, so just the key
// differs. With {1, 1, 3} the keys still match, since records 1 and 2 are both "a", and only the
// numbers show that record 2 is absent. GoogleTest allows letters, digits and underscores in case
// names, so these descriptions pass through CaseName.
INSTANTIATE_TEST_SUITE_P(
    Cases, StaleIndexTest,
    ::testing::Values(
        StaleIndexCase{"sound", {"a", "b", "c"}, {1, 2, 3}, {}, {"a", "b", "c"}},
        StaleIndexCase{"a key changed, order unchanged",
                       {"a", "c", "e"},
                       {1, 2, 3},
                       {"a", "b"},
                       {"a", "b", "e"}},
        StaleIndexCase{
            "one record twice, equal keys", {"a", "a", "b"}, {1, 1, 3}, {}, {"a", "a", "b"}},
        StaleIndexCase{
            "equal keys out of record order", {"a", "a", "b"}, {2, 1, 3}, {}, {"a", "a", "b"}},
        StaleIndexCase{
            "a record beyond the table", {"a", "a", "b"}, {1, 9, 3}, {}, {"a", "a", "b"}},
        StaleIndexCase{"record numbers swapped", {"a", "b", "c"}, {2, 1, 3}, {}, {"a", "b", "c"}}),
    [](const auto& info) { return CaseName(info.param.name); });

TEST_F(ChangeTest, ReindexDoesNotRewriteAnUnchangedIndex) {
  OpenApplication();
  AddNames({"a", "b"});
  const auto before = std::filesystem::last_write_time(Path("Application.idx"));
  // The time is set back an hour so that a rewrite is sure to show; one made within the resolution
  // of the file clock could otherwise leave the same time.
  std::filesystem::last_write_time(Path("Application.idx"), before - std::chrono::hours(1));
  Reopen();
  EXPECT_EQ(std::filesystem::last_write_time(Path("Application.idx")),
            before - std::chrono::hours(1));
}

using HandleTest = XbaseTest;

TEST_F(HandleTest, FailedOpensSetTheErrorAndReturnZero) {
  WriteFile("junk.dbf", "this is not a table at all, not even close to one");
  std::filesystem::create_directory(Path("folder.dbf"));
  struct Row {
    const char* name;
    std::string file;
    int error;
  };
  const std::vector<Row> rows{
      {"missing", Path("none.dbf"), kXdbFileMissing},
      {"a folder", Path("folder.dbf"), kXdbNotAFile},
      {"not a table", Path("junk.dbf"), kXdbNotATable},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    XDBRESETERROR();
    EXPECT_EQ(XDBOPEN(row.file, 0), 0);
    EXPECT_EQ(XDBERROR(), row.error);
  }
  XDBRESETERROR();
  EXPECT_EQ(XDBOPEN(Path("Application.dbf"), 7), 0);
  EXPECT_EQ(XDBERROR(), kXdbBadArgument);
  XDBRESETERROR();
  OpenApplication();
  XDBRESETERROR();
  EXPECT_EQ(XDBOPENINDEX(Path("none.idx"), db_), 0);
  EXPECT_EQ(XDBERROR(), kXdbFileMissing);
  XDBRESETERROR();
  EXPECT_EQ(XDBOPENINDEX(Path("Application.idx"), 0), 0);
  EXPECT_EQ(XDBERROR(), kXdbBadHandle);
  XDBRESETERROR();
  EXPECT_EQ(XDBOPENINDEX(Path("user.idx"), db_), 0);  // UPPER(LNAME) on Application.dbf
  EXPECT_EQ(XDBERROR(), kXdbIndexMismatch);
}

TEST_F(HandleTest, CallsOnBadHandlesChangeNothingAndCountZero) {
  OpenApplication();
  AddNames({"kept"});
  const std::string before = ReadFile("Application.dbf");
  const std::string indexBefore = ReadFile("Application.idx");
  const DatabaseHandle user = XDBOPEN(Path("User.dbf"), 0);
  // This handle is open and valid but belongs to another table. Used with the first table it must
  // be refused just like 0 or a number never given out.
  const IndexHandle otherTablesIndex = XDBOPENINDEX(Path("user.idx"), user);
  for (const DatabaseHandle bad : {0, 9999}) {
    SCOPED_TRACE(bad);
    int record = 1;
    XDBRESETERROR();
    EXPECT_EQ(XDBRECORDCOUNT(bad), 0);
    EXPECT_EQ(XDBERROR(), kXdbBadHandle);
    EXPECT_EQ(XDBRECORDNUMBER(bad), 0);
    // Neither flag is raised for a bad handle, so a caller has to look at the error number to
    // learn that there is no table to walk.
    EXPECT_EQ(XDBEOF(bad), 0);
    EXPECT_EQ(XDBBOF(bad), 0);
    EXPECT_EQ(XDBSEEK(bad, index_, "KEPT"), 0);
    EXPECT_EQ(XDBSEEKPARTIAL(bad, index_, "K"), 0);
    EXPECT_EQ(XDBFIELDVALUE(bad, "APPNAME", 0), "");
    XDBGETRECORD(bad, 1);
    XDBMOVEFIRST(bad, index_);
    XDBCLEARBUFFER(bad);
    XDBASSIGNFIELD(bad, "", 1, "x");
    XDBADDRECORD(bad);
    XDBPUTRECORD(bad, record);
    XDBDELETERECORD(bad, 1);
    XDBPACK(bad);
    XDBREINDEX(bad, index_, 0);
    XDBCLOSE(bad);
    EXPECT_EQ(XDBERROR(), kXdbBadHandle);
  }
  for (const IndexHandle bad : {0, 9999, otherTablesIndex}) {
    SCOPED_TRACE(bad);
    // The table has one record, so a step that took effect would end at EOF and the name would
    // read empty. Standing on record 1 first is what makes the check of the name meaningful.
    XDBGETRECORD(db_, 1);
    XDBRESETERROR();
    XDBMOVEFIRST(db_, bad);
    XDBMOVENEXT(db_, bad);
    XDBREINDEX(db_, bad, 0);
    EXPECT_EQ(XDBSEEK(db_, bad, "KEPT"), 0);
    EXPECT_EQ(XDBERROR(), kXdbBadHandle);
    EXPECT_EQ(Name(), "kept");  // the position did not move
  }
  XDBRESETERROR();
  XDBGETRECORD(db_, 2);
  EXPECT_EQ(XDBERROR(), kXdbRecordOutOfRange);
  EXPECT_EQ(ReadFile("Application.dbf"), before);
  EXPECT_EQ(ReadFile("Application.idx"), indexBefore);
  XDBCLOSE(user);  // a file still open cannot be removed on Windows
}

TEST_F(HandleTest, ReadOnlyTablesRefuseChanges) {
  OpenApplication();
  AddNames({"kept"});
  XDBCLOSE(db_);
  db_ = XDBOPEN(Path("Application.dbf"), kXdbReadOnlyMode);
  const std::string before = ReadFile("Application.dbf");
  XDBRESETERROR();
  XDBADDRECORD(db_);
  EXPECT_EQ(XDBERROR(), kXdbReadOnly);
  XDBDELETERECORD(db_, 1);
  XDBPACK(db_);
  EXPECT_EQ(XDBRECORDCOUNT(db_), 1);
  EXPECT_EQ(ReadFile("Application.dbf"), before);
}

TEST_F(HandleTest, ErrorTextsNameEveryNumber) {
  // The loop relies on the error numbers running without a gap from kXdbOk to kXdbOutOfMemory; a
  // number added after the last one is not covered until this bound is moved.
  for (int error = kXdbOk; error <= kXdbOutOfMemory; ++error)
    EXPECT_STRNE(XdbErrorText(error), "unknown error") << error;
  EXPECT_STREQ(XdbErrorText(999), "unknown error");
  EXPECT_STREQ(XdbErrorText(-1), "unknown error");
}

// Random appends, puts, deletes and packs, compared after each step with a std::multimap of
// (upper-cased key, record number) and the file order kept in a vector.
TEST_F(ChangeTest, RandomChangesMatchAReferenceModel) {
  OpenApplication();
  // The fixed seed lets a failing step, named by the trace, come up again when the same build is
  // run again.
  std::mt19937 random(12345);
  // The stems are chosen to collide: alpha and Alpha differ in case alone, and the two long ones
  // share their first 25 characters, so the digit added to them falls outside the key. Many
  // records then have equal keys, and their order rests on the record number.
  const std::vector<std::string> stems{"alpha",
                                       "Alpha",
                                       "beta",
                                       "\xE9t\xE9",
                                       "Zed",
                                       "twenty-five characters ab",
                                       "twenty-five characters abc"};
  std::vector<std::pair<std::string, bool>> rows;  // name, deleted
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    const int action = static_cast<int>(random() % 10);
    const std::string name = stems[random() % stems.size()] + std::to_string(random() % 5);
    // Of ten draws five append, two put, two delete and one packs. An empty table forces an
    // append, which also keeps the remainders by rows.size() below from dividing by zero.
    if (action < 5 || rows.empty()) {
      AddNames({name});
      rows.push_back({name, false});
    } else if (action < 7) {
      int record = static_cast<int>(random() % rows.size()) + 1;
      XDBCLEARBUFFER(db_);
      XDBASSIGNFIELD(db_, "", 1, name);
      XDBPUTRECORD(db_, record);
      // Just the name changes in the model, because a put leaves the deletion mark of the record
      // as it was.
      rows[std::size_t(record - 1)].first = name;
    } else if (action < 9) {
      const int record = static_cast<int>(random() % rows.size()) + 1;
      XDBDELETERECORD(db_, record);
      rows[std::size_t(record - 1)].second = true;
    } else {
      XDBPACK(db_);
      // The rows that stay keep their order, so a row's place in the vector plus one is again its
      // record number, as after the real pack.
      std::erase_if(rows, [](const auto& row) { return row.second; });
    }
    ASSERT_EQ(XDBERROR(), kXdbOk);
    // Rows go in by rising record number, and a multimap puts an equal key after those already
    // there, so equal keys come out in file order. std::string compares characters as unsigned
    // bytes, which puts the accented names after "Zed" as the index does.
    std::multimap<std::string, int> model;
    for (std::size_t i = 0; i < rows.size(); ++i)
      model.emplace(AnsiUpper(rows[i].first.substr(0, kNameKeyWidth)), int(i) + 1);
    std::vector<int> expected;
    for (const auto& [key, record] : model)
      expected.push_back(record);
    std::vector<int> walked;
    for (XDBMOVEFIRST(db_, index_); !XDBEOF(db_); XDBMOVENEXT(db_, index_))
      walked.push_back(XDBRECORDNUMBER(db_));
    ASSERT_EQ(walked, expected);
    ASSERT_EQ(XDBRECORDCOUNT(db_), int(rows.size()));
  }
  Reopen();
  std::string fault;
  EXPECT_EQ(XdbCheck(db_, index_, fault), kXdbOk) << fault;
}

}  // namespace
