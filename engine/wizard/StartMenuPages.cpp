#include "engine/wizard/StartMenuPages.h"

#include "engine/wizard/SelectFolderForm.h"
#include "engine/wizard/SetupForm.h"
#include "engine/wizard/TextCatalogue.h"
#include "package/setting_names.h"
#include "platform/platform.h"

namespace setupkit {
namespace {

// The check boxes are 14 pixels wide, so the label beside each is their visible caption (a click
// on it toggles the box); the box still carries the label's text, for screen readers.
void CaptionFromLabel(forms::TCheckBox* box, const forms::TLabel* label) {
  box->SetCaption(label->Caption());
}

}  // namespace

TfrmStartFolder::TfrmStartFolder(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmStartFolder", section) {
  Label10 = AddTextLabel("Label10", {16, 14, 0, 0}, "015", true);
  Label11 = AddTextLabel("Label11", {29, 33, 444, 32}, "016", false, true);
  Image1 = Add<forms::TImage>("Image1", {31, 67, 32, 32});
  Label1 = AddTextLabel("Label1", {77, 80, 396, 28}, "017", false, true);
  Label2 = AddTextLabel("Label2", {29, 120, 439, 34}, "018", false, true);
  Edit1 = Add<forms::TEdit>("Edit1", {29, 160, 356, 0});
  Edit1->OnChange = [this] { Edit1Change(); };
  Edit1->SetNamedBy(Label1);  // "… into the following start-menu folder", for screen readers
  BitBtn1 = Add<forms::TButton>("BitBtn1", {391, 155, 81, 25});
  BitBtn1->SetHint("057");
  BitBtn1->SetCaption(std::string(DefaultText("057")));
  BitBtn1->OnClick = [this] { BitBtn1Click(); };
  CheckBox1 = Add<forms::TCheckBox>("CheckBox1", {29, 258, 14, 15});
  CheckBox1->OnClick = [this] { CheckBox1Click(); };
  Label3 = AddTextLabel("Label3", {48, 259, 0, 0}, "056");
  Label3->OnClick = [this] { Label3Click(); };
}

void TfrmStartFolder::InitPage() {
  FAllowRename = Setting(kKeyAllowRename) == names::kYes;
  FShowOption = Setting(kKeyShowOption) == names::kYes;
  Edit1->SetText(Context().Options.StartMenuFolder);
  LoadPagePicture();
  TranslateLabels();
  BitBtn1->SetCaption(LangText(Context(), BitBtn1->Hint(), BitBtn1->Caption()));
  CaptionFromLabel(CheckBox1, Label3);
  Edit1->SetReadOnly(!FAllowRename);
  BitBtn1->SetEnabled(FAllowRename);
  Label3->SetVisible(FShowOption);
  CheckBox1->SetVisible(FShowOption);
  CheckBox1->SetChecked(Context().Options.StartMenuShortcuts);
}

void TfrmStartFolder::Edit1Change() { Context().Options.StartMenuFolder = Edit1->Text(); }

void TfrmStartFolder::BitBtn1Click() {
  // The groups every user sees; the name of the one picked, not its path.
  TfrmSelectFolder dialog(Frame());
  dialog.SetRootFolder(Context().Machine.SpecialFolder(folder_id::kCommonPrograms));
  dialog.SetPathMode(kPathModeDisplayName);
  dialog.SetFolder(Edit1->Text());
  if (dialog.ShowModal() == forms::mrOk) Edit1->SetText(dialog.GetFolder());
}

void TfrmStartFolder::Label3Click() { CheckBox1->Click(); }

void TfrmStartFolder::CheckBox1Click() {
  Context().Options.StartMenuShortcuts = CheckBox1->Checked();
}

TfrmAddition::TfrmAddition(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmAddition", section) {
  Label10 = AddTextLabel("Label10", {16, 14, 0, 0}, "026", true);
  Label11 = AddTextLabel("Label11", {16, 33, 0, 0}, "027");
  Label1 = AddTextLabel("Label1", {28, 73, 453, 40}, "028", false, true);
  Label2 = AddTextLabel("Label2", {28, 125, 0, 0}, "029");
  CheckBox1 = Add<forms::TCheckBox>("CheckBox1", {28, 160, 14, 15});
  CheckBox1->OnClick = [this] { CheckBox1Click(); };
  Label3 = AddTextLabel("Label3", {45, 161, 0, 0}, "050");
  Label3->OnClick = [this] { Label3Click(); };
  CheckBox2 = Add<forms::TCheckBox>("CheckBox2", {28, 184, 14, 15});
  CheckBox2->OnClick = [this] { CheckBox2Click(); };
  Label4 = AddTextLabel("Label4", {45, 185, 0, 0}, "051");
  Label4->OnClick = [this] { Label4Click(); };
}

void TfrmAddition::InitPage() {
  LoadPagePicture();
  const TINSTALL_PROCESS_PARMS& options = Context().Options;
  CheckBox1->SetVisible(options.DesktopShortcut);
  Label3->SetVisible(options.DesktopShortcut);
  CheckBox2->SetVisible(options.QuickLaunchShortcut);
  Label4->SetVisible(options.QuickLaunchShortcut);
  TranslateLabels();
  CaptionFromLabel(CheckBox1, Label3);
  CaptionFromLabel(CheckBox2, Label4);
  CheckBox1->SetChecked(CheckBox1->Visible());
  CheckBox2->SetChecked(CheckBox2->Visible());
}

void TfrmAddition::Label3Click() { CheckBox1->Click(); }
void TfrmAddition::Label4Click() { CheckBox2->Click(); }
void TfrmAddition::CheckBox1Click() { Context().Options.DesktopShortcut = CheckBox1->Checked(); }
void TfrmAddition::CheckBox2Click() {
  Context().Options.QuickLaunchShortcut = CheckBox2->Checked();
}

}  // namespace setupkit
