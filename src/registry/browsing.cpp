// Browsing: the list and count of the stored applications, New, and stepping in name order.
//
// Nothing survives between button presses: the record on view is the one named in the name box,
// and Next and Previous work their position out again from that text each time.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "data.h"
#include "registry.h"
#include "registry_internal.h"

namespace {

constexpr int kListNameWidth = 25;
constexpr int kListCodeWidth = 20;
constexpr int kListRequestWidth = 3;
constexpr int kListEmailWidth = 25;
constexpr const char* kColumnGap = "  ";
constexpr std::size_t kListLineLength =
    kListNameWidth + kListCodeWidth + kListRequestWidth + kListEmailWidth + 3 * 2 + 2;

void AppendColumn(std::string& line, const std::string& value, int width) {
  const std::size_t columnWidth = static_cast<std::size_t>(width);
  line.append(value, 0, columnWidth);
  if (value.size() < columnWidth)
    line.append(columnWidth - value.size(), ' ');
}

// Appends one list line to `lines` without building it apart first.
void AppendListLine(std::string& lines, const std::string& name, const std::string& code,
                    const std::string& request, const std::string& email) {
  AppendColumn(lines, name, kListNameWidth);
  lines += kColumnGap;
  AppendColumn(lines, code, kListCodeWidth);
  lines += kColumnGap;
  AppendColumn(lines, request, kListRequestWidth);
  lines += kColumnGap;
  AppendColumn(lines, email, kListEmailWidth);
  lines += "\r\n";
}

struct ListedRecord {
  NamePlace place;
  std::string name, code, request, email;
};

ListedRecord ReadListedRecord() {
  ListedRecord record;
  record.name = XDBFIELDVALUE(ApplicationDatabase, "APPNAME", 0);
  record.code = XDBFIELDVALUE(ApplicationDatabase, "REGCODE", 0);
  record.request = XDBFIELDVALUE(ApplicationDatabase, "REQUEST", 0);
  record.email = XDBFIELDVALUE(ApplicationDatabase, "VEMAIL", 0);
  record.place = {ApplicationNameKey(record.name), {}, {}, XDBRECORDNUMBER(ApplicationDatabase)};
  return record;
}

// Lists the records of one key in name order and empties the run. Only a run of two or more
// needs the whole upper-cased names.
void AppendRun(std::string& lines, std::vector<ListedRecord>& run) {
  if (run.size() > 1) {
    for (ListedRecord& record : run) {
      record.place.upperName = AnsiUpper(record.name);
      record.place.name = record.name;
    }
    std::sort(run.begin(), run.end(),
              [](const ListedRecord& a, const ListedRecord& b) { return a.place < b.place; });
  }
  for (const ListedRecord& record : run)
    AppendListLine(lines, record.name, record.code, record.request, record.email);
  run.clear();
}

enum class Direction { Forward, Backward };

void Step(Direction direction) {
  OpenApplicationDatabase();
  if (XDBRECORDCOUNT(ApplicationDatabase) == 0) {
    SystemMessage("There are no Application records to display", MB_NOTICE);
    XDBCLOSE(ApplicationDatabase);
    return;
  }
  WindowHandle dialog = FindApplicationDialogOrWarn();
  if (dialog == nullptr) {
    XDBCLOSE(ApplicationDatabase);
    return;
  }

  const std::string nameBox = GetControlText(dialog, kNameBox);
  const bool forward = direction == Direction::Forward;
  std::optional<NamePlace> shown;
  if (ApplicationNameKey(nameBox) != std::string(kNameKeyWidth, ' ')) {
    const ShownBoxes boxes = {nameBox, GetControlText(dialog, kCodeBox),
                              GetControlText(dialog, kEmailBox)};
    if (const std::optional<NamePlace> named = NamedInNameBox(boxes))
      shown = forward ? AfterInNameOrder(*named) : BeforeInNameOrder(*named);
  }
  // No record named, or none beyond it: stepping wraps around.
  if (!shown)
    shown = forward ? FirstInNameOrder() : LastInNameOrder();
  if (shown)
    XDBGETRECORD(ApplicationDatabase, shown->record);

  ShowApplication(dialog, XDBFIELDVALUE(ApplicationDatabase, "APPNAME", 0),
                  XDBFIELDVALUE(ApplicationDatabase, "REGCODE", 0),
                  XDBFIELDVALUE(ApplicationDatabase, "VEMAIL", 0),
                  XDBFIELDVALUE(ApplicationDatabase, "REQUEST", 0));
  XDBCLOSE(ApplicationDatabase);
}

}  // namespace

