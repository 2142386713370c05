#include "engine/wizard/BackgroundForm.h"

namespace setupkit {

TfrmBackground::TfrmBackground(forms::Renderer& renderer, TInstallWizard& wizard)
    : forms::TForm(renderer, "TfrmBackground", 640, 480) {
  SetCaption(kBackgroundCaption);
  BorderStyle = forms::TBorderStyle::Sizeable;
  Position = forms::TFormPosition::WorkArea;
  Image1 = Add<forms::TImage>("Image1", {0, 0, ClientWidth(), ClientHeight()});
  Image1->SetStretch(true);
  OnResize = [this] { Image1->SetBounds({0, 0, ClientWidth(), ClientHeight()}); };

  const std::string path = wizard.CompileInfo.BackgroundPicture();
  Platform& platform = wizard.GetPlatform();
  if (path.empty() || !platform.FileExists(path)) return;
  try {
    Image1->SetPicture(forms::TPicture(platform.ReadFileBytes(path)));
  } catch (const PlatformError&) {
    // Unreadable: the plain background, as for a missing file.
  }
}

}  // namespace setupkit
