#pragma once
// The windows of an interactive run, on a forms renderer: the frame here, the language dialog, the
// loading window and the background from TPresentationWindows. Each window of the run is one
// virtual method, so a run can replace any of them.
#include <cstdint>

#include "engine/wizard/PresentationWindows.h"
#include "ui/Forms.h"

namespace setupkit {

class TWizardWindows : public TPresentationWindows {
 public:
  // icon: the application's icon handle for the windows (0: none of ours).
  explicit TWizardWindows(forms::Renderer& renderer, uintptr_t icon = 0)
      : TPresentationWindows(renderer), FIcon(icon) {}

  // The frame, modal, when the package lists pages that the frame knows; otherwise the install
  // run at once, as for a package without pages.
  void ShowWizardFrame(TInstallWizard& wizard) override;

  forms::Renderer& GetRenderer() const { return FRenderer; }
  uintptr_t Icon() const { return FIcon; }

 private:
  uintptr_t FIcon;
};

}  // namespace setupkit
