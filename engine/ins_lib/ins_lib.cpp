// The setup engine library: its entry runs the whole setup for the launcher that loaded it.
#include <windows.h>

#include <exception>
#include <span>
#include <string>

#include "common/encoding.h"
#include "engine/RunSequence.h"
#include "abi/engine_entry.h"
#include "package/byte_source.h"
#include "platform/win32/win32_platform.h"

namespace setupkit {
namespace {

// The module searched is the program that started the process, as for a wizard whose launcher
// instance is not set yet.
std::shared_ptr<ByteSource> OpenPackageResource() {
  HRSRC found = FindResourceW(nullptr, L"MEDIA", L"ISPA");
  if (!found) return nullptr;
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return nullptr;
  // Borrowed: the resource stays mapped as long as the program runs.
  return std::make_shared<MemorySource>(
      MemorySource::kBorrow,
      std::span<const uint8_t>(static_cast<const uint8_t*>(data), SizeofResource(nullptr, found)));
}

std::string& LastError() {
  static std::string text;
  return text;
}

bool& HasLastError() {
  static bool set = false;
  return set;
}

// Runs inside DllMain, which nothing may leave by an exception.
void DeleteTemporaryFiles() noexcept {
  for (const std::string& path : EngineTemporaryFiles().Files()) {
    try {
      DeleteFileW(GbkToWide(path).c_str());
    } catch (...) {
      // A name GBK cannot hold names no file we wrote.
    }
  }
}

}  // namespace
}  // namespace setupkit

extern "C" {

__declspec(dllexport) void WINAPI pt_input(HWND applicationWindow, HINSTANCE launcherInstance,
                                           const setupkit::TLauncherApplication* application) {
  using namespace setupkit;
  (void)application;
  HasLastError() = false;
  LastError().clear();
  try {
    Win32Platform platform(applicationWindow);
    TRunWindows windows;
    TRunContext context;
    context.LauncherInstance = reinterpret_cast<uintptr_t>(launcherInstance);
    context.OpenPackageResource = OpenPackageResource;
    RunSetup(platform, windows, context);
  } catch (const std::exception& error) {
    HasLastError() = true;
    LastError() = error.what();
  } catch (...) {
    HasLastError() = true;
    LastError() = "unknown error";
  }
}

__declspec(dllexport) const char* WINAPI pt_last_error() {
  return setupkit::HasLastError() ? setupkit::LastError().c_str() : nullptr;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // The libraries and wizard files this run wrote to the temporary folder go with the engine.
  if (reason == DLL_PROCESS_DETACH) setupkit::DeleteTemporaryFiles();
  return TRUE;
}

}  // extern "C"
