#include "uninstall/program/unInstallForm.h"

#include <algorithm>

#include "uninstall/UninstallTexts.h"
#include "uninstall/program/unInstall.h"

namespace setupkit {
namespace {

using forms::FormatText;

constexpr const char* kFormCaption = "\xD0\xB6\xD4\xD8\xB3\xCC\xD0\xF2";   // 卸载程序
constexpr const char* kLabel3Text = "\xD0\xB6\xD4\xD8\xA1\xB0%s\xA1\xB1";  // 卸载“%s”
constexpr const char* kButton1Text = "\xD0\xB6\xD4\xD8(&U)";               // 卸载(&U)
constexpr const char* kOpenQuote = "\xA1\xB0";                             // “
constexpr const char* kCloseQuote = "\xA1\xB1";                            // ”
constexpr const char* kUninstallWord = "\xD0\xB6\xD4\xD8";                 // 卸载

constexpr int kProgressMax = 200;

}  // namespace

TfrmunInstall::TfrmunInstall(forms::Renderer& renderer, Platform& platform, TUnsLib& unsLib,
                             std::string logPath, std::string appTitle)
    : forms::TForm(renderer, "TfrmunInstall", 511, 333),
      FPlatform(platform),
      FUnsLib(unsLib),
      FLogPath(std::move(logPath)),
      FAppTitle(std::move(appTitle)) {
  SetCaption(kFormCaption);
  BorderStyle = forms::TBorderStyle::Single;
  Font.Height = 12;

  Image1 = Add<forms::TImage>("Image1", {0, 0, 511, 333});
  Image1->SetResourceId(kBannerResourceId);
  Label3 = Add<forms::TLabel>("Label3", {14, 8, 0, 0});
  Label4 = Add<forms::TLabel>("Label4", {14, 30, 420, 28});
  Label1 = Add<forms::TLabel>("Label1", {14, 89, 467, 25});
  for (forms::TLabel* label : {Label3, Label4, Label1}) label->SetTransparent(true);
  Label4->SetWordWrap(true);
  Label1->SetWordWrap(true);
  Label3->SetCaption(kLabel3Text);
  Label4->SetCaption(kUninstallHeadingText);
  Label1->SetCaption(kUninstallIntroText);
  ProcessBar = Add<forms::TProgressBar>("ProcessBar", {14, 149, 491, 16});
  ProcessBar->SetTabOrder(0);
  ProcessBar->Hide();
  Button1 = Add<forms::TButton>("Button1", {340, 302, 75, 22});
  Button1->SetCaption(kButton1Text);
  Button1->SetTabOrder(1);
  Button1->OnClick = [this] { Button1Click(); };
  Button2 = Add<forms::TButton>("Button2", {420, 302, 75, 22});
  Button2->SetCaption(kUninstallCancelCaption);
  Button2->SetTabOrder(2);
  Button2->OnClick = [this] { Button2Click(); };
  Bevel1 = Add<forms::TBevel>("Bevel1", {0, 288, 522, 8});

  FUnsLib.SetOnUninstallProgress(
      [this](int64_t step, int64_t steps) { UninstallProgress(step, steps); });
  ApplyTexts();
}

TfrmunInstall::~TfrmunInstall() { FUnsLib.SetOnUninstallProgress(nullptr); }

void TfrmunInstall::ApplyTexts() {
  const std::string product = FUnsLib.GetProductName();
  if (!FUnsLib.Texts().empty()) {
    const std::string word = FUnsLib.GetText("067");
    Label3->SetCaption(word + kOpenQuote + "%s" + kCloseQuote);
    SetCaption(word + kOpenQuote + product + kCloseQuote);
    Button1->SetCaption(word + "(&U)");
    Button2->SetCaption(FUnsLib.GetText("070"));
    Label3->SetCaption(FormatText(Label3->Caption(), product));
    Label1->SetCaption(FormatText(FUnsLib.GetText("068"), product));
    Label4->SetCaption(FormatText(FUnsLib.GetText("069"), product));
  } else {
    for (forms::TLabel* label : {Label3, Label1, Label4})
      label->SetCaption(FormatText(label->Caption(), product));
    SetCaption(std::string(kUninstallWord) + kOpenQuote + product + kCloseQuote);
  }
}

std::string TfrmunInstall::ClosingMessage() const {
  const std::string quoted = kOpenQuote + FUnsLib.GetProductName() + kCloseQuote;
  return FUnsLib.Texts().empty() ? quoted + kUninstallRemovedText : quoted + FUnsLib.GetText("071");
}

void TfrmunInstall::Button1Click() {
  // The window keeps taking messages during the removal; a second click must not start another.
  if (FRemoving) return;
  FRemoving = true;
  try {
    Uninstall();
  } catch (const std::exception& e) {
    FPlatform.ShowMessage(e.what(), FAppTitle, MessageButtons::Ok, MessageIcon::Error);
  }
  FRemoving = false;
}

void TfrmunInstall::Uninstall() {
  ProcessBar->Show();
  FUnsLib.Execute();
  // Tried again after the box; a log that still cannot go stays.
  (void)FPlatform.RemoveFile(FLogPath);
  ShowMessageBox(FPlatform, FAppTitle, ClosingMessage());
  Close();
  if (FPlatform.FileExists(FLogPath)) (void)FPlatform.RemoveFile(FLogPath);
  StartSelfDelete(FPlatform, FUnsLib);
}

void TfrmunInstall::Button2Click() { Close(); }

void TfrmunInstall::UninstallProgress(int64_t step, int64_t steps) {
  ProcessBar->SetMax(kProgressMax);
  if (steps > 0) {
    // Nearest whole number, halves up; never past the end.
    const int64_t position = (2 * kProgressMax * step + steps) / (2 * steps);
    ProcessBar->SetPosition(int(std::min<int64_t>(position, kProgressMax)));
  }
  ProcessMessages();
}

}  // namespace setupkit
