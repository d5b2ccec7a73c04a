// Groups: the list and count text byte for byte (0, 1, several, long values, column order); the
// main window's status line; the lookup warnings when a window is missing.

#include <filesystem>

#include "registry_fixture.h"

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

}  // namespace
