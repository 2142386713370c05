#include "launcher/launcher.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <new>
#include <random>

#include "common/text.h"
#include "launcher/package_source.h"
#include "package/support_block.h"
#include "package/trailer.h"
#include "platform/win32/error_text.h"
#include "platform/win32/message_pump.h"
#include "platform/win32/private_folder.h"

namespace setupkit {
namespace {

constexpr wchar_t kApplicationClass[] = L"SetupkitApplication";
constexpr unsigned kEngineNumbers = 10000;
// Each try picks a new number; only a crowded temp folder runs out.
constexpr int kEngineNameAttempts = 100;

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring Lower(std::wstring_view text) {
  std::wstring lower(text);
  if (!lower.empty()) CharLowerBuffW(lower.data(), DWORD(lower.size()));
  return lower;
}

// The hidden window that owns the taskbar button of every window the engine shows.
class LauncherApplication {
 public:
  explicit LauncherApplication(HINSTANCE instance) : instance_(instance) {
    object_.Icon = LoadIconW(instance, L"MAINICON");
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.hIcon = object_.Icon;
    windowClass.lpszClassName = kApplicationClass;
    RegisterClassExW(&windowClass);

    std::wstring title = ModulePath(nullptr);
    title.erase(0, FolderWithBackslash(title).size());
    if (const size_t dot = title.rfind(L'.'); dot != std::wstring::npos) title.resize(dot);
    object_.Handle = CreateWindowExW(
        0, kApplicationClass, title.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
        GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr,
        nullptr, instance, nullptr);
    if (object_.Handle && object_.Icon) {
      SendMessageW(object_.Handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(object_.Icon));
      SendMessageW(object_.Handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(object_.Icon));
    }
  }
  ~LauncherApplication() {
    if (object_.Handle) DestroyWindow(object_.Handle);
    UnregisterClassW(kApplicationClass, instance_);
  }
  LauncherApplication(const LauncherApplication&) = delete;
  LauncherApplication& operator=(const LauncherApplication&) = delete;

  const TLauncherApplication& Object() const { return object_; }
  void SetWorkFolder(const std::wstring& folder) { object_.WorkFolder = folder.c_str(); }
  void SetPackageFile(HANDLE file, DWORD kind) {
    object_.PackageFile = file;
    object_.PackageFileKind = kind;
  }

 private:
  HINSTANCE instance_;
  TLauncherApplication object_{};
};

void EnsureFolderExists(std::wstring folder) {
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  // A folder that cannot be made shows up as the engine file's creation error.
  SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
}

bool WriteAll(HANDLE file, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const DWORD want = DWORD(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), want, &written, nullptr) || written == 0) return false;
    bytes = bytes.subspan(written);
  }
  return true;
}

void ShowErrorBox(const std::wstring& text) {
  MessageBoxW(nullptr, text.c_str(), kErrorBoxTitle, MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

ExtractedEngine WriteEngineFile(const std::wstring& folder, std::span<const uint8_t> engine) {
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  std::minstd_rand random(unsigned(counter.QuadPart) ^ GetTickCount() ^ GetCurrentProcessId());
  std::uniform_int_distribution<unsigned> number(0, kEngineNumbers - 1);

  for (int attempt = 0; attempt < kEngineNameAttempts; ++attempt) {
    const std::wstring path = EngineFileName(folder, number(random));
    // A new file only: nothing that was there before is ever loaded.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      throw LauncherError(L"Cannot create file \"" + path + L"\". " + SystemErrorTextWide(error));
    }
    const bool written = WriteAll(file, engine);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!written) {
      DeleteFileW(path.c_str());
      throw LauncherError(L"Cannot write file \"" + path + L"\". " + SystemErrorTextWide(error));
    }
    // From here until the load nobody can write to it, and it holds what was written.
    PinnedFile pin(path, engine);
    if (!pin.Pinned()) {
      const DWORD pinError = GetLastError();
      DeleteFileW(path.c_str());
      throw LauncherError(L"Cannot write file \"" + path + L"\". " + SystemErrorTextWide(pinError));
    }
    return {path, std::move(pin)};
  }
  throw LauncherError(L"Cannot create a new file in \"" + folder + L"\": every name tried exists.");
}

