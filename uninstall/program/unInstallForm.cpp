#include "uninstall/program/unInstallForm.h"

#include <algorithm>

#include "uninstall/program/unInstall.h"

namespace setupkit {
namespace {

using forms::FormatText;

constexpr const char* kFormCaption = "\xD0\xB6\xD4\xD8\xB3\xCC\xD0\xF2";   // 卸载程序
constexpr const char* kLabel3Text = "\xD0\xB6\xD4\xD8\xA1\xB0%s\xA1\xB1";  // 卸载“%s”
// 从您的计算机中卸载“%s”
constexpr const char* kLabel4Text =
    "\xB4\xD3\xC4\xFA\xB5\xC4\xBC\xC6\xCB\xE3\xBB\xFA\xD6\xD0\xD0\xB6\xD4\xD8\xA1\xB0%s\xA1\xB1";
// 这个向导将引导您卸载计算机中“%s”，请点击“卸载(&U)”按钮，开始进行卸载程序操作。
constexpr const char* kLabel1Text =
    "\xD5\xE2\xB8\xF6\xCF\xF2\xB5\xBC\xBD\xAB\xD2\xFD\xB5\xBC\xC4\xFA\xD0\xB6\xD4\xD8\xBC\xC6\xCB"
    "\xE3\xBB\xFA\xD6\xD0\xA1\xB0%s\xA1\xB1\xA3\xAC\xC7\xEB\xB5\xE3\xBB\xF7\xA1\xB0\xD0\xB6\xD4"
    "\xD8(&U)\xA1\xB1\xB0\xB4\xC5\xA5\xA3\xAC\xBF\xAA\xCA\xBC\xBD\xF8\xD0\xD0\xD0\xB6\xD4\xD8\xB3"
    "\xCC\xD0\xF2\xB2\xD9\xD7\xF7\xA1\xA3";
constexpr const char* kButton1Text = "\xD0\xB6\xD4\xD8(&U)";  // 卸载(&U)
constexpr const char* kButton2Text = "\xC8\xA1\xCF\xFB(&C)";  // 取消(&C)
constexpr const char* kOpenQuote = "\xA1\xB0";                // “
constexpr const char* kCloseQuote = "\xA1\xB1";               // ”
constexpr const char* kUninstallWord = "\xD0\xB6\xD4\xD8";    // 卸载
// 已经从您的电脑中移除！
constexpr const char* kRemovedText =
    "\xD2\xD1\xBE\xAD\xB4\xD3\xC4\xFA\xB5\xC4\xB5\xE7\xC4\xD4\xD6\xD0\xD2\xC6\xB3\xFD\xA3\xA1";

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
  Label4->SetCaption(kLabel4Text);
  Label1->SetCaption(kLabel1Text);
  ProcessBar = Add<forms::TProgressBar>("ProcessBar", {14, 149, 491, 16});
  ProcessBar->SetTabOrder(0);
  ProcessBar->Hide();
  Button1 = Add<forms::TButton>("Button1", {340, 302, 75, 22});
  Button1->SetCaption(kButton1Text);
  Button1->SetTabOrder(1);
  Button1->OnClick = [this] { Button1Click(); };
  Button2 = Add<forms::TButton>("Button2", {420, 302, 75, 22});
  Button2->SetCaption(kButton2Text);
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
  return FUnsLib.Texts().empty() ? quoted + kRemovedText : quoted + FUnsLib.GetText("071");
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
