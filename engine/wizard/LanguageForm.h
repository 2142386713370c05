#pragma once
// The language choice of a package with more than one language: the texts switch as soon as
// another entry is selected; anything but OK puts back the language that was current before.
#include <string>
#include <vector>

#include "engine/SysCompile.h"
#include "ui/Forms.h"

namespace setupkit {

class TfrmLanguage : public forms::TForm {
 public:
  TfrmLanguage(forms::Renderer& renderer, TInstallWizard& wizard);

  // Shows the dialog modally and keeps or restores the language by how it closed.
  int Execute();

  void LoadLanguages();
  void cb_LanguageChange();
  void TranslateForm();
  // modalResult is how the dialog closed; all but OK restore the language it found.
  void FormCloseQuery(int modalResult);

  forms::TImage* Image1;
  forms::TLabel* Label1;
  forms::TComboBox* cb_Language;
  forms::TButton* BitBtn1;
  forms::TButton* BitBtn2;

  // The language current when the dialog was made.
  const std::string& OldLanguage() const { return FOldTexts.Language(); }

 private:
  TInstallWizard& FWizard;
  // The old language with its texts: setting the old name again would keep the last tried
  // language's texts when the pack has no section for the old name (the built-in one).
  TLangTexts FOldTexts;
};

// The names "多语言包" lists, in order.
std::vector<std::string> LanguageNames(const TCompileInfo& info);

}  // namespace setupkit
