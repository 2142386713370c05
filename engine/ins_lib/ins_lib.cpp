// The setup engine library: its entry runs the whole setup for the launcher that loaded it.
#include <windows.h>

#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "common/encoding.h"
#include "engine/RunSequence.h"
#include "engine/install/PlatformFiles.h"
#include "engine/wizard/SilentProgressForm.h"
#include "engine/wizard/WizardWindows.h"
#include "abi/engine_entry.h"
#include "package/byte_source.h"
#include "platform/win32/win32_platform.h"
#include "ui/win32/Win32Renderer.h"

namespace setupkit {
namespace {

// The module searched is the program that started the process, as for a wizard whose launcher
// instance is not set yet.
std::shared_ptr<ByteSource> OpenProgramResource(const wchar_t* name) {
  HRSRC found = FindResourceW(nullptr, name, L"ISPA");
  if (!found) return nullptr;
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return nullptr;
  // Borrowed: the resource stays mapped as long as the program runs.
  return std::make_shared<MemorySource>(
      MemorySource::kBorrow,
      std::span<const uint8_t>(static_cast<const uint8_t*>(data), SizeofResource(nullptr, found)));
}

std::shared_ptr<ByteSource> OpenPackageResource() { return OpenProgramResource(L"MEDIA"); }
std::shared_ptr<ByteSource> OpenSplitHashes() { return OpenProgramResource(L"SPLIT"); }

std::string& LastError() {
  static std::string text;
  return text;
}

bool& HasLastError() {
  static bool set = false;
  return set;
}

int& ExitCode() {
  static int code = 0;
  return code;
}

// The switches after the program name and the elevated copy's marker, as the launcher does.
std::string CommandTail() {
  std::wstring_view line = GetCommandLineW();
  size_t i = 0;
  if (!line.empty() && line[0] == L'"') {
    i = line.find(L'"', 1);
    i = i == std::wstring_view::npos ? line.size() : i + 1;
  } else {
    while (i < line.size() && line[i] != L' ' && line[i] != L'\t') ++i;
  }
  auto skipBlanks = [&] {
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
  };
  skipBlanks();
  if (line.substr(i, 2) == L"-1" &&
      (i + 2 == line.size() || line[i + 2] == L' ' || line[i + 2] == L'\t')) {
    i += 2;
    skipBlanks();
  }
  return WideToGbk(line.substr(i), Unmappable::Replace);
}

// One setup of a product at a time, across sessions: a named mutex per uninstall key, held
// until the run ends.
class ProductClaim {
 public:
  ~ProductClaim() {
    if (mutex_) CloseHandle(mutex_);
  }
  bool Claim(const std::string& productKey) {
    std::wstring name = L"Global\\setupkit-setup-" + GbkToWide(productKey, Unmappable::Replace);
    for (size_t i = 7; i < name.size(); ++i)
      if (name[i] == L'\\') name[i] = L'_';
    HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
    const DWORD error = GetLastError();
    if (!mutex) return error != ERROR_ACCESS_DENIED;  // another session's setup holds it
    if (error == ERROR_ALREADY_EXISTS) {
      CloseHandle(mutex);
      return false;
    }
    mutex_ = mutex;
    return true;
  }

 private:
  HANDLE mutex_ = nullptr;
};

// Runs inside DllMain, which nothing may leave by an exception.
void DeleteTemporaryFiles() noexcept {
  for (const std::string& path : EngineTemporaryFiles().Files()) {
    try {
      DeleteFileW(GbkToWide(path).c_str());
    } catch (...) {
      // A name GBK cannot hold names no file we wrote.
    }
  }
  const std::vector<std::string>& folders = EngineTemporaryFiles().Folders();
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    try {
      RemoveDirectoryW(GbkToWide(*it).c_str());
    } catch (...) {
    }
  }
}

}  // namespace
}  // namespace setupkit

extern "C" {

__declspec(dllexport) void WINAPI pt_input(HWND applicationWindow, HINSTANCE launcherInstance,
                                           const setupkit::TLauncherApplication* application) {
  using namespace setupkit;
  HasLastError() = false;
  LastError().clear();
  ExitCode() = 0;
  try {
    Win32Platform platform(applicationWindow);
    forms::Win32Renderer renderer;
    const uintptr_t icon = application ? reinterpret_cast<uintptr_t>(application->Icon) : 0;
    TWizardWindows windows(renderer, icon);
    TSilentProgressWindows progressWindows(renderer, icon);
    ProductClaim claim;
    TRunContext context;
    context.LauncherInstance = reinterpret_cast<uintptr_t>(launcherInstance);
    context.OpenPackageResource = OpenPackageResource;
    context.OpenSplitHashes = OpenSplitHashes;
    // The launcher's own handle of the package: the file it checked, held since.
    if (application && application->PackageFile &&
        application->PackageFileKind != kPackageFileNone) {
      std::unique_ptr<File> file = platform.FileFromHandle(application->PackageFile);
      if (!file) throw PlatformError("cannot take over the package file", platform.LastError());
      context.Package = std::make_shared<PlatformFileSource>(std::move(file));
      context.PackageIsSideFile = application->PackageFileKind == kPackageFileSideFile;
    }
    context.CommandTail = CommandTail();
    context.ProgressWindows = &progressWindows;
    if (application && application->WorkFolder)
      context.WorkFolder = WideToGbk(application->WorkFolder, Unmappable::Replace);
    context.ClaimProduct = [&claim](const std::string& key) { return claim.Claim(key); };
    context.OnLogFault = [](const std::string& text) {
      OutputDebugStringW(GbkToWide(text, Unmappable::Replace).c_str());
    };
    ExitCode() = int(RunSetup(platform, windows, context));
  } catch (const std::exception& error) {
    HasLastError() = true;
    LastError() = error.what();
  } catch (...) {
    HasLastError() = true;
    LastError() = "unknown error";
  }
}

__declspec(dllexport) int WINAPI pt_exit_code() { return setupkit::ExitCode(); }

__declspec(dllexport) const char* WINAPI pt_last_error() {
  return setupkit::HasLastError() ? setupkit::LastError().c_str() : nullptr;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // The libraries and wizard files this run wrote to the temporary folder go with the engine.
  if (reason == DLL_PROCESS_DETACH) setupkit::DeleteTemporaryFiles();
  return TRUE;
}

}  // extern "C"
