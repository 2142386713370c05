#pragma once
// The welcome, licence and read-me pages.
#include "engine/wizard/BasePageForm.h"

namespace setupkit {

// Welcome: the left 168 pixels are left free for the page picture.
class TfrmFirst : public TfrmBasePage {
 public:
  TfrmFirst(TFrmSetup& frame, const std::string& section);
  void InitPage() override;
  forms::TLabel *Label6, *Label2, *Label3;
};

class TfrmProtect : public TfrmBasePage {
 public:
  TfrmProtect(TFrmSetup& frame, const std::string& section);
  void InitPage() override;
  forms::TLabel *Label7, *Lb_Pro_Head, *Label6, *Label5;
};

class TfrmSoftDescription : public TfrmBasePage {
 public:
  TfrmSoftDescription(TFrmSetup& frame, const std::string& section);
  void InitPage() override;
  forms::TLabel *Label8, *Label15, *Label16, *Label17;
};

}  // namespace setupkit
