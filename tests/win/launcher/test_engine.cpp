// A stand-in engine for the launcher tests. pt_input appends what it was given and what it sees
// to the file named by SETUPKIT_TEST_ENGINE_MARKER; pt_last_error reports the text of
// SETUPKIT_TEST_ENGINE_ERROR, when set; pt_exit_code the number in SETUPKIT_TEST_ENGINE_EXIT. Built
// a second time without either export.
#include <windows.h>

#include <tlhelp32.h>

#include <string>

#include "common/mgrmemory/mgr_allocator.h"
#include "common/mgrmemory/mgr_memory.h"
#include "abi/engine_entry.h"

#ifndef SETUPKIT_TEST_ENGINE_NO_ENTRY

namespace {

std::string g_error;

std::wstring Environment(const wchar_t* name) {
  wchar_t value[1024];
  const DWORD length = GetEnvironmentVariableW(name, value, 1024);
  return length && length < 1024 ? std::wstring(value, length) : std::wstring();
}

std::string Encode(UINT codePage, const std::wstring& text) {
  if (text.empty()) return {};
  const int length =
      WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(length), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), out.data(), length, nullptr,
                      nullptr);
  return out;
}

std::wstring ModuleFile(HMODULE module) {
  wchar_t path[MAX_PATH * 2];
  return std::wstring(path, GetModuleFileNameW(module, path, MAX_PATH * 2));
}

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

DWORD ParentProcess() {
  DWORD parent = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (entry.th32ProcessID == GetCurrentProcessId()) parent = entry.th32ParentProcessID;
  CloseHandle(snapshot);
  return parent;
}

// A launcher waiting for this copy must keep answering messages: its allocator window is one
// every launcher has.
const char* ParentResponds(DWORD parent) {
  char title[setupkit::kMgrWindowTitleLength + 1];
  setupkit::MgrFormatWindowTitle(parent, title);
  HWND window = FindWindowA("STATIC", title);
  if (!window) return "none";
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored) ? "1" : "0";
}

const char* Flag(bool value) { return value ? "1" : "0"; }

}  // namespace

extern "C" __declspec(dllexport) void WINAPI
    pt_input(HWND applicationWindow, HINSTANCE launcherInstance,
             const setupkit::TLauncherApplication* application) {
  DWORD windowProcess = 0;
  GetWindowThreadProcessId(applicationWindow, &windowProcess);
  wchar_t temp[MAX_PATH + 1];
  const std::wstring tempSideFile =
      std::wstring(temp, GetTempPathW(MAX_PATH + 1, temp)) + L"_setup.dat";

  std::string record;
  record += "pid=" + std::to_string(GetCurrentProcessId()) + "\n";
  const DWORD parent = ParentProcess();
  record += "parent=" + std::to_string(parent) + "\n";
  record += std::string("parent_responds=") + ParentResponds(parent) + "\n";
  record += std::string("window=") +
            Flag(IsWindow(applicationWindow) && windowProcess == GetCurrentProcessId() &&
                 application && application->Handle == applicationWindow) +
            "\n";
  record += std::string("instance=") + Flag(launcherInstance == GetModuleHandleW(nullptr)) + "\n";
  record += std::string("icon=") + Flag(application && application->Icon) + "\n";
  record += std::string("shared_allocator=") + Flag(!setupkit::MgrOwnsAllocator()) + "\n";
  record += std::string("temp_side_file=") +
            Flag(GetFileAttributesW(tempSideFile.c_str()) != INVALID_FILE_ATTRIBUTES) + "\n";
  record += "module=" + Encode(CP_UTF8, ModuleFile(ThisModule())) + "\n";
  record +=
      "work_folder=" +
      Encode(CP_UTF8, application && application->WorkFolder ? application->WorkFolder : L"") +
      "\n";
  record += "command_line=" + Encode(CP_UTF8, GetCommandLineW()) + "\n";
  // The package file the launcher holds: which one, and that nobody may write to it meanwhile.
  record += "package_kind=" + std::to_string(application ? application->PackageFileKind : 0) + "\n";
  if (application && application->PackageFile) {
    wchar_t path[MAX_PATH * 2] = {};
    GetFinalPathNameByHandleW(application->PackageFile, path, MAX_PATH * 2, 0);
    record += "package_file=" + Encode(CP_UTF8, path) + "\n";
    HANDLE writer = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    record += std::string("package_writable=") + Flag(writer != INVALID_HANDLE_VALUE) + "\n";
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  }
  // A library asked for by bare name, as system code asks for its helpers: one planted beside
  // the setup program must not be found there.
  HMODULE planted = LoadLibraryW(L"setupkit_planted.dll");
  record += std::string("planted_loaded=") + Flag(planted != nullptr) + "\n";
  if (planted) FreeLibrary(planted);
  record += "end\n";

  const std::wstring marker = Environment(L"SETUPKIT_TEST_ENGINE_MARKER");
  HANDLE file = CreateFileW(marker.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, record.data(), DWORD(record.size()), &written, nullptr);
    CloseHandle(file);
  }
  g_error = Encode(936, Environment(L"SETUPKIT_TEST_ENGINE_ERROR"));
}

extern "C" __declspec(dllexport) const char* WINAPI pt_last_error() {
  return g_error.empty() ? nullptr : g_error.c_str();
}

extern "C" __declspec(dllexport) int WINAPI pt_exit_code() {
  return _wtoi(Environment(L"SETUPKIT_TEST_ENGINE_EXIT").c_str());
}
#endif
