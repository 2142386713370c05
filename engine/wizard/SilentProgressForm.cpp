#include "engine/wizard/SilentProgressForm.h"

#include <chrono>

#include "common/text.h"

namespace setupkit {

namespace {

// About what the label shows of a path in the dialog font.
constexpr size_t kItemBytes = 60;

int64_t SteadyMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string FitPathEnd(const std::string& path, size_t maxBytes) {
  if (path.size() <= maxBytes) return path;
  size_t last = std::string::npos;
  for (size_t i = 0; i < path.size(); ++i) {
    if (IsGbkLeadByte(uint8_t(path[i])) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (path[i] != '\\') continue;
    last = i;
    if (path.size() - i + 3 <= maxBytes) break;
  }
  return last == std::string::npos ? path : "..." + path.substr(last);
}

TfrmSilentProgress::TfrmSilentProgress(forms::Renderer& renderer, TInstallWizard& wizard,
                                       Clock clock)
    : forms::TForm(renderer, "TfrmSilentProgress", 382, 96),
      FWizard(wizard),
      FPrevious(wizard.OnProgress),
      FClock(clock ? std::move(clock) : Clock(SteadyMilliseconds)) {
  BorderStyle = forms::TBorderStyle::Dialog;
  SetCaption(wizard.CompileInfo.ProductName());
  Label1 = Add<forms::TLabel>("Label1", {24, 24, 337, 15});
  ProgressBar1 = Add<forms::TProgressBar>("ProgressBar1", {24, 48, 337, 17});
  ProgressBar1->SetNamedBy(Label1);
  OnCloseQuery = [] { return false; };
  FLastPump = FClock();
  FWizard.OnProgress = [this](const TProgress& progress) { InstallProgress(progress); };
}

TfrmSilentProgress::~TfrmSilentProgress() {
  // The handler must not outlive the window it calls.
  FWizard.OnProgress = std::move(FPrevious);
}

void TfrmSilentProgress::InstallProgress(const TProgress& progress) {
  // A report comes for every file and piece decoded; changing the window's text and letting the
  // messages through each time would cost more than the writing. The first and the last report
  // show at once.
  const int64_t now = FClock();
  const bool due = now - FLastPump >= kPumpMilliseconds;
  if (!due && !Label1->Caption().empty() && progress.Done < progress.Total) return;
  const std::string item = FitPathEnd(progress.CurrentFile, kItemBytes);
  if (item != Label1->Caption()) Label1->SetCaption(item);
  ProgressBar1->SetProgress(progress.Done, progress.Total);
  if (!due) return;
  FLastPump = now;
  ProcessMessages();
}

void TSilentProgressWindows::RunInstall(TInstallWizard& wizard) {
  TfrmSilentProgress window(FRenderer, wizard);
  window.Icon = FIcon;
  window.Show();
  window.ProcessMessages();
  wizard.Install();
}

}  // namespace setupkit
