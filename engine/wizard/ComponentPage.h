#pragma once
// The components page.
#include "engine/wizard/BasePageForm.h"

namespace setupkit {

class TfrmComponent : public TfrmBasePage {
 public:
  TfrmComponent(TFrmSetup& frame, const std::string& section);
  void InitPage() override;
  forms::TLabel *Label18, *Label19, *Label4, *Label9;
};

}  // namespace setupkit
