#pragma once
// Ins_exe: relaunch elevated, find the package, take the engine out of its support block, call
// pt_input, clean up.
#include <windows.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "abi/engine_entry.h"
#include "common/encoding.h"
#include "common/setup_switches.h"
#include "platform/win32/private_folder.h"

namespace setupkit {

class ByteSource;

// A failure of the launcher's own; its text goes into the error box as it stands.
class LauncherError : public std::runtime_error {
 public:
  // what() is the same text in GBK, for handlers that catch any std::exception.
  explicit LauncherError(std::wstring text)
      : std::runtime_error(WideToGbk(text, Unmappable::Replace)), text_(std::move(text)) {}
  const std::wstring& Text() const { return text_; }

 private:
  std::wstring text_;
};

inline constexpr wchar_t kErrorBoxTitle[] = L"Application Error";
inline constexpr wchar_t kOperationAborted[] = L"Operation aborted";
inline constexpr wchar_t kTempSideFileNameWide[] = L"_setup.dat";

// A file, not a folder.
bool FileExists(const std::wstring& path);
// True when anything but blanks follows the program name.
bool HasCommandLineParameters(std::wstring_view commandLine);
// What follows the program name and the blanks after it, as written.
std::wstring CommandTail(std::wstring_view commandLine);
// The parameter the elevated copy is started with, before the switches passed on.
inline constexpr wchar_t kElevatedCopyMarker[] = L"-1";
// True when the tail starts with the elevated copy's marker as a word of its own.
bool IsElevatedCopy(std::wstring_view tail);
// The switches of a tail: the tail without the elevated copy's marker.
std::wstring_view SwitchesOf(std::wstring_view tail);
// A relative /LOG names a file in the folder the setup was started from, which the elevated copy
// does not start in: " /LOG=" and the full path to put after the switches (the last /LOG counts);
// empty when there is no /LOG or it is a full path already.
std::wstring FullLogSwitch(const SetupSwitches& switches);
// The path up to and including its last backslash; empty when it has none.
std::wstring FolderWithBackslash(std::wstring_view path);
std::wstring WithTrailingBackslash(std::wstring folder);
// Case-insensitive: the temp folder occurs anywhere in the exe folder.
bool RunsInsideTempFolder(std::wstring_view exeFolder, std::wstring_view tempFolder);
// tempFolder + number + ".dll", with a backslash between when the folder lacks one.
std::wstring EngineFileName(std::wstring_view tempFolder, unsigned number);

std::wstring ModulePath(HMODULE module);
// As the system reports it.
std::wstring TempFolder();
// 0 when the system does not say.
DWORD OsMajorVersion();

struct RelaunchResult {
  bool Refused = false;  // the user declined the elevation prompt
  DWORD ExitCode = 0;    // the copy's; 0 when it did not start or cannot tell
};
// Starts exePath with parameters through the shell with "runas" and waits for it with the
// message queue serviced.
RelaunchResult RelaunchElevated(const std::wstring& exePath,
                                const std::wstring& parameters = kElevatedCopyMarker);

// The engine file in the run's folder, held against writing until it is loaded.
struct ExtractedEngine {
  std::wstring Path;  // empty when the package has no engine
  PinnedFile Pin;
};

// Reads the trailer; with PackageFlag set, inflates the support block and writes the engine
// into the work folder under a new number.
ExtractedEngine ExtractEngine(ByteSource& package, const std::wstring& workFolder);

struct EngineResult {
  // The engine's error text (GBK); empty when it reported none or could not be loaded or has no
  // pt_input.
  std::string Error;
  // What the engine asks the program to end with; 0 when it does not say.
  int ExitCode = 0;
};
// Loads the engine by its full path, lets go of its file, calls pt_input and unloads it.
EngineResult CallEngine(ExtractedEngine& engineFile, HINSTANCE instance,
                        const TLauncherApplication& application);

// Appends one line (GBK) with the local time to the install log the switches name, or to the
// temporary folder's default one; for failures that end the run before the engine can log.
void AppendInstallLog(const SetupSwitches& switches, const std::string& text);

// The whole program; returns the exit code.
int RunLauncher(HINSTANCE instance);

}  // namespace setupkit
