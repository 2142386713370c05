#pragma once
// The window over the whole work area behind the wizard, with the package's background picture
// stretched over it.
#include "engine/SysCompile.h"
#include "ui/Forms.h"

namespace setupkit {

// 背景窗口
inline constexpr char kBackgroundCaption[] = "\xB1\xB3\xBE\xB0\xB4\xB0\xBF\xDA";

class TfrmBackground : public forms::TForm {
 public:
  // Loads the picture the setting names; a missing or unreadable file leaves the plain colour.
  TfrmBackground(forms::Renderer& renderer, TInstallWizard& wizard);

  // On top of the other windows, where it was made.
  void FormShow() { Show(); }

  // Stretched over the client area, without keeping the picture's proportions.
  forms::TImage* Image1;
};

}  // namespace setupkit
