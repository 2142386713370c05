#include "ui/Forms.h"

#include <algorithm>

namespace setupkit::forms {

TControl::TControl(TForm& owner, TControlKind kind, std::string name, TBounds bounds)
    : FOwner(owner), FKind(kind), FName(std::move(name)), FBounds(bounds) {}

void TControl::Changed() { FOwner.GetRenderer().ControlChanged(*this); }

void TControl::SetBounds(const TBounds& bounds) {
  if (bounds == FBounds) return;
  FBounds = bounds;
  Changed();
}

void TControl::SetVisible(bool visible) {
  if (visible == FVisible) return;
  FVisible = visible;
  Changed();
}

void TLabel::SetCaption(std::string caption) {
  FCaption = std::move(caption);
  Changed();
}

void TLabel::SetFont(const TFont& font) {
  FFont = font;
  Changed();
}

void TLabel::SetTransparent(bool transparent) {
  FTransparent = transparent;
  Changed();
}

void TLabel::SetWordWrap(bool wrap) {
  FWordWrap = wrap;
  Changed();
}

void TButton::SetCaption(std::string caption) {
  FCaption = std::move(caption);
  Changed();
}

void TButton::SetEnabled(bool enabled) {
  if (enabled == FEnabled) return;
  FEnabled = enabled;
  Changed();
}

void TButton::Click() {
  if (FEnabled && Visible() && OnClick) OnClick();
}

void TProgressBar::SetMax(int max) {
  if (max == FMax) return;
  FMax = max;
  FPosition = std::clamp(FPosition, FMin, std::max(FMin, FMax));
  Changed();
}

void TProgressBar::SetPosition(int position) {
  position = std::clamp(position, FMin, std::max(FMin, FMax));
  if (position == FPosition) return;
  FPosition = position;
  Changed();
}

void TImage::SetResourceId(int id) {
  FResourceId = id;
  FBitmap.clear();
  Changed();
}

void TImage::SetBitmap(std::vector<uint8_t> bmpFile) {
  FBitmap = std::move(bmpFile);
  FResourceId = 0;
  Changed();
}

TForm::TForm(Renderer& renderer, std::string className, int clientWidth, int clientHeight)
    : FRenderer(renderer),
      FClassName(std::move(className)),
      FClientWidth(clientWidth),
      FClientHeight(clientHeight) {}

TForm::~TForm() { FRenderer.FormDestroyed(*this); }

void TForm::SetCaption(std::string caption) {
  FCaption = std::move(caption);
  FRenderer.FormChanged(*this);
}

TControl* TForm::FindControl(const std::string& name) const {
  for (const auto& c : FControls)
    if (c->Name() == name) return c.get();
  return nullptr;
}

int TForm::ShowModal() {
  FModalResult = mrNone;
  return FRenderer.ShowModal(*this);
}

void TForm::Close() {
  if (OnCloseQuery && !OnCloseQuery()) return;
  FModalResult = mrCancel;
}

int NullRenderer::ShowModal(TForm& form) {
  ++ShowCount;
  if (OnShow) OnShow(form);
  return form.ModalResult();
}

void NullRenderer::ProcessMessages() {
  ++ProcessMessagesCount;
  if (auto pending = std::move(DuringProcessMessages)) {
    DuringProcessMessages = nullptr;
    pending();
  }
}

std::string FormatText(const std::string& pattern, const std::string& argument) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
      out += argument;
      ++i;
    } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace setupkit::forms
