#include "tools/process.h"

#include <stdexcept>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>

#include <cstdio>

#include "common/encoding.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;
#endif

namespace setupkit {

#ifdef _WIN32
namespace {

// One argument as the C runtime of the started program splits its command line again.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return argument;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

std::wstring Wide(const std::string& utf8) {
  const std::u16string text = Utf8ToUtf16(utf8, Unmappable::Replace);
  return std::wstring(text.begin(), text.end());
}

}  // namespace

// Through the C runtime: the program's standard handles are this process's descriptors 0 to 2
// while it starts, which it inherits.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input) {
  if (input.size() > kMaxProcessInput) throw std::invalid_argument("the input is too long");
  ProcessResult result;
  int in[2], out[2];
  if (_pipe(in, unsigned(kMaxProcessInput) * 2, _O_BINARY | _O_NOINHERIT) != 0)
    throw std::runtime_error("cannot make a pipe");
  if (_pipe(out, 1 << 16, _O_BINARY | _O_NOINHERIT) != 0) {
    _close(in[0]);
    _close(in[1]);
    throw std::runtime_error("cannot make a pipe");
  }
  if (!input.empty()) _write(in[1], input.data(), unsigned(input.size()));
  _close(in[1]);

  std::vector<std::wstring> quoted = {Quoted(Wide(program))};
  for (const std::string& argument : arguments) quoted.push_back(Quoted(Wide(argument)));
  std::vector<const wchar_t*> argv;
  for (const std::wstring& argument : quoted) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved[3] = {_dup(0), _dup(1), _dup(2)};
  _dup2(in[0], 0);
  _dup2(out[1], 1);
  _dup2(out[1], 2);
  const std::wstring name = Wide(program);
  const intptr_t process = _wspawnvp(_P_NOWAIT, name.c_str(), argv.data());
  for (int fd = 0; fd < 3; ++fd) {
    _dup2(saved[fd], fd);
    _close(saved[fd]);
  }
  _close(in[0]);
  _close(out[1]);
  result.Started = process != -1;
  if (result.Started) {
    char buffer[4096];
    for (int n; (n = _read(out[0], buffer, sizeof buffer)) > 0;)
      result.Output.append(buffer, size_t(n));
    int code = -1;
    _cwait(&code, process, 0);
    result.ExitCode = code;
  }
  _close(out[0]);
  return result;
}

#else

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input) {
  if (input.size() > kMaxProcessInput) throw std::invalid_argument("the input is too long");
  ProcessResult result;
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    throw std::runtime_error("cannot make a pipe");
  }
  // The input fits the pipe, so it is written before the program starts: no blocking, and no
  // SIGPIPE when the program never reads it.
  size_t done = 0;
  while (done < input.size()) {
    const ssize_t n = write(in[1], input.data() + done, input.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  close(in[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  result.Started =
      posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (result.Started) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      result.Output.append(buffer, size_t(n));
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  close(out[0]);
  return result;
}

#endif

}  // namespace setupkit
