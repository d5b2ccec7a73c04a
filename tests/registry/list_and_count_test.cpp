// Groups: the list and count text byte for byte (0, 1, several, long values, column order); the
// main window's status line; the lookup warnings when a window is missing; the list after a
// save or a delete, changed line by line, against the whole list read again.

#include <filesystem>

#include "forms_internal.h"
#include "forms_list_view.h"
#include "registry_fixture.h"
#include "xbase.h"

namespace {

struct ListCase {
  const char* name;
  std::vector<ApplicationRecord> stored;
  std::string list;
  std::string count;
};

void PrintTo(const ListCase& row, std::ostream* out) {
  *out << row.name;
}

class ListTest : public RegistryTest, public ::testing::WithParamInterface<ListCase> {};

const ListCase kListCases[] = {
    {"no records", {}, "", ""},
    {"one record",
     {{"Alpha", "A-1", "alpha@vendor.com", "Yes"}},
     "Alpha                      A-1                   Yes  alpha@vendor.com         \r\n",
     "  Data for  1  Applications stored in TOVRI"},
    {"several records in name order without regard to case, request before e-mail",
     {{"Zeta", "Z-3", "zeta@z.example", "yes"},
      {"alpha", "a-1", "sales@alpha.example", "Yes"},
      {"Mike", "M-22", "mike@m.example", "No"}},
     "alpha                      a-1                   Yes  sales@alpha.example      \r\n"
     "Mike                       M-22                  No   mike@m.example           \r\n"
     "Zeta                       Z-3                   yes  zeta@z.example           \r\n",
     "  Data for  3  Applications stored in TOVRI"},
    {"values longer than their columns are cut, empty ones filled",
     {{"Bookkeeping Assistant Professional Edition", "ABCDE-FGHIJ-KLMNO-PQRST",
       "registrations@bookkeeping-assistant.example", "Yes"},
      {"Short", "", "", ""}},
     "Bookkeeping Assistant Pro  ABCDE-FGHIJ-KLMNO-PQ  Yes  registrations@bookkeeping\r\n"
     "Short                                                                          \r\n",
     "  Data for  2  Applications stored in TOVRI"},
};

TEST_P(ListTest, ListAndCountShowEveryStoredRecordByteForByte) {
  const ListCase& row = GetParam();
  StoreApplications(row.stored);
  SetStatusLine("earlier text");
  std::string list, count;
  WithDialogOpen([&](WindowHandle dialog) {
    list = GetControlText(dialog, kApplicationList);
    count = GetControlText(dialog, kCountLine);
  });
  EXPECT_EQ(list, row.list);
  EXPECT_EQ(count, row.count);
  // With records the status line repeats the count; with none it keeps what it showed.
  EXPECT_EQ(StatusLine(), row.stored.empty() ? "earlier text" : row.count);
  EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, ListTest, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return CaseName(info.param.name); });

TEST_F(RegistryTest, CountTextKeepsItsBlanksForLargeCounts) {
  std::vector<ApplicationRecord> many;
  for (int i = 0; i < 1234; ++i)
    many.push_back({"App " + std::to_string(i), "c", "e", "No"});
  StoreApplications(many);
  std::string count;
  std::size_t lines = 0;
  WithDialogOpen([&](WindowHandle dialog) {
    count = GetControlText(dialog, kCountLine);
    const std::string list = GetControlText(dialog, kApplicationList);
    EXPECT_EQ(list.size(), 1234u * 81u);
    for (std::size_t at = list.find("\r\n"); at != std::string::npos;
         at = list.find("\r\n", at + 2))
      ++lines;
  });
  EXPECT_EQ(count, "  Data for  1234  Applications stored in TOVRI");
  EXPECT_EQ(lines, 1234u);
}