std::string ApplicationListLine(const std::string& name, const std::string& code,
                                const std::string& request, const std::string& email) {
  std::string line;
  line.reserve(kListLineLength);
  AppendListLine(line, name, code, request, email);
  return line;
}

std::string ApplicationCountText(int count) {
  return "  Data for " + NumberText(count) + "  Applications stored in TOVRI";
}

std::string ApplicationNameKey(const std::string& nameBoxText) {
  std::string key = AnsiUpper(nameBoxText);
  key.resize(kNameKeyWidth, ' ');
  return key;
}

namespace {

// The count text into the dialog's count line and the main window's status line, for a table
// already open; the table stays open.
void ShowApplicationCount(int count) {
  WindowHandle dialog = FindWindowByCaption(kApplicationInformationCaption);
  if (count == 0) {
    // The status line keeps what it showed: only a stored count is ever written there.
    if (dialog != nullptr)
      SetControlText(dialog, kCountLine, "");
    return;
  }
  if (dialog == nullptr) {
    SystemMessage("wHandle Error 1005 in ApplicationCount Function", MB_WARNING);
    return;
  }
  const std::string text = ApplicationCountText(count);
  SetControlText(dialog, kCountLine, text);
  WindowHandle mainWindow = FindWindowByCaption(kMainWindowCaption);
  if (mainWindow == nullptr) {
    SystemMessage("wHandle Error 1010 in ApplicationCount Function", MB_WARNING);
    return;
  }
  SetControlText(mainWindow, kMainStatusLine, text);
}

}  // namespace

void ClearCountFromStatusLine() {
  if (WindowHandle mainWindow = FindWindowByCaption(kMainWindowCaption))
    SetControlText(mainWindow, kMainStatusLine, "");
  else
    SystemMessage("wHandle Error 1010 in ApplicationCount Function", MB_WARNING);
}

namespace {

// The list in the open dialog as the last refresh left it: the dialog and the table's size and
// modification time when it was read. While both stand, a change of ours can refresh just its
// own lines; a change by anyone else moves the time, and the list is then read again whole.
struct ListedTable {
  WindowHandle dialog = nullptr;
  std::uintmax_t size = 0;
  std::filesystem::file_time_type modified;
  bool operator==(const ListedTable&) const = default;
};
ListedTable listedTable;

ListedTable TableAsItIs(WindowHandle dialog) {
  std::error_code error;
  const std::string table = WorkingFile(kApplicationTableName);
  ListedTable now{dialog, std::filesystem::file_size(table, error), {}};
  if (!error)
    now.modified = std::filesystem::last_write_time(table, error);
  if (error)
    now.dialog = nullptr;  // a table that cannot be looked at is never taken as unchanged
  return now;
}

// Every record in name order, one line each, for a table already open. Records whose names
// share their key are held back until the run is complete and then listed in name order, as
// Next and Previous meet them.
std::string AllListLines(int count) {
  std::string lines;
  lines.reserve(static_cast<std::size_t>(count) * kListLineLength);
  std::vector<ListedRecord> run;
  XDBMOVEFIRST(ApplicationDatabase, ApplicationIndex);
  for (int i = 0; i < count; ++i) {
    ListedRecord record = ReadListedRecord();
    if (!run.empty() && run.back().place.key != record.place.key)
      AppendRun(lines, run);
    run.push_back(std::move(record));
    XDBMOVENEXT(ApplicationDatabase, ApplicationIndex);
  }
  AppendRun(lines, run);
  return lines;
}

// The lines of the records whose key is `key`, in name order.
std::string ListLinesWithKey(const std::string& key) {
  std::string lines;
  std::vector<ListedRecord> run;
  if (XDBSEEKPARTIAL(ApplicationDatabase, ApplicationIndex, key) == 1) {
    while (XDBEOF(ApplicationDatabase) != 1) {
      ListedRecord record = ReadListedRecord();
      if (record.place.key != key)
        break;
      run.push_back(std::move(record));
      XDBMOVENEXT(ApplicationDatabase, ApplicationIndex);
    }
  }
  AppendRun(lines, run);
  return lines;
}

// The list is in key order, a line's key being its name column upper-cased: the lines of one key
// are found by two binary searches and replaced by that key's lines as the table now holds them.
void RelistKey(WindowHandle dialog, const std::string& key) {
  const auto keyOfLine = [dialog](int line) {
    return ApplicationNameKey(
        GetControlLine(dialog, kApplicationList, line).substr(0, kListNameWidth));
  };
  // The line after the last break is no record's.
  const int records = GetControlLineCount(dialog, kApplicationList) - 1;
  const auto firstLineNotBelow = [&](auto below) {
    int low = 0;
    int high = records;
    while (low < high) {
      const int middle = low + (high - low) / 2;
      if (below(keyOfLine(middle)))
        low = middle + 1;
      else
        high = middle;
    }
    return low;
  };
  const int first = firstLineNotBelow([&](const std::string& line) { return line < key; });
  const int last = firstLineNotBelow([&](const std::string& line) { return line <= key; });
  ReplaceControlLines(dialog, kApplicationList, first, last - first, ListLinesWithKey(key));
}

}  // namespace

