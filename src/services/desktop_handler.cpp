// The desktop's registered programs, and starting one of them, without Qt.
//
// On Linux and the other free Unix systems, xdg-mime answers which program is registered for a
// scheme. It, and every program the desktop's open action starts, is started directly with
// posix_spawn (no shell), with /dev/null as standard input, none of the program's other open
// files, default signal handling and a session of its own, so that a mail program started
// through them never reads the program's terminal or holds its tables and log open. Each is
// waited for, at most for the caller's bound:
//   1. a program that exits within the bound reports the outcome by its exit status;
//   2. one still running at the bound is a mail program in the foreground; it is left to run, and
//      a thread of its own reaps it when it ends, so that it never becomes a zombie;
//   3. while waiting, the caller's `whileWaiting` runs every few tens of milliseconds (the
//      program handles its pending events there, so that its windows repaint).
// On Windows the shell's association for the protocol answers, on macOS the default application.
#include <string>

#include "services.h"

#if defined(__unix__)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

extern char** environ;
#elif defined(_WIN32)
#include <windows.h>

#include <shlwapi.h>  // after windows.h, which it needs

#include "os.h"
#elif defined(__APPLE__)
#include <CoreServices/CoreServices.h>
#endif

namespace platform {

#if defined(__unix__)
namespace {

using Clock = std::chrono::steady_clock;
// How long a wait goes without calling `whileWaiting`.
constexpr auto kWaitingSlice = std::chrono::milliseconds(40);

void CallWhileWaiting(const std::function<void()>& whileWaiting) {
  if (whileWaiting) {
    whileWaiting();
  }
}

// Starts the program with the arguments as given; `output`, when not -1, becomes its standard
// output. Returns the child's pid, or -1 when it could not be started.
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments, int output) {
  std::vector<std::string> texts = arguments;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (std::string& text : texts) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawnattr_t attributes;
  if (::posix_spawn_file_actions_init(&files) != 0) {
    return -1;
  }
  if (::posix_spawnattr_init(&attributes) != 0) {
    ::posix_spawn_file_actions_destroy(&files);
    return -1;
  }
  sigset_t none, defaults;
  ::sigemptyset(&none);
  ::sigfillset(&defaults);
  ::sigdelset(&defaults, SIGKILL);
  ::sigdelset(&defaults, SIGSTOP);
  bool ready =
      ::posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
      (output < 0 || ::posix_spawn_file_actions_adddup2(&files, output, STDOUT_FILENO) == 0) &&
      ::posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1) == 0 &&
      ::posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
      ::posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
      ::posix_spawnattr_setflags(
          &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  pid_t child = -1;
  if (ready &&
      ::posix_spawn(&child, program.c_str(), &files, &attributes, argv.data(), environ) != 0) {
    child = -1;
  }
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&files);
  return child;
}

// A descriptor that becomes readable when the child ends, or -1 where there is none.
int EndOfProcess(pid_t child) {
#if defined(__linux__) && defined(SYS_pidfd_open)
  // Through syscall: the C library's declaration lacks C linkage in some releases.
  return static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
#else
  (void)child;
  return -1;
#endif
}

