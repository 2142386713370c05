#pragma once
// The run's windows around the wizard frame: the language dialog, the loading window and the
// background. The frame's own window comes from a class that derives from this one.
#include <memory>

#include "engine/RunSequence.h"
#include "engine/wizard/BackgroundForm.h"
#include "engine/wizard/LoadingForm.h"

namespace setupkit {

class TPresentationWindows : public TRunWindows {
 public:
  explicit TPresentationWindows(forms::Renderer& renderer) : FRenderer(renderer) {}

  void CreateLoadingWindow(TInstallWizard& wizard) override;
  void ShowLoadingWindow() override;
  void CloseLoadingWindow(TInstallWizard& wizard) override;
  void SelectLanguage(TInstallWizard& wizard) override;
  void CreateBackgroundWindow(TInstallWizard& wizard) override;
  void ShowBackgroundWindow() override;
  void FreeBackgroundWindow() override { FBackground.reset(); }
  void FreeLoadingWindow() override { FLoading.reset(); }

  TfrmLoading* LoadingWindow() const { return FLoading.get(); }
  TfrmBackground* BackgroundWindow() const { return FBackground.get(); }

 protected:
  forms::Renderer& FRenderer;

 private:
  std::unique_ptr<TfrmLoading> FLoading;
  std::unique_ptr<TfrmBackground> FBackground;
};

}  // namespace setupkit
