#pragma once
// The finish page.
#include "engine/wizard/BasePageForm.h"

namespace setupkit {

class TfrmFinishIns : public TfrmBasePage {
 public:
  TfrmFinishIns(TFrmSetup& frame, const std::string& section);
  void InitPage() override;
  forms::TLabel *Label3, *Label1, *Label2;
};

}  // namespace setupkit
