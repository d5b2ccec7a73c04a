// Child processes on POSIX systems: fork, then exec with pipes for the three standard streams.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "helpers.h"
#include "os.h"

// Starts a child with its standard streams on three pipes, feeds it input, and gathers its output
// and exit status. StartChild forks; the child side rearranges itself in BecomeChild and never
// returns, while the parent writes the input and keeps the two reading ends in a shared
// ChildState. WaitChild drains those ends before it reaps the process, and RunChild does both in
// one go.
extern char** environ;

namespace {

void CloseBoth(int pipe[2]) {
  ::close(pipe[0]);
  ::close(pipe[1]);
}

[[noreturn]] void BecomeChild(const ChildOptions& options, int in[2], int out[2], int err[2]) {
  ::dup2(in[0], STDIN_FILENO);
  ::dup2(out[1], STDOUT_FILENO);
  ::dup2(err[1], STDERR_FILENO);
  // The copies made by dup2 stay open. A child that kept the writing end of its own input would
  // never see end of file.
  CloseBoth(in);
  CloseBoth(out);
  CloseBoth(err);
  if (options.clearEnv) {
    ::clearenv();
  }
  for (const std::string& name : options.unsetEnv) {
    ::unsetenv(name.c_str());
  }
  // Set comes after clear and unset, so a name in both lists ends up set.
  for (const auto& [name, value] : options.setEnv) {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  // Happens before the exec, so a relative program path containing a slash is resolved from the
  // new folder.
  if (!options.folder.empty() && ::chdir(options.folder.c_str()) != 0) {
    ::_exit(126);
  }
  std::vector<char*> argv;
  for (const std::string& argument : options.argv) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

}  // namespace

struct ChildState {
  pid_t pid = -1;
  int out = -1, err = -1;
};

StartedChild StartChild(const ChildOptions& options) {
  auto state = std::make_shared<ChildState>();
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) {
    // The pid is still -1, which WaitChild answers with a default result.
    return state;
  }
  state->pid = ::fork();
  if (state->pid == 0) {
    BecomeChild(options, in, out, err);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  state->out = out[0];
  state->err = err[0];
  std::size_t written = 0;
  while (written < options.input.size()) {
    const ssize_t n =
        ::write(in[1], options.input.data() + written, options.input.size() - written);
    if (n <= 0) {
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  ::close(in[1]);
  return state;
}

ChildResult WaitChild(const StartedChild& child) {
  ChildResult result;
  if (child->pid < 0) {
    return result;
  }
  // Watching both streams together keeps a child from stalling on a full error pipe while only its
  // output is read.
  pollfd readers[2] = {{child->out, POLLIN, 0}, {child->err, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    if (::poll(readers, 2, -1) < 0 && errno != EINTR) {
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (readers[i].fd >= 0 && readers[i].revents != 0) {
        char buffer[4096];
        const ssize_t n = ::read(readers[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else {
          ::close(readers[i].fd);
          // poll skips negative descriptors, so a finished stream is left out of later rounds.
          readers[i].fd = -1;
          --open;
        }
      }
    }
  }
  int status = 0;
  ::waitpid(child->pid, &status, 0);
  // A later KillChild then can't signal a reaped pid, which the system may have reused.
  child->pid = -1;
  // A child ended by a signal has no exit status and reports -1.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void KillChild(const StartedChild& child) {
  if (child->pid > 0) {
    ::kill(child->pid, SIGKILL);
  }
}

ChildResult RunChild(const ChildOptions& options) {
  return WaitChild(StartChild(options));
}

std::string ThisProgram() {
  std::string program;
  return OsReadLink("/proc/self/exe", program) == 0 ? program : "";
}
