#include "engine/wizard/ComponentPage.h"

#include "engine/wizard/SetupForm.h"

namespace setupkit {

TfrmComponent::TfrmComponent(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmComponent", section) {
  Label18 = AddTextLabel("Label18", {20, 8, 0, 0}, "019", true);
  Label19 = AddTextLabel("Label19", {20, 29, 0, 0}, "020");
  Label4 = AddTextLabel("Label4", {20, 73, 257, 0}, "021");
  Label9 = AddTextLabel("Label9", {20, 263, 0, 0}, "047");
}
void TfrmComponent::InitPage() {
  LoadPagePicture();
  TranslateLabels();
}

}  // namespace setupkit
