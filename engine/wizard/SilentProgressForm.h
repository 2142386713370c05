#pragma once
// The one window of an unattended run that shows its progress (/SP): the product's name as its
// caption, the item the install run is at, and a progress bar. It has no buttons: the run belongs
// to the script that started it and waits for its exit code, so nobody may stop it half-way from
// here, and a close request is refused alike.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/RunSequence.h"
#include "ui/Forms.h"

namespace setupkit {

class TfrmSilentProgress : public forms::TForm {
 public:
  // Milliseconds of a steady clock; tests give their own.
  using Clock = std::function<int64_t()>;
  // Pending messages go through at most this often while the run reports.
  static constexpr int64_t kPumpMilliseconds = 30;

  // Takes the wizard's install progress until its end, then gives back the handler it found.
  TfrmSilentProgress(forms::Renderer& renderer, TInstallWizard& wizard, Clock clock = nullptr);
  ~TfrmSilentProgress() override;

  void InstallProgress(const TProgress& progress);

  forms::TLabel* Label1;  // the current item
  forms::TProgressBar* ProgressBar1;

 private:
  TInstallWizard& FWizard;
  TProgressHandler FPrevious;
  Clock FClock;
  int64_t FLastPump = 0;
};

// The path cut at a backslash, its start replaced by "...", so its end fits in maxBytes
// (GBK characters are kept whole); a path that fits, or a last part that alone does not, as is
// but for the cut.
std::string FitPathEnd(const std::string& path, size_t maxBytes);

// Shows nothing but the progress window, for the install run.
class TSilentProgressWindows : public TRunWindows {
 public:
  // icon: the application's icon handle for the window (0: none of ours).
  explicit TSilentProgressWindows(forms::Renderer& renderer, uintptr_t icon = 0)
      : FRenderer(renderer), FIcon(icon) {}

  void RunInstall(TInstallWizard& wizard) override;

 private:
  forms::Renderer& FRenderer;
  uintptr_t FIcon;
};

}  // namespace setupkit
