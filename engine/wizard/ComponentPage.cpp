#include "engine/wizard/ComponentPage.h"

#include <charconv>
#include <string>
#include <vector>

#include "common/text.h"
#include "engine/wizard/SetupForm.h"

namespace setupkit {
namespace {

// A row's size, kept as decimal text in its first sub-item. Sizes are unsigned and may reach
// 4 GiB, so the text is read as a 64-bit number; anything else counts nothing.
int64_t RowSize(const forms::TListItem& row) {
  if (row.SubItems.empty()) return 0;
  const std::string& text = row.SubItems.front();
  uint64_t size = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  if (error != std::errc() || end != text.data() + text.size() || size > uint64_t(INT64_MAX))
    return 0;
  return int64_t(size);
}

}  // namespace

TfrmComponent::TfrmComponent(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmComponent", section) {
  Label18 = AddTextLabel("Label18", {20, 8, 0, 0}, "019", true);
  Label19 = AddTextLabel("Label19", {20, 29, 0, 0}, "020");
  Label4 = AddTextLabel("Label4", {20, 73, 257, 0}, "021");
  Panel12 = Add<forms::TPanel>("Panel12", {20, 94, 466, 157});
  Panel12->SetBevel(forms::TBevelStyle::Lowered);
  // Inside the panel's one-pixel sunken edge.
  lv_Component = Add<forms::TListView>("lv_Component", {1, 1, 464, 155});
  lv_Component->SetParent(Panel12);
  lv_Component->SetNamedBy(Label18);
  lv_Component->SetCheckboxes(true);
  lv_Component->SetShowColumnHeaders(false);
  lv_Component->AddColumn("\xD7\xE9\xBC\xFE\xC3\xFB\xB3\xC6", 400);  // 组件名称
  lv_Component->OnChange = [this](size_t item) { lv_ComponentChange(item); };
  Label9 = AddTextLabel("Label9", {20, 263, 0, 0}, "047");
  lbSize = Add<forms::TLabel>("lbSize", {159, 263, 0, 0});
  lbSize->SetTransparent(true);
  lbSize->SetFont(Label9->Font());
  // A label without text would be hidden by TranslateLabels.
  lbSize->SetCaption(FormatSize(0, Context().Machine.DecimalSeparator()));
}

void TfrmComponent::InitPage() {
  LoadPagePicture();
  TranslateLabels();
  LoadComponents();
  UpdateSelection();
}

void TfrmComponent::LoadComponents() {
  const TWizardContext& context = Context();
  // The rows are counted once, when all are in.
  FLoading = true;
  struct Resume {
    bool& loading;
    ~Resume() { loading = false; }
  } resume{FLoading};
  lv_Component->Clear();
  lv_Component->AddItem(kMainProgramRow, {std::to_string(context.Options.BaseSize)});
  lv_Component->SetChecked(0, true);
  // Before this page the options name every component; a /COMPONENTS switch may have chosen
  // fewer, and that choice is what the rows start with.
  const std::string chosen = context.Options.Components;
  for (const TCOMPILE_COMPONENT_DATA& component : context.Settings.ComponentList) {
    const size_t row = lv_Component->AddItem(component.Name, {std::to_string(component.Size)});
    if (ListContainsItem(chosen, component.Name)) lv_Component->SetChecked(row, true);
  }
}

int64_t TfrmComponent::SelectedSize() const {
  int64_t sum = 0;
  const auto& rows = lv_Component->Items();
  for (size_t i = 1; i < rows.size(); ++i)
    if (rows[i].Checked) sum += RowSize(rows[i]);
  return Context().Options.BaseSize + sum;
}

void TfrmComponent::UpdateSelection() {
  std::vector<std::string> names;
  const auto& rows = lv_Component->Items();
  for (size_t i = 1; i < rows.size(); ++i)
    if (rows[i].Checked) names.push_back(rows[i].Caption);
  lbSize->SetCaption(FormatSize(SelectedSize(), Context().Machine.DecimalSeparator()));
  Context().Options.Components = JoinList(names);
}

void TfrmComponent::lv_ComponentChange(size_t item) {
  if (FLoading) return;
  if (item == 0) {
    // The main program cannot be left out.
    if (!lv_Component->Items()[0].Checked) lv_Component->SetChecked(0, true);
    return;
  }
  UpdateSelection();
}

}  // namespace setupkit
