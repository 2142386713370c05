#include "engine/RunSequence.h"

#include "common/text.h"
#include "engine/install/SystemChanges.h"

namespace setupkit {

namespace {

// Frees what was made, in reverse order, however the block is left.
class ScopeExit {
 public:
  explicit ScopeExit(std::function<void()> action) : action_(std::move(action)) {}
  ~ScopeExit() {
    try {
      action_();
    } catch (...) {
    }
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  std::function<void()> action_;
};

}  // namespace

void RunSetup(Platform& platform, TRunWindows& windows, const TRunContext& context) {
  TInstallWizard wizard(platform);
  wizard.ExePath = platform.ProgramPath();
  wizard.ExeFolder = FolderOf(wizard.ExePath) + "\\";
  wizard.OpenPackageResource = context.OpenPackageResource;

  if (wizard.HasSideFile() && !wizard.ReadDataFolder()) {
    // The copy started here runs the setup; this one ends.
    try {
      wizard.RelaunchFromTemp();
    } catch (const TInstallAborted&) {
      throw PlatformError("Operation aborted", os_error::kCancelled);
    }
    return;
  }

  ScopeExit freeLoading([&windows] { windows.FreeLoadingWindow(); });
  windows.CreateLoadingWindow(wizard);
  wizard.LoadPackage([&] { windows.SelectLanguage(wizard); }, [&] { windows.ShowLoadingWindow(); },
                     [&] { windows.CloseLoadingWindow(wizard); });
  ScopeExit freeBackground([&windows] { windows.FreeBackgroundWindow(); });
  windows.CreateBackgroundWindow(wizard);

  if (!wizard.Options.MessageBefore.empty())
    wizard.ShowBox(wizard.Options.MessageBefore, MessageButtons::Ok);
  if (!wizard.CompileInfo.BackgroundPicture().empty()) windows.ShowBackgroundWindow();
  if (!wizard.Trailer.HasPackage()) {
    wizard.ShowBox(kNoPackageData, MessageButtons::Ok);
    return;
  }

  wizard.SetLauncherInstance(context.LauncherInstance);
  try {
    if (wizard.HasWizardPages())
      windows.ShowWizardFrame(wizard);
    else
      wizard.Install();
  } catch (const TInstallAborted&) {
    // Cancelled at a prompt: nothing more happens, and that is no error.
  }
  if (wizard.InstallDone) wizard.FinishActions();
}

}  // namespace setupkit
