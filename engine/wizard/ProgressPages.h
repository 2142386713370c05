#pragma once
// The ready page and the progress page that runs the install.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/wizard/BasePageForm.h"

namespace setupkit {

// The key of the progress page's section that names its hint picture.
inline constexpr char kKeyHintPicture[] =
    "\xCF\xD4\xCA\xBE\xB0\xB2\xD7\xB0\xCD\xBC\xC6\xAC";  // 显示安装图片

class TfrmReady : public TfrmBasePage {
 public:
  TfrmReady(TFrmSetup& frame, const std::string& section);
  void InitPage() override;
  // Builds the summary afresh, so choices changed after going Back show.
  void ActivatePage() override;
  forms::TLabel *Label10, *Label11, *Label27;
  forms::TMemo* Memo1;
};

// How far a run got, in whole percent: rounded half to even, at most 100; 0 while the total is
// not known (0 or less).
int ProgressPercent(int64_t done, int64_t total);

// Runs the install when it is shown, and shows how far it got.
class TfrmStartIns : public TfrmBasePage {
 public:
  TfrmStartIns(TFrmSetup& frame, const std::string& section);
  void InitPage() override;
  void ActivatePage() override;
  // One report of the run: the item being written and the bytes written of all.
  void InstallProgress(const std::string& text, int64_t done, int64_t total);

  // Milliseconds on a steady clock; the tests give their own.
  std::function<int64_t()> Clock;
  // Pending messages are let through at most this often, so pumping does not slow the run.
  static constexpr int64_t kPumpIntervalMs = 30;

  forms::TLabel *Label28, *Label29, *Label30, *Label31;
  forms::TProgressBar* ProgressBar1;
  forms::TImage* img_hint;

 private:
  int64_t FLastPump = 0;
};

}  // namespace setupkit
