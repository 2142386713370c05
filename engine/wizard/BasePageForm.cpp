#include "engine/wizard/BasePageForm.h"

#include "engine/wizard/SetupForm.h"
#include "engine/wizard/TextCatalogue.h"

namespace setupkit {

TfrmBasePage::TfrmBasePage(TFrmSetup& frame, std::string className, std::string section)
    : FFrame(frame), FForm(frame), FClassName(std::move(className)), FSection(std::move(section)) {
  Panel = FForm.Add<forms::TPanel>(FClassName, {0, 0, kPageWidth, kPageHeight});
  Panel->SetParent(frame.p_Parent);
  Panel->Hide();
  PaintBox = Add<forms::TPaintBox>("PaintBox", {0, 0, kPageWidth, kPageHeight});
  PaintBox->OnPaint = [this](forms::TCanvas& canvas) { PaintBoxPaint(canvas); };
}

TWizardContext& TfrmBasePage::Context() const { return FFrame.Context(); }

void TfrmBasePage::InitPage() { TranslateLabels(); }

void TfrmBasePage::ActivatePage() {
  // The pages lie on top of each other in the host; only the one in front is seen.
  for (const auto& control : FForm.Controls())
    if (control->Kind() == forms::TControlKind::Panel && control->Parent() == Panel->Parent() &&
        control.get() != Panel)
      control->Hide();
  Panel->Show();
}

void TfrmBasePage::SetImageFile(const std::string& path) {
  FImageFile = path;
  Platform& platform = Context().Machine;
  if (path.empty() || !platform.FileExists(path)) return;
  try {
    FImage = forms::TPicture(platform.ReadFileBytes(path));
  } catch (const std::exception&) {
    // A picture that cannot be read is left out, as a missing one is.
  }
}

void TfrmBasePage::SetOnImagePaint(std::function<void(const forms::TPicture&)> handler) {
  FOnImagePaint = std::move(handler);
}

void TfrmBasePage::PaintBoxPaint(forms::TCanvas& canvas) {
  if (!FImage.Empty()) canvas.Draw(0, 0, FImage);
  if (FOnImagePaint) FOnImagePaint(FImage);
}

void TfrmBasePage::TranslateLabels() {
  for (forms::TControl* control : FComponents) {
    if (control->Kind() != forms::TControlKind::Label) continue;
    auto* label = static_cast<forms::TLabel*>(control);
    label->SetCaption(LangText(Context(), label->Hint(), label->Caption()));
    if (label->Caption().empty()) label->Hide();
  }
}

forms::TControl* TfrmBasePage::FindComponent(std::string_view name) const {
  const std::string full = FClassName + "." + std::string(name);
  for (forms::TControl* control : FComponents)
    if (control->Name() == full) return control;
  return nullptr;
}

forms::TLabel* TfrmBasePage::AddTextLabel(const std::string& name, forms::TBounds bounds,
                                          std::string_view id, bool bold, bool wordWrap,
                                          int fontHeight) {
  auto* label = Add<forms::TLabel>(name, bounds);
  label->SetHint(std::string(id));
  label->SetCaption(std::string(DefaultText(id)));
  label->SetTransparent(true);
  label->SetWordWrap(wordWrap);
  forms::TFont font = FForm.Font;
  font.Bold = bold;
  font.Height = fontHeight;
  label->SetFont(font);
  return label;
}

std::string TfrmBasePage::Setting(std::string_view key) const {
  return Context().Settings.GetValue(FSection, key);
}

void TfrmBasePage::LoadPagePicture() { SetImageFile(Setting(kKeyPagePicture)); }

}  // namespace setupkit
