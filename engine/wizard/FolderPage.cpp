#include "engine/wizard/FolderPage.h"

#include "engine/wizard/SetupForm.h"

namespace setupkit {

TfrmSelectInsFolder::TfrmSelectInsFolder(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmSelectInsFolder", section) {
  Label10 = AddTextLabel("Label10", {16, 14, 0, 0}, "022", true);
  Label11 = AddTextLabel("Label11", {29, 33, 460, 32}, "023", false, true);
  Label1 = AddTextLabel("Label1", {79, 76, 417, 29}, "024", false, true);
  Label2 = AddTextLabel("Label2", {33, 117, 439, 28}, "025", false, true);
  Label14 = AddTextLabel("Label14", {33, 200, 0, 0}, "048");
  Label20 = AddTextLabel("Label20", {33, 244, 0, 0}, "049");
}
void TfrmSelectInsFolder::InitPage() {
  LoadPagePicture();
  TranslateLabels();
}

}  // namespace setupkit
