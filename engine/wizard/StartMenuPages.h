#pragma once
// The start-menu folder and additional-tasks pages.
#include <string>

#include "engine/wizard/BasePageForm.h"

namespace setupkit {

// Settings of the start-menu folder page's section.
inline constexpr char kKeyAllowRename[] =
    "\xD4\xCA\xD0\xED\xD3\xC3\xBB\xA7\xD0\xDE\xB8\xC4\xCE\xC4\xBC\xFE\xBC\xD0\xC3\xFB\xB3"
    "\xC6";  // 允许用户修改文件夹名称
inline constexpr char kKeyShowOption[] =
    "\xCF\xD4\xCA\xBE\xD3\xC3\xBB\xA7\xC9\xE8\xD6\xC3\xD1\xA1\xCF\xEE";  // 显示用户设置选项

class TfrmStartFolder : public TfrmBasePage {
 public:
  TfrmStartFolder(TFrmSetup& frame, const std::string& section);
  void InitPage() override;
  void Edit1Change();
  void BitBtn1Click();
  void Label3Click();
  void CheckBox1Click();

  bool FAllowRename = false;
  bool FShowOption = false;
  forms::TLabel *Label10, *Label11, *Label1, *Label2, *Label3;
  forms::TImage* Image1;
  forms::TEdit* Edit1;
  forms::TButton* BitBtn1;
  forms::TCheckBox* CheckBox1;
};

class TfrmAddition : public TfrmBasePage {
 public:
  TfrmAddition(TFrmSetup& frame, const std::string& section);
  void InitPage() override;
  void Label3Click();
  void Label4Click();
  void CheckBox1Click();
  void CheckBox2Click();

  forms::TLabel *Label10, *Label11, *Label1, *Label2, *Label3, *Label4;
  forms::TCheckBox *CheckBox1, *CheckBox2;
};

}  // namespace setupkit
