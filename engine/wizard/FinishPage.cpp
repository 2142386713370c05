#include "engine/wizard/FinishPage.h"

#include "common/text.h"
#include "engine/wizard/SetupForm.h"
#include "package/setting_names.h"

namespace setupkit {

namespace {

bool& Flag(TINSTALL_PROCESS_PARMS& options, TFinishOption kind) {
  switch (kind) {
    case TFinishOption::RunApp:
      return options.RunApp;
    case TFinishOption::SetStartPage:
      return options.SetStartPage;
    case TFinishOption::ShowReadme:
      break;
  }
  return options.ShowReadme;
}

}  // namespace

TfrmFinishIns::TfrmFinishIns(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmFinishIns", section) {
  Label3 = AddTextLabel("Label3", {168, 16, 313, 57}, "035", true, true, 16);
  Label1 = AddTextLabel("Label1", {168, 82, 321, 46}, "036", false, true);
  Label2 = AddTextLabel("Label2", {168, 131, 0, 0}, "037");
}

void TfrmFinishIns::InitPage() {
  LoadPagePicture();
  TINSTALL_PROCESS_PARMS& options = Context().Options;
  const std::pair<TFinishOption, const char*> offered[] = {
      {TFinishOption::RunApp, names::kKeyRunApp},
      {TFinishOption::SetStartPage, names::kKeyStartPage},
      {TFinishOption::ShowReadme, names::kKeyReadme},
  };
  for (const auto& [kind, key] : offered) {
    bool& flag = Flag(options, kind);
    if (!flag) continue;
    const std::string value = Setting(key);
    const std::vector<std::string> fields = SplitList(value);
    // A caption without a target names nothing to run or open: not offered, and off.
    if (fields.size() < 2 || fields[1].empty()) {
      flag = false;
      continue;
    }
    AddOption(value, kind);
  }
  TranslateLabels();
  // The box is too narrow to show its caption, but a screen reader reads it.
  for (const TFINISHED_INS_OPTION& row : FOptions) row.CheckBox->SetCaption(row.Label->Caption());
}

void TfrmFinishIns::AddOption(const std::string& value, TFinishOption kind) {
  const std::vector<std::string> fields = SplitList(value);
  const std::string caption = fields.empty() ? std::string() : fields[0];
  const std::string tag = std::to_string(int(kind));
  auto* box = Add<forms::TCheckBox>("CheckBox" + tag, {168, FNextTop, 14, 17});
  box->OnClick = [this, box] { OptionClick(*box); };
  auto* label = Add<forms::TLabel>("OptionLabel" + tag, {188, FNextTop, 0, 0});
  label->SetCaption(caption);
  label->SetTransparent(true);
  label->SetFont(Frame().Font);
  label->OnClick = [this, label] { OptionClick(*label); };
  FNextTop += 24;
  FOptions.push_back({kind, box, label, fields.size() > 1 ? fields[1] : std::string()});
  box->SetChecked(true);
}

void TfrmFinishIns::OptionClick(forms::TControl& sender) {
  for (const TFINISHED_INS_OPTION& row : FOptions) {
    if (&sender == row.Label) {
      row.CheckBox->Click();
      return;
    }
    if (&sender == row.CheckBox) {
      Flag(Context().Options, row.Kind) = row.CheckBox->Checked();
      return;
    }
  }
}

}  // namespace setupkit
