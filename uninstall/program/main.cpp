// unInstall.exe: removes what the log beside it lists.
#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "common/encoding.h"
#include "ui/win32/Win32Renderer.h"
#include "platform/win32/private_folder.h"
#include "platform/win32/win32_platform.h"
#include "uninstall/program/unInstall.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  setupkit::LimitDllSearchToSystem();  // no DLL from the program's own folder
  try {
    // Inside the guard: an argument GBK cannot hold fails the run instead of ending the process.
    std::vector<std::string> arguments;
    int count = 0;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
      std::unique_ptr<LPWSTR, decltype(&LocalFree)> owned(argv, &LocalFree);
      for (int i = 1; i < count; ++i) arguments.push_back(setupkit::WideToGbk(argv[i]));
    }
    setupkit::Win32Platform platform;
    setupkit::forms::Win32Renderer renderer;
    return setupkit::RunUninstaller(platform, renderer, arguments);
  } catch (...) {
    return setupkit::kExitFailed;
  }
}
