// Opening the Application Information dialog (which lists every record), one Next step, a Save
// and a Delete through the open dialog, on tables of 1,000 to 1,000,000 applications in a
// temporary working folder; and their floors: a bare text widget taking the list's text, a bare
// seek and step that fills the same boxes, and a copy of the table's bytes synced once.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "data.h"
#include "forms_internal.h"
#include "forms_list_view.h"
#include "main_window_stand_in.h"
#include "registry.h"
#include "xbase.h"

namespace fs = std::filesystem;

namespace {

// Names in no particular order, so that the index has real sorting to do.
std::string ApplicationName(int i) {
  const unsigned scrambled = static_cast<unsigned>(i) * 2654435761u;
  return "App " + std::to_string(scrambled % 1000003u) + " " + std::to_string(i);
}

// Fills the working folder's table in a process of its own, so that what the benchmarks measure
// of this one, its memory above all, is what the program's process has when it opens a table it
// did not write: the buffers of a million appends and of the index's rebuild stay in the child.
void FillTable(const std::string& folder, int applications) {
  const pid_t child = fork();
  if (child == 0) {
    fs::current_path(folder);
    // Appended with no index open (each append would rewrite it), then indexed once.
    const DatabaseHandle database = XDBOPEN("Application.dbf", 0);
    for (int i = 0; i < applications; ++i) {
      XDBCLEARBUFFER(database);
      XDBASSIGNFIELD(database, "", 1, ApplicationName(i));
      XDBASSIGNFIELD(database, "", 2, "CODE-" + std::to_string(i));
      XDBASSIGNFIELD(database, "", 3, "vendor" + std::to_string(i) + "@example.com");
      XDBASSIGNFIELD(database, "", 4, i % 2 ? "Yes" : "No");
      XDBADDRECORD(database);
    }
    XDBREINDEX(database, XDBOPENINDEX("Application.idx", database), 0);
    XDBCLOSE(database);
    _exit(XDBERROR() == 0 ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    std::abort();
}

// One working folder per table size, filled once and reused by every benchmark of that size.
// With TOVRI_BENCH_TABLES set to a folder, the folders are kept there (as DIR/N) and a later run
// takes them as they are: a million appends with their syncs take a quarter of an hour.
std::map<int, std::string> folders;
const char* const keptTables = std::getenv("TOVRI_BENCH_TABLES");

void EnterWorkingFolder(int applications) {
  auto found = folders.find(applications);
  if (found == folders.end()) {
    std::string folder;
    if (keptTables != nullptr) {
      folder = (fs::path(keptTables) / std::to_string(applications)).string();
    } else {
      folder = (fs::temp_directory_path() / "tovri-bench-XXXXXX").string();
      if (mkdtemp(folder.data()) == nullptr)
        std::abort();
    }
    if (!fs::exists(fs::path(folder) / "Application.idx")) {
      const std::string filling = folder + ".filling";
      fs::remove_all(filling);
      fs::create_directories(filling);
      fs::copy(TOVRI_DATASET_DIR, filling, fs::copy_options::recursive);
      FillTable(filling, applications);
      fs::remove_all(folder);
      fs::rename(filling, folder);
    }
    found = folders.emplace(applications, folder).first;
  }
  fs::current_path(found->second);
}

// The folder the changing benchmarks of one size write in: a copy of the one the others read.
std::map<int, std::string> writtenFolders;

void EnterWrittenFolder(int applications) {
  auto found = writtenFolders.find(applications);
  if (found == writtenFolders.end()) {
    EnterWorkingFolder(applications);
    const std::string copy = folders[applications] + "-written";
    fs::remove_all(copy);
    fs::copy(folders[applications], copy, fs::copy_options::recursive);
    found = writtenFolders.emplace(applications, copy).first;
  }
  fs::current_path(found->second);
}

// The heap malloc has handed out and not had back, in megabytes.
double HeapInUseMegabytes() {
  const struct mallinfo2 heap = mallinfo2();
  return static_cast<double>(heap.uordblks + heap.hblkhd) / (1 << 20);
}

// A line of /proc/self/status in megabytes: VmRSS (all resident), RssAnon, RssFile (mapped files).
double ResidentMegabytes(const std::string& kind = "VmRSS") {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(kind + ":", 0) == 0)
      return std::stod(line.substr(kind.size() + 1)) / 1024;
  }
  return 0;
}

double Milliseconds(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

double Median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Also the memory with the dialog open: the process's resident set while the dialog shows its
// list, next to the table file's size.
void OpenDialogList(benchmark::State& state) {
  EnterWorkingFolder(static_cast<int>(state.range(0)));
  MainWindowStandIn mainWindow;
  std::size_t listBytes = 0;
  bool checked = false;
  double residentOpen = 0;
  for (auto _ : state) {
    QTimer::singleShot(0, [&] {
      WindowHandle dialog = FindWindowByCaption(kApplicationInformationCaption);
      if (ResidentMegabytes() > residentOpen) {
        residentOpen = ResidentMegabytes();
        state.counters["of_it_files_MB"] = ResidentMegabytes("RssFile");
        state.counters["of_it_anonymous_MB"] = ResidentMegabytes("RssAnon");
        state.counters["of_it_heap_in_use_MB"] = HeapInUseMegabytes();
        const auto* list =
            qobject_cast<const FormListView*>(WidgetOf(GetControl(dialog, kApplicationList)));
        state.counters["of_it_list_MB"] =
            list ? static_cast<double>(list->Text().HeldBytes()) / (1 << 20) : 0;
      }
      if (!checked)  // read back once: reading the list is no part of opening the dialog
        listBytes = GetControlText(dialog, kApplicationList).size();
      checked = true;
      CloseDialog(dialog, 0);
    });
    ApplicationInformationDialog(nullptr);
  }
  state.counters["resident_open_MB"] = residentOpen;
  state.counters["table_MB"] = static_cast<double>(fs::file_size("Application.dbf")) / (1 << 20);
  if (listBytes != static_cast<std::size_t>(state.range(0)) * 81) {
    state.SkipWithError("the list does not hold every record");
  }
}

// One Save press in the open dialog, from the form as the user left it: over the record in the
// middle of name order (its code changed each time), or of a new name.
void Save(benchmark::State& state, bool newName) {
  const int applications = static_cast<int>(state.range(0));
  EnterWrittenFolder(applications);
  MainWindowStandIn mainWindow;
  QTimer::singleShot(0, [&] {
    WindowHandle dialog = FindWindowByCaption(kApplicationInformationCaption);
    int press = 0;
    for (auto _ : state) {
      state.PauseTiming();
      ++press;
      SetControlText(dialog, kNameBox,
                     newName ? "Saved " + std::to_string(press) + " " + std::to_string(rand())
                             : ApplicationName(applications / 2));
      SetControlText(dialog, kCodeBox, "CODE " + std::to_string(press));
      SetControlText(dialog, kEmailBox, "saved@example.com");
      state.ResumeTiming();
      ApplicationSave();
    }
    if (GetControlLineCount(dialog, kApplicationList) < applications)
      state.SkipWithError("the list lost its lines");
    const std::string list = GetControlText(dialog, kApplicationList);
    if (list.find("CODE " + std::to_string(press)) == std::string::npos)
      state.SkipWithError("the last save is not in the list");
    CloseDialog(dialog, 0);
  });
  ApplicationInformationDialog(nullptr);
}

void SaveOverRecord(benchmark::State& state) {
  Save(state, false);
}

void SaveNewName(benchmark::State& state) {
  Save(state, true);
}

// The floor of a delete: the table's bytes copied into a new file beside it and synced once.
double CopyTableAndSync() {
  const auto start = std::chrono::steady_clock::now();
  const int from = open("Application.dbf", O_RDONLY);
  const int to = open("floor-copy.dbf", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> buffer(1 << 20);
  for (ssize_t got; (got = read(from, buffer.data(), buffer.size())) > 0;) {
    if (write(to, buffer.data(), static_cast<std::size_t>(got)) != got)
      std::abort();
  }
  fdatasync(to);
  close(to);
  close(from);
  const double ms = Milliseconds(std::chrono::steady_clock::now() - start);
  unlink("floor-copy.dbf");
  return ms;
}

// One Delete press in the open dialog (the record in the name box, its pack, the list and count
// refreshed), each right after its floor, so that both meet the same load; the ratio is taken of
// each pair.
void DeleteWithPack(benchmark::State& state) {
  const int applications = static_cast<int>(state.range(0));
  EnterWrittenFolder(applications);
  MainWindowStandIn mainWindow;
  std::vector<double> floors, ratios;
  QTimer::singleShot(0, [&] {
    WindowHandle dialog = FindWindowByCaption(kApplicationInformationCaption);
    int press = 0;
    for (auto _ : state) {
      const double floor = CopyTableAndSync();
      SetControlText(dialog, kNameBox, ApplicationName(press++));
      SetControlText(dialog, kCodeBox, "");
      const auto start = std::chrono::steady_clock::now();
      ApplicationDelete();
      const double ms = Milliseconds(std::chrono::steady_clock::now() - start);
      state.SetIterationTime(ms / 1000);
      floors.push_back(floor);
      ratios.push_back(ms / floor);
    }
    CloseDialog(dialog, 0);
  });
  ApplicationInformationDialog(nullptr);
  state.counters["floor_ms"] = Median(floors);
  state.counters["ratio"] = Median(ratios);
}

void NextStep(benchmark::State& state) {
  EnterWorkingFolder(static_cast<int>(state.range(0)));
  MainWindowStandIn mainWindow;
  QTimer::singleShot(0, [&] {
    WindowHandle dialog = FindWindowByCaption(kApplicationInformationCaption);
    SetControlText(dialog, kNameBox, ApplicationName(static_cast<int>(state.range(0)) / 2));
    for (auto _ : state)
      ApplicationNext();
    if (GetControlText(dialog, kNameBox).empty())
      state.SkipWithError("Next showed nothing");
    CloseDialog(dialog, 0);
  });
  ApplicationInformationDialog(nullptr);
}

// The refresh that ends every save and delete: the count, then the whole list, into the open
// dialog.
void ListRefresh(benchmark::State& state) {
  EnterWorkingFolder(static_cast<int>(state.range(0)));
  MainWindowStandIn mainWindow;
  QTimer::singleShot(0, [&] {
    WindowHandle dialog = FindWindowByCaption(kApplicationInformationCaption);
    for (auto _ : state)
      ApplicationList();
    CloseDialog(dialog, 0);
  });
  ApplicationInformationDialog(nullptr);
}

// The table work alone: opening with its index rebuild, as every operation begins, of files
// unchanged since the last close.
void TableOpen(benchmark::State& state) {
  EnterWorkingFolder(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    OpenApplicationDatabase();
    XDBCLOSE(ApplicationDatabase);
  }
}

// The same open after another program touched both files: they are read again and checked.
void TableOpenChanged(benchmark::State& state) {
  EnterWorkingFolder(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* name : {"Application.dbf", "Application.idx"})
      utimensat(AT_FDCWD, name, nullptr, 0);
    state.ResumeTiming();
    OpenApplicationDatabase();
    XDBCLOSE(ApplicationDatabase);
  }
}

// The floor of a Next step: the names sorted in memory, a binary search and one step, and the
// record's four values into the same boxes and options of the open dialog.
void NextStepFloor(benchmark::State& state) {
  const int applications = static_cast<int>(state.range(0));
  std::vector<std::string> keys;
  for (int i = 0; i < applications; ++i)
    keys.push_back(ApplicationNameKey(ApplicationName(i)));
  std::sort(keys.begin(), keys.end());
  MainWindowStandIn mainWindow;
  const std::string code = "CODE-", email = "@example.com";
  QTimer::singleShot(0, [&] {
    WindowHandle dialog = FindWindowByCaption(kApplicationInformationCaption);
    std::string key = ApplicationNameKey(ApplicationName(applications / 2));
    for (auto _ : state) {  // from record to record, as Next goes, so the boxes always change
      auto at = std::upper_bound(keys.begin(), keys.end(), key);
      if (at == keys.end())
        at = keys.begin();
      key = *at;
      SetControlText(dialog, kNameBox, key);
      SetControlText(dialog, kCodeBox, code + key);
      SetControlText(dialog, kEmailBox, key + email);
      SetOptionState(dialog, kYesOption, 1);
      SetOptionState(dialog, kNoOption, 0);
    }
    CloseDialog(dialog, 0);
  });
  EnterWorkingFolder(1000);
  ApplicationInformationDialog(nullptr);
}

// The floor of the list: a bare text widget, shown, taking the list's text (the same n lines of
// 81 characters) already converted, and closed again.
void BareTextWidget(benchmark::State& state) {
  QString text;
  const QString line = QString(79, u'x') + u'\n';
  for (int i = 0; i < state.range(0); ++i)
    text += line;
  for (auto _ : state) {
    QPlainTextEdit edit;
    edit.setReadOnly(true);
    edit.setLineWrapMode(QPlainTextEdit::NoWrap);
    edit.setFont(QFont(QStringLiteral("Courier")));
    edit.resize(651, 127);
    edit.setPlainText(text);
    edit.show();
    QApplication::processEvents();
  }
}

}  // namespace

#define SIZES ->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BareTextWidget) SIZES;
BENCHMARK(ListRefresh) SIZES;
BENCHMARK(OpenDialogList) SIZES;
BENCHMARK(SaveOverRecord) SIZES;
BENCHMARK(SaveNewName) SIZES;
BENCHMARK(DeleteWithPack) SIZES->UseManualTime()->Iterations(25);
BENCHMARK(TableOpen) SIZES;
BENCHMARK(TableOpenChanged) SIZES;
BENCHMARK(NextStep) SIZES;
BENCHMARK(NextStepFloor) SIZES;

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  // Every question is answered Yes, so that a save over a record and a delete go ahead.
  SetMessageResponder([](const std::string&, const std::string&, std::uint32_t) { return IDYES; });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  const fs::path startFolder = fs::current_path();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::current_path(startFolder);
  for (const auto& [size, folder] : writtenFolders)
    fs::remove_all(folder);
  if (keptTables == nullptr) {
    for (const auto& [size, folder] : folders)
      fs::remove_all(folder);
  }
  return 0;
}
