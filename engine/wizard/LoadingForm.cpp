#include "engine/wizard/LoadingForm.h"

#include "engine/wizard/TextCatalogue.h"

namespace setupkit {

TfrmLoading::TfrmLoading(forms::Renderer& renderer, TInstallWizard& wizard)
    : forms::TForm(renderer, "TfrmLoading", 382, 122), FWizard(wizard) {
  BorderStyle = forms::TBorderStyle::Dialog;
  SetCaption(std::string(DefaultText("055")));
  Label1 = Add<forms::TLabel>("Label1", {24, 32, 0, 0});
  Label1->SetHint("054");
  Label1->SetCaption(std::string(DefaultText("054")));
  ProgressBar1 = Add<forms::TProgressBar>("ProgressBar1", {24, 56, 337, 17});
  ProgressBar1->SetNamedBy(Label1);

  FWizard.OnLoadProgress = [this](const TProgress& progress) { LoadProgress(progress); };
  FConnected = true;

  SetCaption(LangText(FWizard, "055", Caption()));
  Label1->SetCaption(LangText(FWizard, Label1->Hint(), Label1->Caption()));
}

TfrmLoading::~TfrmLoading() {
  // The handler must not outlive the window it calls.
  if (FConnected) FWizard.OnLoadProgress = nullptr;
}

void TfrmLoading::LoadProgress(const TProgress& progress) {
  ProgressBar1->SetProgress(progress.Done, progress.Total);
  ProcessMessages();
}

void TfrmLoading::CloseLoading() {
  if (FConnected) {
    FWizard.OnLoadProgress = nullptr;
    FConnected = false;
  }
  Hide();
}

}  // namespace setupkit
