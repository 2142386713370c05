#pragma once
// The installation folder page.
#include "engine/wizard/BasePageForm.h"

namespace setupkit {

class TfrmSelectInsFolder : public TfrmBasePage {
 public:
  TfrmSelectInsFolder(TFrmSetup& frame, const std::string& section);
  void InitPage() override;
  forms::TLabel *Label10, *Label11, *Label1, *Label2, *Label14, *Label20;
};

}  // namespace setupkit
