// Browsing: the list and count of the stored applications, New, and stepping in name order.
//
// Nothing survives between button presses: the record on view is the one named in the name box,
// and Next and Previous work their position out again from that text each time.

#include <algorithm>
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

// The refresh opens the table once for the count and the lines: a second open would only read
// the same files again.
void ApplicationList() {
  OpenApplicationDatabase();
  const int count = XDBRECORDCOUNT(ApplicationDatabase);
  ShowApplicationCount(count);

  // One pass, one allocation, one write into the control. Records whose names share their key
  // are held back until the run is complete and then listed in name order, as Next and Previous
  // meet them.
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

  if (WindowHandle dialog = FindApplicationDialogOrWarn()) {
    SetControlText(dialog, kApplicationList, lines);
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
