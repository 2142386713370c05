#pragma once
// The installation folder page.
#include "engine/wizard/BasePageForm.h"

namespace setupkit {

// The setting that lets the user change the folder, in the page's section.
inline constexpr char kKeyAllowPathChange[] =
    "\xD4\xCA\xD0\xED\xD3\xC3\xBB\xA7\xD0\xDE\xB8\xC4\xB0\xB2\xD7\xB0\xC2\xB7\xBE\xB6";  // 允许用户修改安装路径

class TfrmSelectInsFolder : public TfrmBasePage {
 public:
  TfrmSelectInsFolder(TFrmSetup& frame, const std::string& section);
  void InitPage() override;
  void ActivatePage() override;
  void Edit1Change();
  void BitBtn1Click();
  void Timer1Timer();

  bool AllowEdit() const { return FAllowEdit; }

  forms::TLabel *Label10, *Label11, *Label1, *Label2, *Label14, *Label20;
  forms::TImage* Image1;
  forms::TEdit* Edit1;
  forms::TButton* BitBtn1;
  forms::TLabel *lNeedsSize, *lDrvSize;
  forms::TPanel* Panel1;
  forms::TLabel *Label3, *Label4;
  forms::TTimer* Timer1;

 private:
  // The automatic location, as a page task of the frame.
  void LocateFolder();
  bool FAllowEdit = false;
};

}  // namespace setupkit
