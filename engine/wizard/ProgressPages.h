#pragma once
// The ready page and the progress page that runs the install.
#include "engine/wizard/BasePageForm.h"

namespace setupkit {

class TfrmReady : public TfrmBasePage {
 public:
  TfrmReady(TFrmSetup& frame, const std::string& section);
  void InitPage() override;
  forms::TLabel *Label10, *Label11, *Label27;
};

// Runs the install when it is shown, and shows how far it got.
class TfrmStartIns : public TfrmBasePage {
 public:
  TfrmStartIns(TFrmSetup& frame, const std::string& section);
  void InitPage() override;
  void ActivatePage() override;
  forms::TLabel *Label28, *Label29;
  forms::TProgressBar* ProgressBar1;
};

}  // namespace setupkit
