#include "engine/wizard/ProgressPages.h"

#include "engine/SysCompile.h"
#include "engine/wizard/SetupForm.h"

namespace setupkit {

TfrmReady::TfrmReady(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmReady", section) {
  Label10 = AddTextLabel("Label10", {16, 8, 0, 0}, "030", true);
  Label11 = AddTextLabel("Label11", {16, 29, 433, 27}, "031", false, true);
  Label27 = AddTextLabel("Label27", {24, 69, 459, 49}, "032", false, true);
}
void TfrmReady::InitPage() {
  LoadPagePicture();
  TranslateLabels();
}

TfrmStartIns::TfrmStartIns(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmStartIns", section) {
  Label28 = AddTextLabel("Label28", {16, 8, 0, 0}, "033", true);
  Label29 = AddTextLabel("Label29", {16, 28, 0, 0}, "034");
  ProgressBar1 = Add<forms::TProgressBar>("ProgressBar1", {16, 103, 481, 19});
}
void TfrmStartIns::InitPage() {
  LoadPagePicture();
  TranslateLabels();
}

void TfrmStartIns::ActivatePage() {
  TfrmBasePage::ActivatePage();
  TInstallWizard& wizard = Wizard();
  TProgressHandler previous = wizard.OnProgress;
  // The window keeps answering while the run goes on: each report lets pending messages through.
  wizard.OnProgress = [this](const TProgress& progress) {
    ProgressBar1->SetProgress(progress.Done, progress.Total);
    Frame().ProcessMessages();
  };
  try {
    Frame().RunInstall();
  } catch (...) {
    wizard.OnProgress = std::move(previous);
    throw;
  }
  wizard.OnProgress = std::move(previous);
}

}  // namespace setupkit
