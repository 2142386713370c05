#pragma once
// The small window with a progress bar while the wizard's own files are written out.
#include "engine/SysCompile.h"
#include "ui/Forms.h"

namespace setupkit {

class TfrmLoading : public forms::TForm {
 public:
  // Takes the wizard's loading progress until CloseLoading or its end.
  TfrmLoading(forms::Renderer& renderer, TInstallWizard& wizard);
  ~TfrmLoading() override;

  // Both counts are 64-bit; the bar scales them into its range. The text is not shown.
  void LoadProgress(const TProgress& progress);
  // The loading is done: the wizard's progress no longer reaches this window, and it goes.
  void CloseLoading();

  forms::TLabel* Label1;
  forms::TProgressBar* ProgressBar1;

 private:
  TInstallWizard& FWizard;
  bool FConnected = false;
};

}  // namespace setupkit
