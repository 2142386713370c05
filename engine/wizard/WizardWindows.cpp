#include "engine/wizard/WizardWindows.h"

#include "engine/SysCompile.h"
#include "engine/wizard/SetupForm.h"

namespace setupkit {

TWizardContext WizardContext(TInstallWizard& wizard) {
  return {
      .Settings = wizard.CompileInfo,
      .Options = wizard.Options,
      .Machine = wizard.GetPlatform(),
      .Texts = wizard.LangTexts,
      .ShowBox = [&wizard](const std::string& text,
                           MessageButtons buttons) { return wizard.ShowBox(text, buttons); },
      .Install =
          [&wizard](const TWizardProgress& onProgress) {
            // The run reports through the wizard's slot, for as long as it runs.
            TProgressHandler previous = std::move(wizard.OnProgress);
            wizard.OnProgress = [&onProgress](const TProgress& progress) {
              if (onProgress) onProgress(progress.CurrentFile, progress.Done, progress.Total);
            };
            struct Restore {
              TInstallWizard& wizard;
              TProgressHandler previous;
              ~Restore() { wizard.OnProgress = std::move(previous); }
            } restore{wizard, std::move(previous)};
            wizard.Install();
          },
      .LocateRule = [&wizard]() -> const TCOMPILE_INSSEARCH_PARMS& {
        return wizard.InsSearchParms();
      },
      .LocateInstalledPath = [&wizard] { return wizard.LocateInstalledPath(); },
      .SearchDisks =
          [&wizard](const std::function<void(const std::string&)>& onPath) {
            wizard.OnSearchProgress = onPath;
            struct Restore {
              TInstallWizard& wizard;
              ~Restore() { wizard.OnSearchProgress = nullptr; }
            } restore{wizard};
            return wizard.SearchDisks();
          },
      .ComponentsSize = [&wizard] { return wizard.ComponentsSize(); },
      .DriveFreeSpace = [&wizard](char letter) { return wizard.DriveFreeSpace(letter); },
      .Terminated = wizard.Terminated,
  };
}

void TWizardWindows::ShowWizardFrame(TInstallWizard& wizard) {
  if (!wizard.HasWizardPages()) return wizard.Install();
  TFrmSetup frame(FRenderer, WizardContext(wizard));
  if (!frame.HasEnabledPage()) return wizard.Install();
  frame.Icon = FIcon;
  frame.ShowModal();
}

}  // namespace setupkit