// The child's wait status once it has ended, or nothing when it still runs at the deadline.
// A child left running is handed to a thread of its own that reaps it.
std::optional<int> WaitUntil(pid_t child, Clock::time_point deadline,
                             const std::function<void()>& whileWaiting) {
  const int ended = EndOfProcess(child);
  // Without a descriptor to wait on, the child is looked at every millisecond.
  const auto step = ended >= 0 ? kWaitingSlice : std::chrono::milliseconds(1);
  Clock::time_point called = Clock::now();
  std::optional<int> status;
  for (;;) {
    int waitStatus = 0;
    const pid_t reaped = ::waitpid(child, &waitStatus, WNOHANG);
    if (reaped == child) {
      status = waitStatus;
      break;
    }
    if (reaped < 0 && errno != EINTR) {
      status = -1;  // not a child of ours after all: counts as failed
      break;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      break;
    }
    if (now - called >= kWaitingSlice) {
      CallWhileWaiting(whileWaiting);
      called = Clock::now();
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    pollfd end = {ended, POLLIN, 0};
    ::poll(&end, ended >= 0 ? 1 : 0, static_cast<int>(std::min(left, step).count()));
  }
  if (ended >= 0) {
    ::close(ended);
  }
  if (!status) {
    std::thread([child] {
      while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  return status;
}

// Reads what the child writes until it closes its end or the deadline passes.
std::string ReadUntil(int from, Clock::time_point deadline,
                      const std::function<void()>& whileWaiting) {
  std::string text;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      break;
    }
    pollfd readable = {from, POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(std::min(left, kWaitingSlice).count()));
    if (ready < 0 && errno != EINTR) {
      break;
    }
    if (ready <= 0) {
      CallWhileWaiting(whileWaiting);
      continue;
    }
    char buffer[512];
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
      break;
    }
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }
  return text;
}

}  // namespace

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) {
      end = folders.size();
    }
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    const std::string candidate = folder + "/" + program;
    struct stat status {};
    if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return std::string();
}

bool RunUntilBound(const std::string& program, const std::vector<std::string>& arguments,
                   int boundMilliseconds, const std::function<void()>& whileWaiting) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(boundMilliseconds);
  const pid_t child = Spawn(program, arguments, -1);
  if (child <= 0) {
    return false;
  }
  CallWhileWaiting(whileWaiting);  // while the program starts up
  const std::optional<int> status = WaitUntil(child, deadline, whileWaiting);
  return !status || (WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

bool SchemeHandlerExists(const std::string& scheme, int boundMilliseconds,
                         const std::function<void()>& whileWaiting) {
  const std::string xdgMime = FindOnPath("xdg-mime");
  int answer[2];
  if (xdgMime.empty() || ::pipe2(answer, O_CLOEXEC) != 0) {
    return false;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(boundMilliseconds);
  const pid_t child = Spawn(xdgMime, {"query", "default", "x-scheme-handler/" + scheme}, answer[1]);
  ::close(answer[1]);
  const std::string name = child > 0 ? ReadUntil(answer[0], deadline, whileWaiting) : std::string();
  ::close(answer[0]);
  if (child <= 0) {
    return false;
  }
  const std::optional<int> status = WaitUntil(child, deadline, whileWaiting);
  if (!status) {
    ::kill(-child, SIGKILL);  // the query's own session: it and whatever it started
    return true;
  }
  return name.find_first_not_of(" \t\r\n") != std::string::npos;
}

#elif defined(_WIN32)

bool SchemeHandlerExists(const std::string& scheme, int, const std::function<void()>&) {
  wchar_t program[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  return ::AssocQueryStringW(ASSOCF_IS_PROTOCOL, ASSOCSTR_EXECUTABLE, OsWide(scheme).c_str(),
                             L"open", program, &size) == S_OK &&
         program[0] != L'\0';
}

#elif defined(__APPLE__)

bool SchemeHandlerExists(const std::string& scheme, int, const std::function<void()>&) {
  const std::string bytes = scheme + ":";
  CFURLRef link =
      CFURLCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                           static_cast<CFIndex>(bytes.size()), kCFStringEncodingASCII, nullptr);
  if (link == nullptr) {
    return false;
  }
  CFURLRef application = LSCopyDefaultApplicationURLForURL(link, kLSRolesAll, nullptr);
  CFRelease(link);
  if (application == nullptr) {
    return false;
  }
  CFRelease(application);
  return true;
}

#else

// No way is known to ask such a system: each link's own outcome tells.
bool SchemeHandlerExists(const std::string&, int, const std::function<void()>&) {
  return true;
}

#endif

}  // namespace platform
