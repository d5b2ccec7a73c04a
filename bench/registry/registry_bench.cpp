// Opening the Application Information dialog (which lists every record) and one Next step, on a
// table of 10,000 and of 100,000 applications in a temporary working folder.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <QPlainTextEdit>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "data.h"
#include "registry.h"
#include "xbase.h"

namespace fs = std::filesystem;

namespace {

// Names in no particular order, so that the index has real sorting to do.
std::string ApplicationName(int i) {
  const unsigned scrambled = static_cast<unsigned>(i) * 2654435761u;
  return "App " + std::to_string(scrambled % 1000003u) + " " + std::to_string(i);
}

// One working folder per table size, filled once and reused by every benchmark of that size.
std::map<int, std::string> folders;

void EnterWorkingFolder(int applications) {
  auto found = folders.find(applications);
  if (found == folders.end()) {
    std::string pattern = (fs::temp_directory_path() / "tovri-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      std::abort();
    fs::copy(TOVRI_DATASET_DIR, pattern, fs::copy_options::recursive);
    fs::current_path(pattern);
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
    if (XDBERROR() != 0)
      std::abort();
    found = folders.emplace(applications, pattern).first;
  }
  fs::current_path(found->second);
}

// The main window as far as the registry reaches it: its caption and its status line.
struct MainWindowStandIn {
  MainWindowStandIn() {
    window = NewDialog(nullptr, kMainWindowCaption, 0, 0, 300, 200, 0x90C808C4, 0);
    AddControl(window, ControlKind::StatusBar, kMainStatusLine, "", 0, 0, 0, 0, 0x50000000, 0);
  }
  ~MainWindowStandIn() { CloseDialog(window, 0); }
  WindowHandle window;
};

void OpenDialogList(benchmark::State& state) {
  EnterWorkingFolder(static_cast<int>(state.range(0)));
  MainWindowStandIn mainWindow;
  std::size_t listBytes = 0;
  for (auto _ : state) {
    QTimer::singleShot(0, [&] {
      WindowHandle dialog = FindWindowByCaption(kApplicationInformationCaption);
      listBytes = GetControlText(dialog, kApplicationList).size();
      CloseDialog(dialog, 0);
    });
    ApplicationInformationDialog(nullptr);
  }
  if (listBytes != static_cast<std::size_t>(state.range(0)) * 81) {
    state.SkipWithError("the list does not hold every record");
  }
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

// The table work alone: opening with its index rebuild, as every operation begins.
void TableOpen(benchmark::State& state) {
  EnterWorkingFolder(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    OpenApplicationDatabase();
    XDBCLOSE(ApplicationDatabase);
  }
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

BENCHMARK(BareTextWidget)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(TableOpen)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(ListRefresh)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenDialogList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(NextStep)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  SetMessageResponder([](const std::string&, const std::string&, std::uint32_t) { return IDOK; });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  const fs::path startFolder = fs::current_path();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::current_path(startFolder);
  for (const auto& [size, folder] : folders)
    fs::remove_all(folder);
  return 0;
}
