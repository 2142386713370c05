#pragma once
// The whole setup run behind the engine's entry: relaunch of a split package, loading, the
// message before installing, the wizard or the direct install, the finish actions, clean-up.
#include <cstdint>
#include <functional>
#include <memory>

#include "common/setup_switches.h"
#include "engine/SysCompile.h"

namespace setupkit {

// The windows of a run. The defaults show nothing: no loading window, the default language
// without a dialog, no background, and in place of the wizard frame the install run at once.
class TRunWindows {
 public:
  virtual ~TRunWindows() = default;
  // Made before loading; it may set wizard.OnLoadProgress.
  virtual void CreateLoadingWindow(TInstallWizard& /*wizard*/) {}
  virtual void ShowLoadingWindow() {}
  virtual void CloseLoadingWindow(TInstallWizard& wizard) { wizard.OnLoadProgress = nullptr; }
  // Modal language choice of a multi-language package.
  virtual void SelectLanguage(TInstallWizard& wizard) {
    wizard.SetLanguage(wizard.CompileInfo.DefaultLanguage());
  }
  virtual void CreateBackgroundWindow(TInstallWizard& /*wizard*/) {}
  virtual void ShowBackgroundWindow() {}
  // Modal; the user steps through the pages and the progress page runs the install.
  virtual void ShowWizardFrame(TInstallWizard& wizard) { RunInstall(wizard); }
  // The install run where no wizard frame runs it: a package without pages, or a run without a
  // person. A window may show its progress.
  virtual void RunInstall(TInstallWizard& wizard) { wizard.Install(); }
  // Both are called at the end of every loaded run, also when an error passes.
  virtual void FreeBackgroundWindow() {}
  virtual void FreeLoadingWindow() {}
};

struct TRunContext {
  uintptr_t LauncherInstance = 0;
  // The package in the program's resource; null when there is none.
  std::function<std::shared_ptr<ByteSource>()> OpenPackageResource;
  // The program's split-package hashes (its "ISPA"/"SPLIT" resource); null when there are none.
  std::function<std::shared_ptr<ByteSource>()> OpenSplitHashes;
  // The package the launcher read, through the handle it holds until the run ends (null: the
  // engine finds the package itself), and whether it is a split package's "_Setup.dat".
  std::shared_ptr<ByteSource> Package;
  bool PackageIsSideFile = false;
  // The switches as given after the program name (GBK), without the elevated copy's marker.
  std::string CommandTail;
  // Holds the product for this run; false when another setup of the same product (the same
  // uninstall key) runs. Empty: no other setup is looked for.
  std::function<bool(const std::string& productKey)> ClaimProduct;
  // Told once when the install log cannot be written.
  std::function<void(const std::string&)> OnLogFault;
  // The run's private folder the launcher made (GBK, no trailing backslash); empty: the engine
  // makes one of its own.
  std::string WorkFolder;
  // The windows of an unattended run that shows its progress (/SP); null: it shows none.
  TRunWindows* ProgressWindows = nullptr;
};

// 另一个安装程序正在安装本产品，请等它结束后再试。
inline constexpr char kAnotherSetupRunning[] =
    "\xC1\xED\xD2\xBB\xB8\xF6\xB0\xB2\xD7\xB0\xB3\xCC\xD0\xF2\xD5\xFD\xD4\xDA\xB0\xB2\xD7\xB0\xB1"
    "\xBE\xB2\xFA"
    "\xC6\xB7\xA3\xAC\xC7\xEB\xB5\xC8\xCB\xFC\xBD\xE1\xCA\xF8\xBA\xF3\xD4\xD9\xCA\xD4\xA1\xA3";

// 安装程序没有找到要安装的数据文件，请检查后再试！
inline constexpr char kNoPackageData[] =
    "\xB0\xB2\xD7\xB0\xB3\xCC\xD0\xF2\xC3\xBB\xD3\xD0\xD5\xD2\xB5\xBD\xD2\xAA\xB0\xB2\xD7\xB0\xB5"
    "\xC4\xCA\xFD\xBE\xDD\xCE\xC4\xBC\xFE\xA3\xAC\xC7\xEB\xBC\xEC\xB2\xE9\xBA\xF3\xD4\xD9\xCA\xD4"
    "\xA3\xA1";

// The switches that preset the choices, applied after the package has filled them. Returns what
// is wrong with them (an unknown component, a folder that is no full path); empty when none.
std::string ApplySwitches(TInstallWizard& wizard, const SetupSwitches& switches);

// Runs the setup to its end and returns its exit code. Interactive, errors the run does not
// handle (an unreadable package, a file that cannot be created, a refused elevation at the
// relaunch) pass to the caller after the windows and the wizard are freed; unattended they end
// the run with the failed code. A user who cancels the install ends the run normally.
SetupExitCode RunSetup(Platform& platform, TRunWindows& windows, const TRunContext& context);

}  // namespace setupkit
