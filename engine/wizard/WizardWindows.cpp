#include "engine/wizard/WizardWindows.h"

#include "engine/wizard/SetupForm.h"

namespace setupkit {

void TWizardWindows::ShowWizardFrame(TInstallWizard& wizard) {
  if (!wizard.HasWizardPages()) return wizard.Install();
  TFrmSetup frame(FRenderer, wizard);
  if (!frame.HasEnabledPage()) return wizard.Install();
  frame.Icon = FIcon;
  frame.ShowModal();
}

}  // namespace setupkit
