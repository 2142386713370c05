#include "engine/wizard/FinishPage.h"

#include "engine/wizard/SetupForm.h"

namespace setupkit {

TfrmFinishIns::TfrmFinishIns(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmFinishIns", section) {
  Label3 = AddTextLabel("Label3", {168, 16, 313, 57}, "035", true, true, 16);
  Label1 = AddTextLabel("Label1", {168, 82, 321, 46}, "036", false, true);
  Label2 = AddTextLabel("Label2", {168, 131, 0, 0}, "037");
}
void TfrmFinishIns::InitPage() {
  LoadPagePicture();
  TranslateLabels();
}

}  // namespace setupkit
