#include "engine/wizard/WelcomePages.h"

#include "engine/wizard/SetupForm.h"

namespace setupkit {

TfrmFirst::TfrmFirst(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmFirst", section) {
  Label6 = AddTextLabel("Label6", {168, 16, 329, 54}, "001", true, true, 16);
  Label2 = AddTextLabel("Label2", {168, 78, 334, 62}, "002", false, true);
  Label3 = AddTextLabel("Label3", {168, 149, 334, 52}, "003", false, true);
}
void TfrmFirst::InitPage() {
  LoadPagePicture();
  TranslateLabels();
}

TfrmProtect::TfrmProtect(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmProtect", section) {
  Label7 = AddTextLabel("Label7", {16, 11, 0, 0}, "004", true);
  Lb_Pro_Head = AddTextLabel("Lb_Pro_Head", {16, 30, 481, 28}, "005", false, true);
  Label6 = AddTextLabel("Label6", {16, 71, 398, 0}, "006");
  Label5 = AddTextLabel("Label5", {13, 291, 479, 24}, "007", false, true);
}
void TfrmProtect::InitPage() {
  LoadPagePicture();
  TranslateLabels();
}

TfrmSoftDescription::TfrmSoftDescription(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmSoftDescription", section) {
  Label8 = AddTextLabel("Label8", {16, 13, 0, 0}, "011", true);
  Label15 = AddTextLabel("Label15", {16, 32, 0, 0}, "012");
  Label16 = AddTextLabel("Label16", {16, 78, 391, 0}, "013");
  Label17 = AddTextLabel("Label17", {17, 285, 468, 24}, "014", false, true);
}
void TfrmSoftDescription::InitPage() {
  LoadPagePicture();
  TranslateLabels();
}

}  // namespace setupkit