TEST_F(RegistryTest, MissingWindowsAreReportedByTheirLookups) {
  StoreApplications({{"Alpha", "A-1", "a@x", "Yes"}});

  SCOPED_TRACE("no dialog: the count and the list each say so");
  ApplicationList();
  ExpectMessages({{"wHandle Error 1005 in ApplicationCount Function", MB_WARNING},
                  {kDialogMissing, MB_WARNING}});

  SCOPED_TRACE("no main window: the dialog opens without owner, the count says so");
  messages.clear();
  CloseDialog(mainWindow, 0);
  mainWindow = nullptr;
  std::string count;
  WithDialogOpen([&](WindowHandle dialog) { count = GetControlText(dialog, kCountLine); });
  ExpectMessages({{"wHandle Error in Application Information Dialog Function", MB_WARNING},
                  {"wHandle Error 1010 in ApplicationCount Function", MB_WARNING}});
  EXPECT_EQ(count, CountText(1));
}

TEST_F(RegistryTest, ListAndCountAreEmptiedWhenTheTableCannotBeOpened) {
  std::filesystem::remove(PathOf("Application.dbf"));
  SetStatusLine("earlier text");
  std::string list = "not read", count = "not read";
  WithDialogOpen([&](WindowHandle dialog) {
    list = GetControlText(dialog, kApplicationList);
    count = GetControlText(dialog, kCountLine);
  });
  EXPECT_EQ(list, "");
  EXPECT_EQ(count, "");
  EXPECT_EQ(StatusLine(), "earlier text");
  ASSERT_EQ(messages.size(), 1u);  // the refresh opens the table once, for count and list
  for (const ShownMessage& shown : messages) {
    EXPECT_EQ(shown.title, "TOVRI Application Database");
    EXPECT_EQ(shown.text.rfind("Error:  ", 0), 0u) << shown.text;
  }
}

// ---- The list after a change ----------------------------------------------------------------

struct RefreshCase {
  const char* name;
  int button;
  FormState form;  // typed before the press; for a delete, the name box
  std::vector<int> answers;
  int recordsAfter;
  // Another writer changes a record's code between the list's reading and the press.
  bool changedByAnotherWriter = false;
};

void PrintTo(const RefreshCase& row, std::ostream* out) {
  *out << row.name;
}

constexpr int kGenerated = 3000;  // about four blocks of the list's text

std::vector<ApplicationRecord> RefreshTable() {
  std::vector<ApplicationRecord> records;
  for (int i = 0; i < kGenerated; ++i) {
    const std::string number = std::to_string(10000 + (i * 7919) % kGenerated);
    records.push_back(
        {"App " + number, "code-" + number, number + "@vendor.example", i % 2 ? "Yes" : "No"});
  }
  records.push_back({"A very long application name exceeding 2", "e2", "two@long.example", "Yes"});
  records.push_back({"A VERY LONG APPLICATION NAME, third", "t", "three@long.example", "No"});
  records.push_back({"A very long application name exceeding", "e", "one@long.example", "No"});
  records.push_back(
      {"\xC9"
       "clair Editor",
       "\xE9-1", "e@eclair.example", "No"});
  records.push_back(
      {"\xE9"
       "clair tools",
       "\xE9-2", "t@eclair.example", "Yes"});
  records.push_back({"Zo\xEB", "z", "z@zoe.example", "No"});
  return records;
}

const int kStored = kGenerated + 6;

const RefreshCase kRefreshCases[] = {
    {"save over a record in the middle",
     kSaveButton,
     {"app 11500", "new code", "new@vendor.example", 1, 0},
     {IDYES},
     kStored},
    {"save of a new name in the middle",
     kSaveButton,
     {"App 11500 and more", "c", "m@vendor.example", 0, 1},
     {},
     kStored + 1},
    {"save of a new name before every other",
     kSaveButton,
     {"!First", "c", "f@vendor.example", 0, 1},
     {},
     kStored + 1},
    {"save of a new name after every other",
     kSaveButton,
     {"\xFF last", "c", "l@vendor.example", 0, 1},
     {},
     kStored + 1},
    {"save of a new name into a run of names sharing their key",
     kSaveButton,
     {"A very long application name, fourth", "f", "f@long.example", 1, 0},
     {},
     kStored + 1},
    {"save over a name above 0x7F",
     kSaveButton,
     {"\xC9"
      "CLAIR TOOLS",
      "new", "t@eclair.example", 1, 0},
     {IDYES},
     kStored},
    {"delete in the middle", kDeleteButton, {"App 12000", "", "", 0, 0}, {IDYES}, kStored - 1},
    {"delete of the first", kDeleteButton, {"A", "", "", 0, 0}, {IDYES}, kStored - 1},
    {"delete from a run of names sharing their key",
     kDeleteButton,
     {"A very long application name exceeding 2", "", "", 0, 0},
     {IDYES},
     kStored - 1},
    {"delete of the last", kDeleteButton, {"Zo", "", "", 0, 0}, {IDYES}, kStored - 1},
    {"save after another writer changed the table",
     kSaveButton,
     {"App 11500", "new code", "new@vendor.example", 1, 0},
     {IDYES},
     kStored,
     true},
};

