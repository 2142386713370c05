#pragma once
// The setup program's command line for unattended runs, and the exit codes every run ends with.
// The launcher and the engine both read it: the launcher to know whether it may show a box, the
// engine to preset and skip what a person would otherwise choose.
#include <optional>
#include <string>
#include <string_view>

namespace setupkit {

// In the numbers package managers already read from other Windows setups, so a deployment
// tool needs no table of ours to tell a retry from a failure.
enum class SetupExitCode : int {
  Success = 0,
  BadUsage = 1639,             // the system's "invalid command line"
  Cancelled = 1602,            // the user cancelled
  Failed = 1603,               // a fatal error during the installation
  AnotherSetupRunning = 1618,  // "another installation is in progress": tools wait and retry
  ElevationRefused = 1223,     // the system's own code for a declined elevation prompt
  RebootNeeded = 3010,         // installed; a restart completes it
};

// How a run ended, as the run sequence sees it.
enum class RunOutcome {
  Installed,
  InstalledRebootPending,  // /NORESTART kept the restart the package asks for
  NothingToInstall,        // the package holds no data: the user was told, nothing changed
  Cancelled,
  Failed,
  BadUsage,
  ElevationRefused,
  AnotherSetupRunning,
};

SetupExitCode ExitCodeFor(RunOutcome outcome);

// What the switches ask for; a value not given stays empty.
struct SetupSwitches {
  bool Silent = false;                    // /S: no window, no box
  bool SilentProgress = false;            // /SP: as /S with a small progress window
  bool NoRestart = false;                 // /NORESTART
  bool Help = false;                      // /?
  std::optional<std::string> Folder;      // /DIR
  std::optional<std::string> Components;  // /COMPONENTS, a comma list; "" for none
  std::optional<std::string> Tasks;       // /TASKS, a comma list; "" for none
  std::optional<std::string> Language;    // /LANG
  std::optional<std::string> LogFile;     // /LOG

  // No person is there to answer: /S or /SP.
  bool Unattended() const { return Silent || SilentProgress; }
};

struct SwitchParse {
  SetupSwitches Switches;
  // Empty when the command line is good; else what is wrong with it, for the log and the box.
  std::string Error;
  bool Ok() const { return Error.empty(); }
};

// The tasks /TASKS knows.
inline constexpr std::string_view kTaskDesktop = "desktop";
inline constexpr std::string_view kTaskQuickLaunch = "quicklaunch";
inline constexpr std::string_view kTaskStartMenu = "startmenu";

// Parses what follows the program name (GBK). Switch names ignore case; a value follows "=",
// blanks allowed around it, and is quoted when it holds blanks. The last of a repeated switch
// wins. When the text is bad, the switches read before the fault are kept (the log file among
// them) and Error says what is wrong.
SwitchParse ParseSetupSwitches(std::string_view commandTail);

// The install log's name in the temporary folder when /LOG names none: the program's file name
// without its extension, then "-install.log".
std::string DefaultInstallLogName(std::string_view programFileName);

// The usage text /? shows.
std::string SetupUsageText();

}  // namespace setupkit
