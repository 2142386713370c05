// The setup program's entry. The shared allocator is already in place: its module hook is the
// first static of this program to start.
#include <windows.h>

#include <commctrl.h>

#include "launcher/launcher.h"
#include "platform/win32/private_folder.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Before anything loads a DLL by name: never one planted beside the downloaded setup.
  setupkit::LimitDllSearchToSystem();
  // Themed controls for every window the engine shows in this process.
  InitCommonControls();
  return setupkit::RunLauncher(instance);
}
