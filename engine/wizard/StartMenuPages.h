#pragma once
// The start-menu folder and additional-tasks pages.
#include "engine/wizard/BasePageForm.h"

namespace setupkit {

class TfrmStartFolder : public TfrmBasePage {
 public:
  TfrmStartFolder(TFrmSetup& frame, const std::string& section);
  void InitPage() override;
  forms::TLabel *Label10, *Label11, *Label1, *Label2, *Label3;
};

class TfrmAddition : public TfrmBasePage {
 public:
  TfrmAddition(TFrmSetup& frame, const std::string& section);
  void InitPage() override;
  forms::TLabel *Label10, *Label11, *Label1, *Label2, *Label3, *Label4;
};

}  // namespace setupkit
