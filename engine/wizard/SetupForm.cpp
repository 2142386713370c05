#include "engine/wizard/SetupForm.h"

#include <map>

#include "common/text.h"
#include "engine/wizard/Pages.h"
#include "engine/wizard/TextCatalogue.h"
#include "package/setting_names.h"

namespace setupkit {

const TPageTableRow kPageTable[10] = {
    {kPageWelcome, "TfrmFirst"},          {kPageLicence, "TfrmProtect"},
    {kPageReadme, "TfrmSoftDescription"}, {kPageStartFolder, "TfrmStartFolder"},
    {kPageComponents, "TfrmComponent"},   {kPageInstallFolder, "TfrmSelectInsFolder"},
    {kPageTasks, "TfrmAddition"},         {kPageReady, "TfrmReady"},
    {kPageProgress, "TfrmStartIns"},      {kPageFinish, "TfrmFinishIns"},
};

namespace {

// 安装路径不能有中文名称
constexpr char kKeyNoChinesePath[] =
    "\xB0\xB2\xD7\xB0\xC2\xB7\xBE\xB6\xB2\xBB\xC4\xDC\xD3\xD0\xD6\xD0\xCE\xC4\xC3\xFB\xB3\xC6";
// 安装路径中不能带有中文字符！ (fixed: no language pack replaces it)
constexpr char kChinesePathMessage[] =
    "\xB0\xB2\xD7\xB0\xC2\xB7\xBE\xB6\xD6\xD0\xB2\xBB\xC4\xDC\xB4\xF8\xD3\xD0\xD6\xD0\xCE\xC4\xD7"
    "\xD6\xB7\xFB\xA3\xA1";

constexpr uint32_t kLinkColor = 0xFF0000;       // RGB(0, 0, 255)
constexpr uint32_t kLinkHoverColor = 0x004080;  // RGB(128, 64, 0)

template <typename Page>
TPageFactory Factory() {
  return [](TFrmSetup& frame, const std::string& section) -> std::unique_ptr<TfrmBasePage> {
    return std::make_unique<Page>(frame, section);
  };
}

std::map<std::string, TPageFactory>& PageClasses() {
  static std::map<std::string, TPageFactory> classes = {
      {"TfrmFirst", Factory<TfrmFirst>()},
      {"TfrmProtect", Factory<TfrmProtect>()},
      {"TfrmSoftDescription", Factory<TfrmSoftDescription>()},
      {"TfrmStartFolder", Factory<TfrmStartFolder>()},
      {"TfrmComponent", Factory<TfrmComponent>()},
      {"TfrmSelectInsFolder", Factory<TfrmSelectInsFolder>()},
      {"TfrmAddition", Factory<TfrmAddition>()},
      {"TfrmReady", Factory<TfrmReady>()},
      {"TfrmStartIns", Factory<TfrmStartIns>()},
      {"TfrmFinishIns", Factory<TfrmFinishIns>()},
  };
  return classes;
}

void ApplyState(forms::TButton& button, const TPAGE_BUTTON_STAT& state) {
  button.SetVisible(state.Visible);
  button.SetEnabled(state.Enabled);
  button.SetCaption(state.Caption);
}

}  // namespace

void RegisterPageClass(const std::string& className, TPageFactory factory) {
  PageClasses()[className] = std::move(factory);
}

TFrmSetup::TFrmSetup(forms::Renderer& renderer, TWizardContext context)
    : forms::TForm(renderer, "TFrmSetup", kFrameWidth, kFrameHeight), FContext(std::move(context)) {
  BorderStyle = forms::TBorderStyle::Single;
  MinimizeBox = true;
  SetCaption(std::string(DefaultText("059")));

  PaintBox = Add<forms::TPaintBox>("PaintBox", {0, 0, kFrameWidth, kFrameHeight});
  PaintBox->OnPaint = [this](forms::TCanvas& canvas) { PaintBoxPaint(canvas); };
  p_Parent = Add<forms::TPanel>("p_Parent", {0, 0, kPageWidth, kPageHeight});
  Bevel1 = Add<forms::TBevel>("Bevel1", {1, 296, 508, 4});
  // Sized to stop short of Back: a label as wide as the rest of the window would paint over the
  // buttons.
  Label1 = Add<forms::TLabel>("Label1", {9, 308, 240, 16});
  Label1->SetTransparent(true);
  Label1->Hide();
  bPrevious = Add<forms::TButton>("bPrevious", {252, 303, 75, 25});
  bPrevious->SetTabOrder(0);
  bPrevious->OnClick = [this] { bPreviousClick(); };
  bNext = Add<forms::TButton>("bNext", {332, 303, 75, 25});
  bNext->SetTabOrder(1);
  bNext->Default = true;
  bNext->OnClick = [this] { bNextClick(); };
  bCancel = Add<forms::TButton>("bCancel", {423, 303, 75, 25});
  bCancel->SetTabOrder(2);
  bCancel->Cancel = true;
  bCancel->OnClick = [this] { bCancelClick(); };
  OnShow = [this] { FormShow(); };
  OnCloseQuery = [this] { return FormCloseQuery(); };

  BuildPages();
  ShowAuthorLink();
  SetCaption(LangText(FContext, "059", Caption()));
}

TFrmSetup::~TFrmSetup() = default;

void TFrmSetup::BuildPages() {
  for (const TPageTableRow& row : kPageTable) AddPage(row.ClassName, row.Caption);
}

std::unique_ptr<TfrmBasePage> TFrmSetup::CreatePage(const std::string& className,
                                                    const std::string& section) {
  auto found = PageClasses().find(className);
  if (found == PageClasses().end()) return nullptr;
  std::unique_ptr<TfrmBasePage> page = found->second(*this, section);
  page->InitPage();
  return page;
}

void TFrmSetup::AddPage(const std::string& className, const std::string& caption) {
  auto data = std::make_unique<TPAGE_CHILD_FORM_DATA>();
  data->Index = int(FPages.size());
  std::unique_ptr<TfrmBasePage> page = CreatePage(className, caption);
  data->Page = page.get();
  if (page) FPageForms.push_back(std::move(page));
  std::vector<std::string> enabled;
  FContext.Settings.EnabledPages(enabled);
  // A row without a page can never be shown.
  for (const std::string& name : enabled)
    if (SameText(name, caption)) data->Enabled = data->Page != nullptr;

  data->PrevButton.Caption = LangText(FContext, "038");
  data->NextButton.Caption = LangText(FContext, "039");
  data->CancelButton.Caption = LangText(FContext, "060");
  if (className == "TfrmFirst") {
    data->PrevButton.Enabled = data->PrevButton.Visible = false;
  } else if (className == "TfrmProtect") {
    data->NextButton.Caption = LangText(FContext, "041");
  } else if (className == "TfrmReady") {
    data->NextButton.Caption = LangText(FContext, "042");
  } else if (className == "TfrmStartIns") {
    data->PrevButton.Enabled = data->NextButton.Enabled = data->CancelButton.Enabled = false;
  } else if (className == "TfrmFinishIns") {
    data->PrevButton.Enabled = data->PrevButton.Visible = false;
    data->NextButton.Enabled = data->NextButton.Visible = false;
    data->CancelButton.Caption = LangText(FContext, "043");
  }
  FPages.push_back(std::move(data));
}

void TFrmSetup::ShowAuthorLink() {
  const std::string author = FContext.Settings.AuthorName();
  if (author.empty()) return;
  Label1->Show();
  Label1->SetCaption(author);
  Label1->SetHint(FContext.Settings.AuthorWebsite());
  // Without a site the name is plain text: a link that opens nothing would only mislead.
  if (Label1->Hint().empty()) return;
  Label1->Link = true;
  Label1->OnClick = [this] { Label1Click(); };
  Label1->OnMouseEnter = [this] { Label1MouseEnter(); };
  Label1->OnMouseLeave = [this] { Label1MouseLeave(); };
  Label1MouseLeave();
}

void TFrmSetup::Label1Click() {
  if (Label1->Hint().empty()) return;
  ExecuteRequest request;
  // The browser runs as the person at the desktop, not with the setup's elevated rights.
  request.asDesktopUser = true;
  request.verb = "open";
  request.file = Label1->Hint();
  request.show = WindowShow::Maximized;
  (void)FContext.Machine.Execute(request);
}

void TFrmSetup::Label1MouseEnter() {
  forms::TFont font = Label1->Font();
  font.Color = kLinkHoverColor;
  Label1->SetFont(font);
  Label1->SetCursor(forms::TCursor::HandPoint);
}

void TFrmSetup::Label1MouseLeave() {
  forms::TFont font = Label1->Font();
  font.Color = kLinkColor;
  Label1->SetFont(font);
  Label1->SetCursor(forms::TCursor::HandPoint);
}

TfrmBasePage* TFrmSetup::CurrentPage() const {
  return FPageIndex >= 0 && FPageIndex < int(FPages.size()) ? FPages[size_t(FPageIndex)]->Page
                                                            : nullptr;
}

bool TFrmSetup::HasEnabledPage() const {
  for (const auto& data : FPages)
    if (data->Enabled) return true;
  return false;
}

void TFrmSetup::FormShow() {
  FPageIndex = -1;
  NextPageIndex();
  if (FPageIndex < 0) {
    // Nothing to show: the wizard ends at once, without installing.
    SetModalResult(forms::mrCancel);
    return;
  }
  ShowPage(FPageIndex);
}

int TFrmSetup::NextPageIndex() {
  const int count = int(FPages.size());
  if (FPageIndex >= -1 && FPageIndex <= count - 1)
    for (int i = FPageIndex + 1; i < count; ++i)
      if (FPages[size_t(i)]->Enabled) {
        FPageIndex = i;
        break;
      }
  return FPageIndex;
}

int TFrmSetup::PrevPageIndex() {
  const int count = int(FPages.size());
  if (FPageIndex >= 0 && FPageIndex <= count - 1)
    for (int i = FPageIndex - 1; i >= 0; --i)
      if (FPages[size_t(i)]->Enabled) {
        FPageIndex = i;
        break;
      }
  return FPageIndex;
}

void TFrmSetup::ShowPage(int index) {
  if (index < 0 || index >= int(FPages.size()) || !FPages[size_t(index)]->Page) return;
  Tag = kTagOrdinary;
  const TPAGE_CHILD_FORM_DATA& data = *FPages[size_t(index)];
  // Enter presses the page's way forward: Next while it is there, else the one live button
  // (完成 on the finish page).
  bNext->Default = data.NextButton.Visible && data.NextButton.Enabled;
  bCancel->Default = !bNext->Default && data.CancelButton.Visible && data.CancelButton.Enabled;
  ApplyState(*bPrevious, data.PrevButton);
  ApplyState(*bNext, data.NextButton);
  ApplyState(*bCancel, data.CancelButton);
  TfrmBasePage& page = *data.Page;
  const bool progress = dynamic_cast<TfrmStartIns*>(&page) != nullptr;
  if (progress) Tag = kTagInstalling;
  page.SetOnImagePaint([this](const forms::TPicture& picture) { PageImagePainted(picture); });
  page.ActivatePage();
  if (progress) {
    // The run has ended: on to the next enabled page. With none after it the wizard is over;
    // showing the progress page again would start a second run.
    if (NextPageIndex() == index) {
      Tag = kTagFinished;
      SetModalResult(forms::mrOk);
      return;
    }
    ShowPage(FPageIndex);
    return;
  }
  if (dynamic_cast<TfrmFinishIns*>(&page)) Tag = kTagFinished;
}

void TFrmSetup::RunInstall(const TWizardProgress& onProgress) {
  if (FInstallStarted) return;
  FInstallStarted = true;
  if (FContext.Install) FContext.Install(onProgress);
}

bool TFrmSetup::BeginPageTask() {
  if (FPageTask) return false;
  FPageTask = true;
  FPendingMove = 0;
  return true;
}

bool TFrmSetup::PageTaskStopping() const {
  return FPendingMove != 0 || ModalResult() != forms::mrNone;
}

void TFrmSetup::EndPageTask(bool move) {
  const int pending = FPendingMove;
  FPageTask = false;
  FPendingMove = 0;
  if (!move || ModalResult() != forms::mrNone) return;
  if (pending > 0) bNextClick();
  if (pending < 0) bPreviousClick();
}

void TFrmSetup::bNextClick() {
  if (FPageTask) {
    if (!FPendingMove) FPendingMove = 1;
    return;
  }
  if (CheckCurrentPage()) return;
  NextPageIndex();
  ShowPage(FPageIndex);
}

void TFrmSetup::bPreviousClick() {
  if (FPageTask) {
    if (!FPendingMove) FPendingMove = -1;
    return;
  }
  PrevPageIndex();
  ShowPage(FPageIndex);
}

void TFrmSetup::bCancelClick() { Close(); }

bool TFrmSetup::CheckCurrentPage() {
  TfrmBasePage* page = CurrentPage();
  if (!dynamic_cast<TfrmSelectInsFolder*>(page)) return false;
  if (FContext.Settings.GetValue(kPageInstallFolder, kKeyNoChinesePath) != names::kYes)
    return false;
  for (unsigned char byte : FContext.Options.InstallFolder)
    if (byte >= 127) {
      FContext.ShowBox(kChinesePathMessage, MessageButtons::Ok);
      return true;
    }
  return false;
}

bool TFrmSetup::FormCloseQuery() {
  if (Tag == kTagInstalling) return false;
  if (Tag != kTagOrdinary) return true;
  return FContext.Machine.ShowMessage(LangText(FContext, "062"), FContext.Settings.ProductName(),
                                      MessageButtons::YesNo,
                                      MessageIcon::Question) == MessageAnswer::Yes;
}

void TFrmSetup::PageImagePainted(const forms::TPicture& picture) {
  // Pages paint on every repaint of the frame; only a new picture asks for another, or the two
  // would ask each other for ever.
  if (picture == FFramePicture) return;
  FFramePicture = picture;
  // Repainting the frame repaints the buttons over the picture too.
  PaintBox->Invalidate();
}

void TFrmSetup::PaintBoxPaint(forms::TCanvas& canvas) {
  if (!FFramePicture.Empty()) canvas.Draw(0, 0, FFramePicture);
}

}  // namespace setupkit
