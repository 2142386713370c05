#pragma once
// The windows of an interactive run, on a forms renderer. Each window of the run is one virtual
// method, so a run can replace any of them.
#include <cstdint>

#include "engine/RunSequence.h"
#include "ui/Forms.h"

namespace setupkit {

class TWizardWindows : public TRunWindows {
 public:
  // icon: the application's icon handle for the windows (0: none of ours).
  explicit TWizardWindows(forms::Renderer& renderer, uintptr_t icon = 0)
      : FRenderer(renderer), FIcon(icon) {}

  // The frame, modal, when the package lists pages that the frame knows; otherwise the install
  // run at once, as for a package without pages.
  void ShowWizardFrame(TInstallWizard& wizard) override;

  forms::Renderer& GetRenderer() const { return FRenderer; }
  uintptr_t Icon() const { return FIcon; }

 private:
  forms::Renderer& FRenderer;
  uintptr_t FIcon;
};

}  // namespace setupkit
