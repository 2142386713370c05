#pragma once
// The user's installation choices: filled from the setup data when the package is loaded, changed
// by the wizard pages, read by the install run and the finish actions.
#include <cstdint>
#include <string>

namespace setupkit {

struct TINSTALL_PROCESS_PARMS {
  std::string MusicFile;
  std::string StartMenuFolder;
  std::string Components;  // comma list of the chosen component names
  std::string InstallFolder;
  bool StartMenuShortcuts = true;
  bool DesktopShortcut = false;
  bool QuickLaunchShortcut = false;
  bool RunApp = false;
  bool SetStartPage = false;
  bool ShowReadme = false;
  std::string RunAppText, StartPageText, ReadmeText;
  std::string UninstallerName, UninstallerPlace, UninstallerShortcutPlace;
  bool Reboot = false;
  std::string MessageBefore, MessageAfter, LinkAfter;
  int64_t BaseSize = 0;
};

}  // namespace setupkit
