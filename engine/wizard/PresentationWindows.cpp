#include "engine/wizard/PresentationWindows.h"

#include "engine/wizard/LanguageForm.h"

namespace setupkit {

void TPresentationWindows::CreateLoadingWindow(TInstallWizard& wizard) {
  FLoading = std::make_unique<TfrmLoading>(FRenderer, wizard);
}

void TPresentationWindows::ShowLoadingWindow() {
  if (FLoading) FLoading->Show();
}

void TPresentationWindows::CloseLoadingWindow(TInstallWizard& wizard) {
  if (FLoading)
    FLoading->CloseLoading();
  else
    wizard.OnLoadProgress = nullptr;
}

void TPresentationWindows::SelectLanguage(TInstallWizard& wizard) {
  TfrmLanguage dialog(FRenderer, wizard);
  dialog.Execute();
}

void TPresentationWindows::CreateBackgroundWindow(TInstallWizard& wizard) {
  FBackground = std::make_unique<TfrmBackground>(FRenderer, wizard);
}

void TPresentationWindows::ShowBackgroundWindow() {
  if (FBackground) FBackground->FormShow();
}

}  // namespace setupkit
