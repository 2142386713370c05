#include "engine/wizard/LanguageForm.h"

#include "common/text.h"
#include "engine/wizard/TextCatalogue.h"
#include "package/setting_names.h"

namespace setupkit {

std::vector<std::string> LanguageNames(const TCompileInfo& info) {
  const std::string value = info.GetValue(names::kSectionCompile, names::kKeyLanguagePacks);
  if (value.empty()) return {};
  return SplitList(value);
}

TfrmLanguage::TfrmLanguage(forms::Renderer& renderer, TInstallWizard& wizard)
    : forms::TForm(renderer, "TfrmLanguage", 396, 141), FWizard(wizard) {
  BorderStyle = forms::TBorderStyle::Dialog;
  SetCaption(std::string(DefaultText("052")));
  Image1 = Add<forms::TImage>("Image1", {16, 16, 32, 32});
  Label1 = Add<forms::TLabel>("Label1", {64, 17, 320, 37});
  Label1->SetWordWrap(true);
  Label1->SetHint("053");
  Label1->SetCaption(std::string(DefaultText("053")));
  cb_Language = Add<forms::TComboBox>("cb_Language", {73, 69, 289, 0});
  cb_Language->SetTabOrder(0);
  cb_Language->SetNamedBy(Label1);
  BitBtn1 = Add<forms::TButton>("BitBtn1", {192, 104, 75, 25});
  BitBtn1->SetHint("058");
  BitBtn1->SetCaption(std::string(DefaultText("058")));
  BitBtn1->Default = true;
  BitBtn1->SetTabOrder(1);
  BitBtn1->OnClick = [this] { SetModalResult(forms::mrOk); };
  BitBtn2 = Add<forms::TButton>("BitBtn2", {280, 104, 75, 25});
  BitBtn2->SetHint("040");
  BitBtn2->SetCaption(std::string(DefaultText("040")));
  BitBtn2->Cancel = true;
  BitBtn2->SetTabOrder(2);
  BitBtn2->OnClick = [this] { SetModalResult(forms::mrCancel); };

  FOldTexts = FWizard.LangTexts;
  cb_Language->OnChange = [this] { cb_LanguageChange(); };
  LoadLanguages();
}

int TfrmLanguage::Execute() {
  const int result = ShowModal();
  FormCloseQuery(result);
  return result;
}

void TfrmLanguage::LoadLanguages() {
  for (std::string& name : LanguageNames(FWizard.CompileInfo))
    cb_Language->AddItem(std::move(name));
  if (!cb_Language->Items().empty()) cb_Language->SetItemIndex(0);  // runs cb_LanguageChange
}

void TfrmLanguage::cb_LanguageChange() {
  if (cb_Language->ItemIndex() < 0) return;
  FWizard.SetLanguage(cb_Language->Text());
  TranslateForm();
}

void TfrmLanguage::TranslateForm() {
  // Each text from the language picked, else the built-in one: the text shown before may be
  // another language's.
  SetCaption(LangText(FWizard, "052"));
  Label1->SetCaption(LangText(FWizard, Label1->Hint()));
  for (forms::TButton* button : {BitBtn1, BitBtn2})
    button->SetCaption(LangText(FWizard, button->Hint()));
}

void TfrmLanguage::FormCloseQuery(int modalResult) {
  if (modalResult == forms::mrOk) return;
  FWizard.LangTexts.Restore(FOldTexts);
}

}  // namespace setupkit
