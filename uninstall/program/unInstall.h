#pragma once
// The uninstaller program, written against the platform seam so it runs on the sandbox too.
#include <string>
#include <vector>

#include "ui/Forms.h"
#include "platform/platform.h"
#include "uninstall/UnsLib.h"

namespace setupkit {

// The switch for unattended removal: no window, no closing message, exit code 0 on success.
// Alone, it still asks for elevation, and the elevated copy's exit code is the program's.
inline constexpr const char* kQuietSwitch = "/S";

// Exit codes besides 0.
inline constexpr int kExitFailed = 1;  // a damaged log, a refused elevation, an item left behind
inline constexpr int kExitLogMissing = 2;  // unattended only; the window shows a message instead

// "C:\App\unInstall.exe" -> "uninstall": the name up to its first ".", the rest of it lower case.
std::string ApplicationTitle(const std::string& programPath);
// The program's path with its last three characters replaced by "log".
std::string LogPathFor(const std::string& programPath);
// Information box with OK, captioned with the application title.
void ShowMessageBox(Platform& platform, const std::string& appTitle, const std::string& text);
// Starts a batch, hidden and at idle priority, that deletes the program once it has ended, then
// its folders that the log recorded when they are empty, then itself. Throws PlatformError when
// the batch cannot be written.
void StartSelfDelete(Platform& platform, const TCustomUnsLib& log);

// The whole program: arguments are those after the program name. Returns the exit code.
int RunUninstaller(Platform& platform, forms::Renderer& renderer,
                   const std::vector<std::string>& arguments);

}  // namespace setupkit