// The refresh opens the table once for the count and the lines: a second open would only read
// the same files again.
void ApplicationList() {
  OpenApplicationDatabase();
  const int count = XDBRECORDCOUNT(ApplicationDatabase);
  ShowApplicationCount(count);
  // One pass, one allocation, one write into the control.
  const std::string lines = AllListLines(count);
  if (WindowHandle dialog = FindApplicationDialogOrWarn()) {
    SetControlText(dialog, kApplicationList, lines);
    listedTable = TableAsItIs(dialog);
  }
  XDBCLOSE(ApplicationDatabase);
}

ListChange ListChangeAhead(WindowHandle dialog, std::vector<std::string> keys) {
  const bool listInStep = dialog != nullptr && TableAsItIs(dialog) == listedTable;
  return {listInStep, std::move(keys)};
}

void RefreshApplicationList(const ListChange& change) {
  if (!change.listInStep)
    return ApplicationList();
  OpenApplicationDatabase();
  const int count = XDBRECORDCOUNT(ApplicationDatabase);
  ShowApplicationCount(count);
  if (WindowHandle dialog = FindApplicationDialogOrWarn()) {
    for (const std::string& key : change.keys)
      RelistKey(dialog, key);
    // A list that does not hold one line a record missed a change: it is read again whole.
    if (GetControlLineCount(dialog, kApplicationList) != count + 1)
      SetControlText(dialog, kApplicationList, AllListLines(count));
    listedTable = TableAsItIs(dialog);
  }
  XDBCLOSE(ApplicationDatabase);
}

void ApplicationCount() {
  OpenApplicationDatabase();
  ShowApplicationCount(XDBRECORDCOUNT(ApplicationDatabase));
  XDBCLOSE(ApplicationDatabase);
}

void ApplicationNew() {
  WindowHandle dialog = FindApplicationDialogOrWarn();
  if (dialog == nullptr)
    return;
  ClearApplicationBoxes(dialog);
  SetOptionState(dialog, kYesOption, 0);
  SetOptionState(dialog, kNoOption, 0);
  SetControlFocus(dialog, kNameBox);
}

void ApplicationNext() {
  Step(Direction::Forward);
}

void ApplicationPrevious() {
  Step(Direction::Backward);
}

// ---- Shared with saving ----

WindowHandle FindApplicationDialogOrWarn() {
  WindowHandle dialog = FindWindowByCaption(kApplicationInformationCaption);
  if (dialog == nullptr) {
    SystemMessage("Cannot find TOVRI Application Information window", MB_WARNING);
  }
  return dialog;
}

int SystemMessage(const std::string& text, std::uint32_t uType) {
  return UserMessage(text, kSystemMessageTitle, uType);
}

bool IsFilled(const std::string& text) {
  return text.find_first_not_of(' ') != std::string::npos;
}

void ShowApplication(WindowHandle dialog, const std::string& name, const std::string& code,
                     const std::string& email, const std::string& request) {
  SetControlText(dialog, kNameBox, name);
  SetControlText(dialog, kCodeBox, code);
  SetControlText(dialog, kEmailBox, email);
  const bool yes = request == "Yes";
  SetOptionState(dialog, kYesOption, yes ? 1 : 0);
  SetOptionState(dialog, kNoOption, yes ? 0 : 1);
}

void ClearApplicationBoxes(WindowHandle dialog) {
  SetControlText(dialog, kNameBox, "");
  SetControlText(dialog, kCodeBox, "");
  SetControlText(dialog, kEmailBox, "");
}
