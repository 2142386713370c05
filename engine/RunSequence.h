#pragma once
// The whole setup run behind the engine's entry: relaunch of a split package, loading, the
// message before installing, the wizard or the direct install, the finish actions, clean-up.
#include <cstdint>
#include <functional>
#include <memory>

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
  virtual void ShowWizardFrame(TInstallWizard& wizard) { wizard.Install(); }
  // Both are called at the end of every loaded run, also when an error passes.
  virtual void FreeBackgroundWindow() {}
  virtual void FreeLoadingWindow() {}
};

struct TRunContext {
  uintptr_t LauncherInstance = 0;
  // The package in the program's resource; null when there is none.
  std::function<std::shared_ptr<ByteSource>()> OpenPackageResource;
};

// 安装程序没有找到要安装的数据文件，请检查后再试！
inline constexpr char kNoPackageData[] =
    "\xB0\xB2\xD7\xB0\xB3\xCC\xD0\xF2\xC3\xBB\xD3\xD0\xD5\xD2\xB5\xBD\xD2\xAA\xB0\xB2\xD7\xB0\xB5"
    "\xC4\xCA\xFD\xBE\xDD\xCE\xC4\xBC\xFE\xA3\xAC\xC7\xEB\xBC\xEC\xB2\xE9\xBA\xF3\xD4\xD9\xCA\xD4"
    "\xA3\xA1";

// Runs the setup to its end. Errors the run does not handle (an unreadable package, a file that
// cannot be created, a refused elevation at the relaunch) pass to the caller after the windows
// and the wizard are freed; a user who cancels the install ends the run normally.
void RunSetup(Platform& platform, TRunWindows& windows, const TRunContext& context);

}  // namespace setupkit
