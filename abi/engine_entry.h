#pragma once
// The call from the launcher into the engine library; both sides build against this header.
#include <windows.h>

namespace setupkit {

// What TLauncherApplication::PackageFile is.
inline constexpr DWORD kPackageFileNone = 0;      // the package is the program's resource, or none
inline constexpr DWORD kPackageFileProgram = 1;   // the program itself, its package appended
inline constexpr DWORD kPackageFileSideFile = 2;  // "_Setup.dat" beside it, checked by its hashes

// The launcher's application object as the engine sees it. The engine reads the icon, the work
// folder and the package; the layout is fixed because the two modules are built apart (new fields
// go at the end).
struct TLauncherApplication {
  HWND Handle;  // the hidden application window that owns the taskbar button
  HICON Icon;
  // The run's private folder (no trailing backslash), where the engine file lies and where the
  // engine writes every file it later loads or runs. The launcher removes it after the run.
  const wchar_t* WorkFolder;
  // The file the launcher took the engine from, open with only reading shared until pt_input
  // returns, so it is the same file with the same bytes all along: the engine reads the package
  // through this handle and never opens it by its path again. Null with kPackageFileNone.
  HANDLE PackageFile;
  DWORD PackageFileKind;
};

// Export "pt_input": runs the whole setup and returns when the wizard is finished or cancelled.
using TPtInput = void(WINAPI*)(HWND applicationWindow, HINSTANCE launcherInstance,
                               const TLauncherApplication* application);

// Optional export "pt_last_error": the message (GBK) of the error that ended the last pt_input,
// or null when it ended normally. No exception may cross the module boundary, so this is how an
// engine error reaches the launcher's error box. The text lives until the library is unloaded.
using TPtLastError = const char*(WINAPI*)();

// Optional export "pt_exit_code": the exit code the last pt_input asks the setup program to end
// with. An engine without it ends every run with 0.
using TPtExitCode = int(WINAPI*)();

inline constexpr char kPtInputName[] = "pt_input";
inline constexpr char kPtLastErrorName[] = "pt_last_error";
inline constexpr char kPtExitCodeName[] = "pt_exit_code";

}  // namespace setupkit