// Elevated, in the system's temporary folder, where the user can neither rename it nor put
// another in its place; held until the run ends.
PrivateFolder MakeWorkFolder() {
  const std::wstring parent = PrivateFolderParentWide();
  EnsureFolderExists(parent);
  PrivateFolder folder = PrivateFolder::Create(parent);
  if (folder.Empty())
    throw LauncherError(L"Cannot create a folder in \"" + parent + L"\". " +
                        SystemErrorTextWide(GetLastError()));
  return folder;
}

}  // namespace

bool FileExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool HasCommandLineParameters(std::wstring_view commandLine) {
  return !CommandTail(commandLine).empty();
}

std::wstring CommandTail(std::wstring_view commandLine) {
  // The program name ends at its closing quote, as the system splits command lines.
  size_t i = 0;
  if (!commandLine.empty() && commandLine[0] == L'"') {
    i = commandLine.find(L'"', 1);
    i = i == std::wstring_view::npos ? commandLine.size() : i + 1;
  } else {
    while (i < commandLine.size() && !IsBlank(commandLine[i])) ++i;
  }
  while (i < commandLine.size() && IsBlank(commandLine[i])) ++i;
  std::wstring tail(commandLine.substr(i));
  while (!tail.empty() && IsBlank(tail.back())) tail.pop_back();
  return tail;
}

