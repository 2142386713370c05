// A program the finish actions start: it appends its creation time and its file name to the file
// named by SETUPKIT_E2E_MARKER, so a test sees which programs started and in what order; started
// with arguments, it adds them after "args=", and with --exit=N among them it ends with N. With
// SETUPKIT_E2E_WAIT_FOR set it first waits (a minute at most) for that file to exist, so a test
// can hold a setup in the middle of its run.
#include <windows.h>

#include <cstdlib>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  wchar_t markerPath[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"SETUPKIT_E2E_MARKER", markerPath, MAX_PATH)) {
    // Started by the desktop's shell, it has the shell's environment: a test then names the
    // marker file in "marker-path.txt" (UTF-16) beside the program.
    wchar_t beside[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, beside, MAX_PATH);
    std::wstring note(beside);
    note = note.substr(0, note.find_last_of(L'\\') + 1) + L"marker-path.txt";
    HANDLE in = CreateFileW(note.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) return 1;
    DWORD read = 0;
    const BOOL ok = ReadFile(in, markerPath, sizeof markerPath - sizeof(wchar_t), &read, nullptr);
    CloseHandle(in);
    if (!ok || read == 0) return 1;
  }
  wchar_t waitFor[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"SETUPKIT_E2E_WAIT_FOR", waitFor, MAX_PATH))
    for (int i = 0; i < 600 && GetFileAttributesW(waitFor) == INVALID_FILE_ATTRIBUTES; ++i)
      Sleep(100);
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring name(self);
  name = name.substr(name.find_last_of(L'\\') + 1);
  const unsigned long long time =
      (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  std::string line = std::to_string(time) + " ";
  for (wchar_t c : name) line += static_cast<char>(c);
  // The arguments: the command line after the program's name, quoted or not.
  std::wstring arguments = GetCommandLineW();
  const bool quoted = !arguments.empty() && arguments[0] == L'"';
  const size_t end = quoted ? arguments.find(L'"', 1) : arguments.find(L' ');
  arguments = end == std::wstring::npos ? L"" : arguments.substr(end + 1);
  arguments.erase(0, arguments.find_first_not_of(L' '));
  if (!arguments.empty()) {
    line += " args=";
    for (wchar_t c : arguments) line += static_cast<char>(c);
  }
  line += "\n";
  int exitCode = 0;
  if (const size_t at = arguments.find(L"--exit="); at != std::wstring::npos)
    exitCode = _wtoi(arguments.c_str() + at + 7);
  // Appends are atomic, so programs started together do not mix their lines.
  HANDLE file = CreateFileW(markerPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file, line.data(), DWORD(line.size()), &written, nullptr);
  CloseHandle(file);
  return exitCode;
}
