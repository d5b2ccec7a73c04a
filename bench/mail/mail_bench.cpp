// The hand-off of one Email All batch to 1,000 vendors, against its floor: spawning the opener
// with each link and waiting for it, and nothing else. Two openers, each answering at once:
//   0 — a fake xdg-open first on PATH (a shell script that exits 0), so that the program's own
//       share of a batch (table, links, log, progress, repaints) shows against the least an
//       opener can cost;
//   1 — the real xdg-open, with a handler registered through xdg-mime that exits at once.
// The ratio of batch to floor for each opener is printed at the end of the run.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "data.h"
#include "mail.h"
#include "main_window_stand_in.h"
#include "xbase.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kVendors = 1000;
const char* const kOpenerNames[] = {"fake-opener", "xdg-open"};

std::string scratch;  // private HOME, fake programs and the working folder
// Per opener, the seconds of each run: the bare spawn-and-wait of a batch's links, and the batch.
std::map<int, std::vector<double>> floorSeconds;
std::map<int, std::vector<double>> handOffSeconds;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void WriteScript(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  fs::permissions(path, fs::perms::owner_all);
}

void Store(const char* table, const std::vector<std::vector<std::string>>& records) {
  const DatabaseHandle database = XDBOPEN(table, 0);
  for (const std::vector<std::string>& record : records) {
    XDBCLEARBUFFER(database);
    for (std::size_t field = 0; field < record.size(); ++field)
      XDBASSIGNFIELD(database, "", static_cast<int>(field) + 1, record[field]);
    XDBADDRECORD(database);
  }
  XDBCLOSE(database);
}

// A private desktop with an instant mail handler, an instant fake opener, and a working folder
// holding the user and kVendors applications.
void Prepare() {
  std::string pattern = (fs::temp_directory_path() / "tovri-bench-mail-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    std::abort();
  scratch = pattern;
  setenv("HOME", scratch.c_str(), 1);
  setenv("XDG_DATA_HOME", (scratch + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
  setenv("DISPLAY", ":99", 1);  // xdg-open looks up scheme handlers only with a display
  setenv("BROWSER", "/bin/false", 1);
  for (const char* hint : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "WAYLAND_DISPLAY",
                           "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
    unsetenv(hint);
  fs::create_directories(scratch + "/data/applications");
  fs::create_directories(scratch + "/config");
  fs::create_directories(scratch + "/fake");
  WriteScript(scratch + "/handler", "#!/bin/sh\nexit 0\n");
  std::ofstream(scratch + "/data/applications/bench-mail.desktop")
      << "[Desktop Entry]\nType=Application\nName=Bench mail\nNoDisplay=true\nExec=" << scratch
      << "/handler %u\nMimeType=x-scheme-handler/mailto;\n";
  if (std::system("xdg-mime default bench-mail.desktop x-scheme-handler/mailto") != 0)
    std::abort();
  WriteScript(scratch + "/fake/xdg-open", "#!/bin/sh\nexit 0\n");
  WriteScript(scratch + "/fake/xdg-mime", "#!/bin/sh\necho bench-mail.desktop\n");

  fs::copy(TOVRI_DATASET_DIR, scratch + "/work", fs::copy_options::recursive);
  fs::current_path(scratch + "/work");
  Store("User.dbf", {{"Ada", "Quill", "ada@example.org", "2A4B6C8D", "1F3E5D7C", "", ""}});
  std::vector<std::vector<std::string>> applications;
  for (int i = 0; i < kVendors; ++i) {
    applications.push_back({"Application " + std::to_string(i), "CODE-" + std::to_string(i),
                            "vendor" + std::to_string(i) + "@example.com", "Yes"});
  }
  Store("Application.dbf", applications);
}

// PATH for the opener: the fake first, or the system's own.
void UseOpener(int opener) {
  static const std::string systemPath = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  const std::string path = opener == 0 ? scratch + "/fake:" + systemPath : systemPath;
  setenv("PATH", path.c_str(), 1);
}

std::string OpenerPath(int opener) {
  return opener == 0 ? scratch + "/fake/xdg-open" : "/usr/bin/xdg-open";
}

const std::string kBody =
    "Dear vendor,\r\n\r\nI have moved to a new handheld. Please send a new registration code "
    "for applicationname (regcode) for my new PIN.\r\n\r\nThank you";

void BareSpawnAndWait(benchmark::State& state) {
  const int opener = static_cast<int>(state.range(0));
  UseOpener(opener);
  std::string program = OpenerPath(opener);
  std::vector<std::string> links;
  for (int i = 0; i < kVendors; ++i) {
    links.push_back(MailtoLink("vendor" + std::to_string(i) + "@example.com", "ada@example.org",
                               "New PIN: 1F3E5D7C", kBody + MessageFooter()));
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (std::string& link : links) {
      char* argv[] = {program.data(), link.data(), nullptr};
      pid_t child = 0;
      int status = 0;
      if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0 ||
          waitpid(child, &status, 0) != child || status != 0) {
        state.SkipWithError("the opener did not open a link");
        return;
      }
    }
    floorSeconds[opener].push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void EmailAllHandOff(benchmark::State& state) {
  const int opener = static_cast<int>(state.range(0));
  UseOpener(opener);
  MainWindowStandIn mainWindow;
  QTimer::singleShot(0, [&] {
    WindowHandle dialog = FindWindowByCaption(kComposeCaption);
    SetEmailAllFlag();
    SetControlText(dialog, kBodyId, kBody);
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      EmailAllVendorsSend();
      handOffSeconds[opener].push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (GetControlText(mainWindow.window, kMainStatusLine) !=
        "Reregistration Request messages generated for all  " + std::to_string(kVendors) +
            " application vendors")
      state.SkipWithError("the batch did not hand every link off");
    CloseDialog(dialog, 0);
  });
  ComposeEmailDialog();
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  SetMessageResponder([](const std::string&, const std::string&, std::uint32_t) { return IDOK; });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  const fs::path startFolder = fs::current_path();
  Prepare();
  // Each batch right after its floor, in alternation, so that both see the same load of the
  // machine; the ratio is taken of the medians. The fake opener's short runs are repeated five
  // times, xdg-open's long ones once.
  for (const auto& [opener, rounds] : {std::pair{0, 5}, std::pair{1, 1}}) {
    for (int round = 0; round < rounds; ++round) {
      const std::string name = std::string("/") + kOpenerNames[opener];
      benchmark::RegisterBenchmark(("BareSpawnAndWait" + name).c_str(), BareSpawnAndWait)
          ->Arg(opener)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("EmailAllHandOff" + name).c_str(), EmailAllHandOff)
          ->Arg(opener)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [opener, runs] : handOffSeconds) {
    if (floorSeconds.count(opener) != 0) {
      const double batch = Median(runs), bare = Median(floorSeconds[opener]);
      std::printf(
          "%s: Email All of %d vendors %.0f ms, bare spawn and wait %.0f ms, ratio %.2f "
          "(medians of %zu runs)\n",
          kOpenerNames[opener], kVendors, batch * 1000, bare * 1000, batch / bare, runs.size());
    }
  }
  fs::current_path(startFolder);
  fs::remove_all(scratch);
  return 0;
}
