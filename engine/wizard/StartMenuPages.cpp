#include "engine/wizard/StartMenuPages.h"

#include "engine/wizard/SetupForm.h"

namespace setupkit {

TfrmStartFolder::TfrmStartFolder(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmStartFolder", section) {
  Label10 = AddTextLabel("Label10", {16, 14, 0, 0}, "015", true);
  Label11 = AddTextLabel("Label11", {29, 33, 444, 32}, "016", false, true);
  Label1 = AddTextLabel("Label1", {77, 80, 396, 28}, "017", false, true);
  Label2 = AddTextLabel("Label2", {29, 120, 439, 34}, "018", false, true);
  Label3 = AddTextLabel("Label3", {48, 259, 0, 0}, "056");
}
void TfrmStartFolder::InitPage() {
  LoadPagePicture();
  TranslateLabels();
}

TfrmAddition::TfrmAddition(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmAddition", section) {
  Label10 = AddTextLabel("Label10", {16, 14, 0, 0}, "026", true);
  Label11 = AddTextLabel("Label11", {16, 33, 0, 0}, "027");
  Label1 = AddTextLabel("Label1", {28, 73, 453, 40}, "028", false, true);
  Label2 = AddTextLabel("Label2", {28, 125, 0, 0}, "029");
  Label3 = AddTextLabel("Label3", {45, 161, 0, 0}, "050");
  Label4 = AddTextLabel("Label4", {45, 185, 0, 0}, "051");
}
void TfrmAddition::InitPage() {
  LoadPagePicture();
  TranslateLabels();
}

}  // namespace setupkit