class ListRefreshTest : public RegistryTest, public ::testing::WithParamInterface<RefreshCase> {};

// The list a save or a delete leaves is byte for byte the list read again whole; while nobody
// else wrote to the table, the list took only the lines of the changed key and the rest of
// their blocks.
TEST_P(ListRefreshTest, TheChangedListIsTheWholeListReadAgain) {
  const RefreshCase& row = GetParam();
  StoreApplications(RefreshTable());
  std::string changed, whole;
  std::vector<std::string> changedLines;
  long long taken = 0;
  WithDialogOpen([&](WindowHandle dialog) {
    const auto* list =
        qobject_cast<const FormListView*>(WidgetOf(GetControl(dialog, kApplicationList)));
    ASSERT_NE(list, nullptr);
    const std::string before = GetControlText(dialog, kApplicationList);
    ASSERT_EQ(before.size(), std::size_t(kStored) * 81);
    if (row.changedByAnotherWriter) {
      // Another writer of the same folder, through the engine, as a second instance would.
      const DatabaseHandle table = XDBOPEN("Application.dbf", 0);
      XDBGETRECORD(table, 1);
      XDBASSIGNFIELD(table, "", 2, "changed by another writer");
      int record = 1;
      XDBPUTRECORD(table, record);
      XDBCLOSE(table);
      ASSERT_EQ(XDBERROR(), 0);
    }
    // Lines at both ends and in the middle are read first, so that their blocks are held
    // unpacked when the change comes.
    for (int line : {0, kStored / 2, kStored - 1, kStored})
      GetControlLine(dialog, kApplicationList, line);
    FillForm(dialog, row.form);
    answers = row.answers;
    const long long takenBefore = list->Text().BytesTaken();
    Click(dialog, row.button);
    taken = list->Text().BytesTaken() - takenBefore;
    changed = GetControlText(dialog, kApplicationList);
    const int lineCount = GetControlLineCount(dialog, kApplicationList);
    for (int line = 0; line < lineCount; ++line)
      changedLines.push_back(GetControlLine(dialog, kApplicationList, line));
    ApplicationList();
    whole = GetControlText(dialog, kApplicationList);
  });
  EXPECT_EQ(changed, whole);
  // Each line read alone is the whole list's line: the first, the last, the changed ones.
  ASSERT_EQ(changedLines.size(), std::size_t(row.recordsAfter) + 1);
  for (std::size_t line = 0; line < changedLines.size(); ++line) {
    const std::string wholeLine = whole.substr(line * 81, line < changedLines.size() - 1 ? 79 : 0);
    ASSERT_EQ(changedLines[line], wholeLine) << "line " << line;
  }
  EXPECT_EQ(changed.size(), std::size_t(row.recordsAfter) * 81);
  if (row.changedByAnotherWriter)
    EXPECT_NE(changed.find("changed by another"), std::string::npos);
  else
    EXPECT_LT(taken, 2 * 64 * 1024 + 1000) << "the whole list was taken again";
  EXPECT_TRUE(answers.empty()) << "a question was not asked";
}

INSTANTIATE_TEST_SUITE_P(Rows, ListRefreshTest, ::testing::ValuesIn(kRefreshCases),
                         [](const auto& info) { return CaseName(info.param.name); });

}  // namespace
