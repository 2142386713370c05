#pragma once
// The uninstaller's one window: the product named, Uninstall and Cancel, a progress bar.
#include <string>

#include "ui/Forms.h"
#include "platform/platform.h"
#include "uninstall/UnsLib.h"

namespace setupkit {

// Bitmap resource of the banner across the top of the window.
inline constexpr int kBannerResourceId = 100;

class TfrmunInstall : public forms::TForm {
 public:
  // logPath is deleted after the removal; appTitle captions the message boxes.
  TfrmunInstall(forms::Renderer& renderer, Platform& platform, TUnsLib& unsLib, std::string logPath,
                std::string appTitle);
  ~TfrmunInstall() override;

  void ApplyTexts();
  void Button1Click();
  void Button2Click();
  void UninstallProgress(int64_t step, int64_t steps);
  // "“P”" + the closing words.
  std::string ClosingMessage() const;

  forms::TImage* Image1;
  forms::TLabel* Label3;
  forms::TLabel* Label4;
  forms::TLabel* Label1;
  forms::TProgressBar* ProcessBar;
  forms::TButton* Button1;
  forms::TButton* Button2;
  forms::TBevel* Bevel1;

 private:
  void Uninstall();

  Platform& FPlatform;
  TUnsLib& FUnsLib;
  std::string FLogPath;
  std::string FAppTitle;
  bool FRemoving = false;
};

}  // namespace setupkit
