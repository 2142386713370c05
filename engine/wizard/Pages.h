#pragma once
// The ten pages of the wizard with their headings and pictures. Each page reads its settings from
// the section named by its caption in the page table.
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

class TfrmStartFolder : public TfrmBasePage {
 public:
  TfrmStartFolder(TFrmSetup& frame, const std::string& section);
  void InitPage() override;
  forms::TLabel *Label10, *Label11, *Label1, *Label2, *Label3;
};

class TfrmComponent : public TfrmBasePage {
 public:
  TfrmComponent(TFrmSetup& frame, const std::string& section);
  void InitPage() override;
  forms::TLabel *Label18, *Label19, *Label4, *Label9;
};

class TfrmSelectInsFolder : public TfrmBasePage {
 public:
  TfrmSelectInsFolder(TFrmSetup& frame, const std::string& section);
  void InitPage() override;
  forms::TLabel *Label10, *Label11, *Label1, *Label2, *Label14, *Label20;
};

class TfrmAddition : public TfrmBasePage {
 public:
  TfrmAddition(TFrmSetup& frame, const std::string& section);
  void InitPage() override;
  forms::TLabel *Label10, *Label11, *Label1, *Label2, *Label3, *Label4;
};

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

class TfrmFinishIns : public TfrmBasePage {
 public:
  TfrmFinishIns(TFrmSetup& frame, const std::string& section);
  void InitPage() override;
  forms::TLabel *Label3, *Label1, *Label2;
};

}  // namespace setupkit
