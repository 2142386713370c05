#include "ui/Forms.h"

#include <algorithm>
#include <limits>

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

TBounds TControl::FormBounds() const {
  TBounds b = FBounds;
  for (const TControl* p = FParent; p; p = p->FParent) {
    b.Left += p->FBounds.Left;
    b.Top += p->FBounds.Top;
  }
  return b;
}

bool TControl::Showing() const {
  for (const TControl* c = this; c; c = c->FParent)
    if (!c->FVisible) return false;
  return true;
}

void TControl::SetFocus() { FOwner.GetRenderer().FocusControl(*this); }

void TControl::SetEnabled(bool enabled) {
  if (enabled == FEnabled) return;
  FEnabled = enabled;
  Changed();
}

const std::vector<uint8_t>& TPicture::File() const {
  static const std::vector<uint8_t> kNone;
  return FFile ? *FFile : kNone;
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

void TLabel::Click() {
  if (Showing() && OnClick) OnClick();
}

void TButton::SetCaption(std::string caption) {
  FCaption = std::move(caption);
  Changed();
}

void TButton::Click() {
  if (Enabled() && Showing() && OnClick) OnClick();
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

void TProgressBar::SetProgress(int64_t done, int64_t total) {
  total = std::max<int64_t>(total, 0);
  done = std::clamp<int64_t>(done, 0, total);
  while (total > std::numeric_limits<int>::max()) {
    total >>= 1;
    done >>= 1;
  }
  SetMax(int(total));
  SetPosition(int(done));
}

void TImage::SetResourceId(int id) {
  FResourceId = id;
  FPicture = {};
  Changed();
}

void TImage::SetPicture(TPicture picture) {
  FPicture = std::move(picture);
  FResourceId = 0;
  Changed();
}

void TImage::SetStretch(bool stretch) {
  if (stretch == FStretch) return;
  FStretch = stretch;
  Changed();
}

void TEdit::SetText(std::string text) {
  if (text == FText) return;
  FText = std::move(text);
  Changed();
  if (OnChange) OnChange();
}

void TEdit::SetReadOnly(bool readOnly) {
  if (readOnly == FReadOnly) return;
  FReadOnly = readOnly;
  Changed();
}

void TEdit::TextFromWindow(std::string text) {
  if (text == FText) return;
  FText = std::move(text);
  if (OnChange) OnChange();
}

void TMemo::AddLine(const std::string& line) { SetText(Text() + line + "\r\n"); }

void TCheckBox::SetCaption(std::string caption) {
  FCaption = std::move(caption);
  Changed();
}

void TCheckBox::SetChecked(bool checked) {
  if (checked == FChecked) return;
  FChecked = checked;
  Changed();
  if (OnClick) OnClick();
}

void TCheckBox::Click() {
  if (Enabled() && Showing()) SetChecked(!FChecked);
}

void TCheckBox::CheckedFromWindow(bool checked) {
  if (checked == FChecked) return;
  FChecked = checked;
  if (OnClick) OnClick();
}

void TListView::RowsChanged() {
  ++FRowsVersion;
  Changed();
}

void TListView::AddColumn(std::string caption, int width) {
  FColumns.push_back({std::move(caption), width});
  RowsChanged();
}

void TListView::SetShowColumnHeaders(bool show) {
  FShowColumnHeaders = show;
  RowsChanged();
}

void TListView::SetCheckboxes(bool checkboxes) {
  FCheckboxes = checkboxes;
  RowsChanged();
}

size_t TListView::AddItem(std::string caption, std::vector<std::string> subItems) {
  FItems.push_back({std::move(caption), std::move(subItems), false});
  RowsChanged();
  return FItems.size() - 1;
}

void TListView::Clear() {
  FItems.clear();
  RowsChanged();
}

void TListView::SetChecked(size_t index, bool checked) {
  if (index >= FItems.size() || FItems[index].Checked == checked) return;
  FItems[index].Checked = checked;
  Changed();
  if (OnChange) OnChange(index);
}

void TListView::CheckedFromWindow(size_t index, bool checked) {
  if (index >= FItems.size() || FItems[index].Checked == checked) return;
  FItems[index].Checked = checked;
  if (OnChange) OnChange(index);
}

int TTreeView::AddNode(int parent, std::string text, bool hasChildren) {
  if (parent < -1 || parent >= int(FNodes.size())) return -1;
  FNodes.push_back({parent, std::move(text), hasChildren, false});
  Changed();
  return int(FNodes.size()) - 1;
}

void TTreeView::SetHasChildren(int node, bool hasChildren) {
  if (node < 0 || node >= int(FNodes.size()) || FNodes[size_t(node)].HasChildren == hasChildren)
    return;
  FNodes[size_t(node)].HasChildren = hasChildren;
  Changed();
}

void TTreeView::Expand(int node) {
  if (node < 0 || node >= int(FNodes.size())) return;
  if (OnExpanding) OnExpanding(node);
  if (node >= int(FNodes.size()) || FNodes[size_t(node)].Expanded) return;
  FNodes[size_t(node)].Expanded = true;
  Changed();
}

void TTreeView::Collapse(int node) {
  if (node < 0 || node >= int(FNodes.size()) || !FNodes[size_t(node)].Expanded) return;
  FNodes[size_t(node)].Expanded = false;
  Changed();
}

void TTreeView::ExpandingFromWindow(int node) {
  if (node >= 0 && node < int(FNodes.size()) && OnExpanding) OnExpanding(node);
}

void TTreeView::ExpandedFromWindow(int node, bool expanded) {
  if (node >= 0 && node < int(FNodes.size())) FNodes[size_t(node)].Expanded = expanded;
}

void TTreeView::Clear() {
  FNodes.clear();
  FSelected = -1;
  Changed();
}

void TTreeView::Select(int node) {
  if (node < -1 || node >= int(FNodes.size())) node = -1;
  if (node == FSelected) return;
  FSelected = node;
  Changed();
  if (OnChange) OnChange();
}

void TTreeView::SelectedFromWindow(int node) {
  if (node < -1 || node >= int(FNodes.size()) || node == FSelected) return;
  FSelected = node;
  if (OnChange) OnChange();
}

void TComboBox::AddItem(std::string item) {
  FItems.push_back(std::move(item));
  Changed();
}

void TComboBox::Clear() {
  FItems.clear();
  FItemIndex = -1;
  Changed();
}

void TComboBox::SetItemIndex(int index) {
  if (index < -1 || index >= int(FItems.size())) index = -1;
  if (index == FItemIndex) return;
  FItemIndex = index;
  Changed();
  if (OnChange) OnChange();
}

std::string TComboBox::Text() const {
  return FItemIndex >= 0 ? FItems[size_t(FItemIndex)] : std::string();
}

void TComboBox::ItemIndexFromWindow(int index) {
  if (index < -1 || index >= int(FItems.size()) || index == FItemIndex) return;
  FItemIndex = index;
  if (OnChange) OnChange();
}

void TPanel::SetBevel(TBevelStyle bevel) {
  FBevel = bevel;
  Changed();
}

void TTimer::SetInterval(int milliseconds) {
  if (milliseconds == FInterval) return;
  FInterval = milliseconds;
  Changed();
}

void TTimer::Tick() {
  if (Enabled() && FInterval > 0 && OnTimer) OnTimer();
}

void TRichEdit::SetText(std::u16string text) {
  FFormat = TFormat::Text;
  FText = std::move(text);
  FRtf.clear();
  ++FVersion;
  Changed();
}

void TRichEdit::SetRtf(std::string rtf) {
  FFormat = TFormat::Rtf;
  FRtf = std::move(rtf);
  FText.clear();
  ++FVersion;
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

void TForm::Show() {
  FVisible = true;
  FRenderer.ShowForm(*this);
}

void TForm::Hide() {
  if (!FVisible) return;
  FVisible = false;
  FRenderer.HideForm(*this);
}

void TForm::ClientSizeFromWindow(int width, int height) {
  if (width == FClientWidth && height == FClientHeight) return;
  FClientWidth = width;
  FClientHeight = height;
  if (OnResize) OnResize();
}

void TForm::Close() {
  if (OnCloseQuery && !OnCloseQuery()) return;
  FModalResult = mrCancel;
}

int NullRenderer::ShowModal(TForm& form) {
  ++ShowCount;
  if (form.OnShow && form.ModalResult() == mrNone) form.OnShow();
  if (OnShow && form.ModalResult() == mrNone) OnShow(form);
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
