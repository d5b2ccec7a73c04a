// The desktop's open action for links.
//
// On Linux and the other free Unix systems, xdg-open is started directly (no shell) with the
// link as its only argument. It is detached by a double fork: the middle process exits at once
// and is reaped here, so xdg-open, and the mail program it may wait for, never hold TOVRI up and
// never become zombies of it. They get no standard input and none of the program's open files.
// Elsewhere the link goes to QDesktopServices.
#include "platform.h"

#if defined(__unix__)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#else
#include <QByteArray>
#include <QDesktopServices>
#include <QUrl>
#endif

namespace platform {
namespace {

// Set only by tests through SetDesktopOpener; empty means the desktop's own action.
std::function<bool(const std::string&)> replacedOpener;

#if defined(__unix__)

// The program's path on PATH, found before forking so that the child only calls exec.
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

// Between fork and exec only async-signal-safe calls are made: the parent runs Qt's threads.
[[noreturn]] void RunDetached(const char* program, char* const argv[], int reportFd) {
  const pid_t child = ::fork();
  if (child != 0) {
    const int error = errno;
    if (child < 0) {
      [[maybe_unused]] const ssize_t reported = ::write(reportFd, &error, sizeof error);
    }
    ::_exit(0);  // the middle process; the grandchild is adopted by init
  }
  ::setsid();
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &defaultAction, nullptr);
  ::sigaction(SIGCHLD, &defaultAction, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const int nullInput = ::open("/dev/null", O_RDONLY);
  if (nullInput >= 0) {
    ::dup2(nullInput, STDIN_FILENO);
  }
#if defined(CLOSE_RANGE_CLOEXEC)
  // The mail program inherits none of the program's open files (tables, log, sockets).
  ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
  ::execv(program, argv);
  const int error = errno;
  [[maybe_unused]] const ssize_t reported = ::write(reportFd, &error, sizeof error);
  ::_exit(127);
}

bool OpenWithXdgOpen(const std::string& link) {
  std::string program = FindOnPath("xdg-open");
  if (program.empty()) {
    return false;
  }
  std::string argument = link;
  char* argv[] = {program.data(), argument.data(), nullptr};
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    return false;
  }
  const pid_t middle = ::fork();
  if (middle == 0) {
    ::close(report[0]);
    RunDetached(program.c_str(), argv, report[1]);
  }
  ::close(report[1]);
  int status = 0;
  while (middle > 0 && ::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  // The report pipe closes unread when exec succeeds; an errno arrives when it failed.
  int execError = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  return middle > 0 && got == 0;
}

#endif

}  // namespace

bool OpenWithDesktop(const std::string& link) {
  if (replacedOpener) {
    return replacedOpener(link);
  }
  // An empty link or one read as an option is not a link.
  if (link.empty() || link.front() == '-') {
    return false;
  }
#if defined(__unix__)
  return OpenWithXdgOpen(link);
#else
  return QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(link)));
#endif
}

void SetDesktopOpener(std::function<bool(const std::string& link)> opener) {
  replacedOpener = std::move(opener);
}

}  // namespace platform