std::wstring FullLogSwitch(const SetupSwitches& switches) {
  if (!switches.LogFile || IsFullPath(*switches.LogFile)) return {};
  const std::wstring given = GbkToWide(*switches.LogFile, Unmappable::Replace);
  std::wstring full(MAX_PATH, L'\0');
  DWORD length = GetFullPathNameW(given.c_str(), DWORD(full.size()), full.data(), nullptr);
  if (length > full.size()) {
    full.resize(length);
    length = GetFullPathNameW(given.c_str(), DWORD(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length > full.size()) return {};
  full.resize(length);
  return L" /LOG=\"" + full + L"\"";
}

bool IsElevatedCopy(std::wstring_view tail) {
  const std::wstring_view marker = kElevatedCopyMarker;
  return tail.starts_with(marker) && (tail.size() == marker.size() || IsBlank(tail[marker.size()]));
}

std::wstring_view SwitchesOf(std::wstring_view tail) {
  if (!IsElevatedCopy(tail)) return tail;
  tail.remove_prefix(std::wstring_view(kElevatedCopyMarker).size());
  while (!tail.empty() && IsBlank(tail.front())) tail.remove_prefix(1);
  return tail;
}

std::wstring FolderWithBackslash(std::wstring_view path) {
  const size_t slash = path.rfind(L'\\');
  return slash == std::wstring_view::npos ? std::wstring()
                                          : std::wstring(path.substr(0, slash + 1));
}

std::wstring WithTrailingBackslash(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  return folder;
}

bool RunsInsideTempFolder(std::wstring_view exeFolder, std::wstring_view tempFolder) {
  return Lower(exeFolder).find(Lower(tempFolder)) != std::wstring::npos;
}

std::wstring EngineFileName(std::wstring_view tempFolder, unsigned number) {
  // Without the separator the file would land beside the temp folder instead of inside it.
  return WithTrailingBackslash(std::wstring(tempFolder)) + std::to_wstring(number) + L".dll";
}

std::wstring ModulePath(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), DWORD(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring TempFolder() {
  std::wstring folder(MAX_PATH + 1, L'\0');
  DWORD length = GetTempPathW(DWORD(folder.size()), folder.data());
  if (length > folder.size()) {
    folder.resize(length);
    length = GetTempPathW(DWORD(folder.size()), folder.data());
  }
  folder.resize(std::min<size_t>(length, folder.size()));
  return folder;
}

DWORD OsMajorVersion() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  return GetVersionExA(&version) ? version.dwMajorVersion : 0;
}

RelaunchResult RelaunchElevated(const std::wstring& exePath, const std::wstring& parameters) {
  // The shell may hand the verb to extensions that need an apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask =
      SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOZONECHECKS;
  info.lpVerb = L"runas";
  info.lpFile = exePath.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  const bool started = ShellExecuteExW(&info);
  const DWORD error = GetLastError();
  if (SUCCEEDED(com)) CoUninitialize();
  RelaunchResult result;
  if (!started) {
    result.Refused = error == ERROR_CANCELLED;
    return result;
  }

  if (info.hProcess) {
    DWORD wait;
    do {
      PumpMessages(QuitMessage::Drop);
      wait = MsgWaitForMultipleObjects(1, &info.hProcess, FALSE, INFINITE, QS_ALLINPUT);
    } while (wait == WAIT_OBJECT_0 + 1);
    if (wait == WAIT_FAILED) PumpMessages(QuitMessage::Drop);
    // Whoever started the setup learns how the copy that did the work ended.
    DWORD exitCode = 0;
    if (wait == WAIT_OBJECT_0 && GetExitCodeProcess(info.hProcess, &exitCode))
      result.ExitCode = exitCode;
    CloseHandle(info.hProcess);
  }
  return result;
}

ExtractedEngine ExtractEngine(ByteSource& package, const std::wstring& workFolder) {
  const PackageTrailer trailer = ReadTrailer(package);
  if (!trailer.HasPackage()) return {};
  const SupportBlock block = SupportBlock::Read(package, trailer);
  const std::span<const uint8_t> engine = block.Engine(trailer);
  return WriteEngineFile(workFolder, engine);
}

EngineResult CallEngine(ExtractedEngine& engineFile, HINSTANCE instance,
                        const TLauncherApplication& application) {
  if (engineFile.Path.empty()) return {};
  HMODULE engine = static_cast<HMODULE>(LoadModuleByPath(engineFile.Path));
  engineFile.Pin.Release();
  if (!engine) return {};
  EngineResult result;
  // void(*)() converts to any function type without a warning.
  auto ptInput = reinterpret_cast<TPtInput>(
      reinterpret_cast<void (*)()>(GetProcAddress(engine, kPtInputName)));
  if (ptInput) {
    ptInput(application.Handle, instance, &application);
    auto lastError = reinterpret_cast<TPtLastError>(
        reinterpret_cast<void (*)()>(GetProcAddress(engine, kPtLastErrorName)));
    if (const char* text = lastError ? lastError() : nullptr) result.Error = text;
    auto exitCode = reinterpret_cast<TPtExitCode>(
        reinterpret_cast<void (*)()>(GetProcAddress(engine, kPtExitCodeName)));
    if (exitCode) result.ExitCode = exitCode();
  }
  FreeLibrary(engine);
  return result;
}

void AppendInstallLog(const SetupSwitches& switches, const std::string& text) {
  try {
    std::wstring path;
    if (switches.LogFile) {
      path = GbkToWide(*switches.LogFile, Unmappable::Replace);
    } else {
      std::wstring name = ModulePath(nullptr);
      name.erase(0, FolderWithBackslash(name).size());
      path = WithTrailingBackslash(TempFolder()) +
             GbkToWide(DefaultInstallLogName(WideToGbk(name, Unmappable::Replace)),
                       Unmappable::Replace);
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[32];
    wsprintfA(stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u  ", now.wYear, now.wMonth, now.wDay,
              now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    const std::string line = stamp + GbkToUtf8(text) + "\r\n";
    // Never through a link: the elevated run would write wherever it leads.
    HANDLE file = OpenForAppendWithoutLinksWide(path);
    if (file == INVALID_HANDLE_VALUE) {
      OutputDebugStringW((L"setup: the install log " + path + L" cannot be written").c_str());
      return;
    }
    DWORD written = 0;
    WriteFile(file, line.data(), DWORD(line.size()), &written, nullptr);
    CloseHandle(file);
  } catch (...) {
    // The log is a witness, never a reason to fail.
  }
}

int RunLauncher(HINSTANCE instance) {
  const std::wstring tail = CommandTail(GetCommandLineW());
  const SwitchParse parse = ParseSetupSwitches(WideToGbk(SwitchesOf(tail), Unmappable::Replace));
  const bool unattended = parse.Switches.Unattended();
  // Unattended, nobody reads a box: the log and the exit code say what went wrong.
  auto fail = [&](const std::wstring& text) {
    if (!unattended) {
      ShowErrorBox(text);
      return 1;
    }
    const int code = int(ExitCodeFor(RunOutcome::Failed));
    AppendInstallLog(parse.Switches, "result: error: " + WideToGbk(text, Unmappable::Replace) +
                                         "; exit code " + std::to_string(code));
    return code;
  };
  try {
    if (parse.Ok() && parse.Switches.Help) {
      if (!unattended)
        MessageBoxW(nullptr, GbkToWide(SetupUsageText(), Unmappable::Replace).c_str(), L"Setup",
                    MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
      return 0;
    }
    // Switches alone still ask for elevation; the copy gets them unchanged after its marker.
    // Any other parameter suppresses the relaunch, as it always did.
    const bool onlySwitches = tail.empty() || tail.front() == L'/';
    if (OsMajorVersion() >= 6 && onlySwitches && !IsElevatedCopy(tail)) {
      std::wstring parameters = kElevatedCopyMarker;
      if (!tail.empty()) parameters += L" " + tail;
      if (parse.Ok()) parameters += FullLogSwitch(parse.Switches);
      const RelaunchResult relaunch = RelaunchElevated(ModulePath(nullptr), parameters);
      if (relaunch.Refused && unattended) {
        const int code = int(ExitCodeFor(RunOutcome::ElevationRefused));
        AppendInstallLog(parse.Switches,
                         "result: elevation refused; exit code " + std::to_string(code));
        return code;
      }
      if (relaunch.Refused) throw LauncherError(kOperationAborted);
      return int(relaunch.ExitCode);
    }

    LauncherApplication application(instance);
    const std::wstring exePath = ModulePath(nullptr);
    const std::wstring exeFolder = FolderWithBackslash(exePath);
    const std::wstring tempFolder = TempFolder();
    const std::wstring tempSideFile = WithTrailingBackslash(tempFolder) + kTempSideFileNameWide;
    // A copy started from the temp folder may be running on that very side file. The temp folder
    // is the user's, who may have planted a link there to send this delete elsewhere.
    if (!RunsInsideTempFolder(exeFolder, tempFolder)) RemoveFileWithoutLinksWide(tempSideFile);
    PumpMessages(QuitMessage::Drop);

    // Everything this run loads or runs is written to its own folder, gone with the run.
    struct RemoveWorkFolder {
      PrivateFolder folder;
      ~RemoveWorkFolder() {
        folder.Release();
        if (!folder.Empty()) RemoveFolderTreeWide(folder.Path());
      }
    } work{MakeWorkFolder()};
    const std::wstring& workFolder = work.folder.Path();
    application.SetWorkFolder(workFolder);

    // Held until the engine returns: the engine reads this very file through the handle.
    const LauncherPackage package = OpenPackage(exePath, exeFolder, instance);
    ExtractedEngine engineFile = ExtractEngine(*package.Stream, workFolder);
    if (package.File) application.SetPackageFile(package.File->Handle(), package.Kind);
    PumpMessages(QuitMessage::Drop);

    const EngineResult engine = CallEngine(engineFile, instance, application.Object());
    if (!engine.Error.empty()) throw LauncherError(GbkToWide(engine.Error, Unmappable::Replace));

    RemoveFileWithoutLinksWide(tempSideFile);
    return engine.ExitCode;
  } catch (const LauncherError& error) {
    return fail(error.Text());
  } catch (const std::bad_alloc&) {
    return fail(L"Out of memory");
  } catch (const std::exception& error) {
    return fail(GbkToWide(error.what(), Unmappable::Replace));
  } catch (...) {
    return fail(L"Unknown error");
  }
}

}  // namespace setupkit
