// Child processes on Windows: CreateProcessW with pipes for the three standard streams, an
// environment block built from the test's choices, and a command line quoted as the C runtime
// splits it again.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <map>
#include <thread>

#include "helpers.h"
#include "os.h"

namespace {

// One argument as CommandLineToArgvW and the C runtime read it back: quoted when it holds a blank
// or a quote, backslashes doubled only where a quote follows them.
std::wstring Quoted(const std::wstring& argument) {
  // An empty argument still needs quotes: written bare it would vanish from the command line, and
  // every later argument would move up one place.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return argument;
  std::wstring quoted = L"\"";
  for (std::size_t i = 0;; ++i) {
    // A run of backslashes is counted first, because what follows decides how it is written.
    // Before a quote, n backslashes become 2n+1, the odd one escaping the quote: a\"b is written
    // with three backslashes. Before other characters they stay as they are.
    std::size_t backslashes = 0;
    while (i < argument.size() && argument[i] == L'\\') {
      ++backslashes;
      ++i;
    }
    if (i == argument.size()) {
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    if (argument[i] == L'"')
      quoted.append(backslashes * 2 + 1, L'\\');
    else
      quoted.append(backslashes, L'\\');
    quoted += argument[i];
  }
  return quoted + L"\"";
}

// Variable names compare without regard to case on Windows.
struct NoCase {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](wchar_t x, wchar_t y) { return std::towupper(x) < std::towupper(y); });
  }
};

std::wstring EnvironmentBlock(const ChildOptions& options) {
  // With NoCase as the order, Path and PATH are one key, so a test's PATH replaces the inherited
  // Path instead of standing beside it. The map also hands the variables out sorted by name.
  std::map<std::wstring, std::wstring, NoCase> variables;
  if (!options.clearEnv) {
    wchar_t* block = ::GetEnvironmentStringsW();
    // The block is a run of zero-terminated strings ended by an empty one, hence the step of
    // length plus one.
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring text = entry;
      const std::size_t equals = text.find(L'=', 1);  // "=C:=C:\..." entries start with '='
      if (equals != std::wstring::npos)
        variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    ::FreeEnvironmentStringsW(block);
  }
  // Removal comes before setting, so a name in both lists ends up set.
  for (const std::string& name : options.unsetEnv)
    variables.erase(OsWide(name));
  for (const auto& [name, value] : options.setEnv)
    variables[OsWide(name)] = OsWide(value);
  std::wstring block;
  for (const auto& [name, value] : variables)
    block += name + L"=" + value + L'\0';
  // The extra zero ends the list. With no variables at all the block is this zero and the string's
  // own terminator.
  return block + L'\0';
}

// Runs on a thread of its own for each output stream and closes the pipe it was given. ReadFile
// fails once the last write end is closed, which ends the loop. The sink may be read only after
// the thread is joined.
void Drain(HANDLE pipe, std::string& sink) {
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
    sink.append(buffer, got);
  ::CloseHandle(pipe);
}

}  // namespace

// Shared by StartChild, WaitChild and KillChild. A null process means that nothing was started or
// that the child was already waited for. The threads write into result, so the state must outlive
// them, and a started child must go through WaitChild: destroying a thread that is not joined ends
// the program.
struct ChildState {
  HANDLE process = nullptr;
  std::thread out, err;
  ChildResult result;
};

StartedChild StartChild(const ChildOptions& options) {
  auto state = std::make_shared<ChildState>();
  ChildResult& result = state->result;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if (!::CreatePipe(&inRead, &inWrite, &inheritable, 0) ||
      !::CreatePipe(&outRead, &outWrite, &inheritable, 0) ||
      !::CreatePipe(&errRead, &errWrite, &inheritable, 0))
    return state;
  // Only the child's ends are inherited.
  ::SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

  std::wstring commandLine;
  for (const std::string& argument : options.argv)
    commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(OsWide(argument));
  std::wstring environment = EnvironmentBlock(options);
  const std::wstring folder = OsWide(options.folder);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process{};
  // The command line is passed as a writable buffer because CreateProcessW may change it. Our
  // copies of the child's ends are closed right afterwards; while one write end stayed open here,
  // Drain would wait for ever.
  const BOOL started = ::CreateProcessW(
      nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
      environment.data(), folder.empty() ? nullptr : folder.c_str(), &startup, &process);
  ::CloseHandle(inRead);
  ::CloseHandle(outWrite);
  ::CloseHandle(errWrite);
  if (!started) {
    ::CloseHandle(inWrite);
    ::CloseHandle(outRead);
    ::CloseHandle(errRead);
    result.exitStatus = 127;  // as a shell says of a program it cannot start
    return state;
  }
  ::CloseHandle(process.hThread);
  state->process = process.hProcess;
  state->out = std::thread(Drain, outRead, std::ref(result.out));
  state->err = std::thread(Drain, errRead, std::ref(result.err));
  DWORD written = 0;
  // Input is written after both drains run, so a child that prints while it reads cannot fill an
  // output pipe and stall. Closing the write end gives the child its end of input.
  if (!options.input.empty())
    ::WriteFile(inWrite, options.input.data(), DWORD(options.input.size()), &written, nullptr);
  ::CloseHandle(inWrite);
  return state;
}

ChildResult WaitChild(const StartedChild& child) {
  if (child->process == nullptr)
    return child->result;
  // The joins return once both outputs have reached their end, so the result holds all the text
  // before it is copied.
  child->out.join();
  child->err.join();
  ::WaitForSingleObject(child->process, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(child->process, &code);
  child->result.exitStatus = int(code);
  ::CloseHandle(child->process);
  // Makes a later KillChild do nothing and a second WaitChild return the stored result.
  child->process = nullptr;
  return child->result;
}

// Ends the process but releases nothing; WaitChild still has to collect the output and close the
// handle.
void KillChild(const StartedChild& child) {
  if (child->process != nullptr)
    ::TerminateProcess(child->process, kKilledExitStatus);
}

ChildResult RunChild(const ChildOptions& options) {
  return WaitChild(StartChild(options));
}

std::string ThisProgram() {
  wchar_t wide[32768];
  const DWORD length = ::GetModuleFileNameW(nullptr, wide, DWORD(std::size(wide)));
  // The first call only measures. The length is passed explicitly, so size counts no terminating
  // zero.
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, wide, int(length), nullptr, 0, nullptr, nullptr);
  std::string name(std::size_t(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, int(length), name.data(), size, nullptr, nullptr);
  return name;
}
