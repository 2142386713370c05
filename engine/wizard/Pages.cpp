#include "engine/wizard/Pages.h"

#include "engine/SysCompile.h"
#include "engine/wizard/SetupForm.h"

namespace setupkit {

// Every page loads its picture and translates its labels; what else a page loads comes after.
#define SETUPKIT_PAGE_INIT(Class) \
  void Class::InitPage() {        \
    LoadPagePicture();            \
    TranslateLabels();            \
  }

TfrmFirst::TfrmFirst(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmFirst", section) {
  Label6 = AddTextLabel("Label6", {168, 16, 329, 54}, "001", true, true, 16);
  Label2 = AddTextLabel("Label2", {168, 78, 334, 62}, "002", false, true);
  Label3 = AddTextLabel("Label3", {168, 149, 334, 52}, "003", false, true);
}
SETUPKIT_PAGE_INIT(TfrmFirst)

TfrmProtect::TfrmProtect(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmProtect", section) {
  Label7 = AddTextLabel("Label7", {16, 11, 0, 0}, "004", true);
  Lb_Pro_Head = AddTextLabel("Lb_Pro_Head", {16, 30, 481, 28}, "005", false, true);
  Label6 = AddTextLabel("Label6", {16, 71, 398, 0}, "006");
  Label5 = AddTextLabel("Label5", {13, 291, 479, 24}, "007", false, true);
}
SETUPKIT_PAGE_INIT(TfrmProtect)

TfrmSoftDescription::TfrmSoftDescription(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmSoftDescription", section) {
  Label8 = AddTextLabel("Label8", {16, 13, 0, 0}, "011", true);
  Label15 = AddTextLabel("Label15", {16, 32, 0, 0}, "012");
  Label16 = AddTextLabel("Label16", {16, 78, 391, 0}, "013");
  Label17 = AddTextLabel("Label17", {17, 285, 468, 24}, "014", false, true);
}
SETUPKIT_PAGE_INIT(TfrmSoftDescription)

TfrmStartFolder::TfrmStartFolder(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmStartFolder", section) {
  Label10 = AddTextLabel("Label10", {16, 14, 0, 0}, "015", true);
  Label11 = AddTextLabel("Label11", {29, 33, 444, 32}, "016", false, true);
  Label1 = AddTextLabel("Label1", {77, 80, 396, 28}, "017", false, true);
  Label2 = AddTextLabel("Label2", {29, 120, 439, 34}, "018", false, true);
  Label3 = AddTextLabel("Label3", {48, 259, 0, 0}, "056");
}
SETUPKIT_PAGE_INIT(TfrmStartFolder)

TfrmComponent::TfrmComponent(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmComponent", section) {
  Label18 = AddTextLabel("Label18", {20, 8, 0, 0}, "019", true);
  Label19 = AddTextLabel("Label19", {20, 29, 0, 0}, "020");
  Label4 = AddTextLabel("Label4", {20, 73, 257, 0}, "021");
  Label9 = AddTextLabel("Label9", {20, 263, 0, 0}, "047");
}
SETUPKIT_PAGE_INIT(TfrmComponent)

TfrmSelectInsFolder::TfrmSelectInsFolder(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmSelectInsFolder", section) {
  Label10 = AddTextLabel("Label10", {16, 14, 0, 0}, "022", true);
  Label11 = AddTextLabel("Label11", {29, 33, 460, 32}, "023", false, true);
  Label1 = AddTextLabel("Label1", {79, 76, 417, 29}, "024", false, true);
  Label2 = AddTextLabel("Label2", {33, 117, 439, 28}, "025", false, true);
  Label14 = AddTextLabel("Label14", {33, 200, 0, 0}, "048");
  Label20 = AddTextLabel("Label20", {33, 244, 0, 0}, "049");
}
SETUPKIT_PAGE_INIT(TfrmSelectInsFolder)

TfrmAddition::TfrmAddition(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmAddition", section) {
  Label10 = AddTextLabel("Label10", {16, 14, 0, 0}, "026", true);
  Label11 = AddTextLabel("Label11", {16, 33, 0, 0}, "027");
  Label1 = AddTextLabel("Label1", {28, 73, 453, 40}, "028", false, true);
  Label2 = AddTextLabel("Label2", {28, 125, 0, 0}, "029");
  Label3 = AddTextLabel("Label3", {45, 161, 0, 0}, "050");
  Label4 = AddTextLabel("Label4", {45, 185, 0, 0}, "051");
}
SETUPKIT_PAGE_INIT(TfrmAddition)

TfrmReady::TfrmReady(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmReady", section) {
  Label10 = AddTextLabel("Label10", {16, 8, 0, 0}, "030", true);
  Label11 = AddTextLabel("Label11", {16, 29, 433, 27}, "031", false, true);
  Label27 = AddTextLabel("Label27", {24, 69, 459, 49}, "032", false, true);
}
SETUPKIT_PAGE_INIT(TfrmReady)

TfrmStartIns::TfrmStartIns(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmStartIns", section) {
  Label28 = AddTextLabel("Label28", {16, 8, 0, 0}, "033", true);
  Label29 = AddTextLabel("Label29", {16, 28, 0, 0}, "034");
  ProgressBar1 = Add<forms::TProgressBar>("ProgressBar1", {16, 103, 481, 19});
}
SETUPKIT_PAGE_INIT(TfrmStartIns)

void TfrmStartIns::ActivatePage() {
  TfrmBasePage::ActivatePage();
  TInstallWizard& wizard = Wizard();
  TProgressHandler previous = wizard.OnProgress;
  // The window keeps answering while the run goes on: each report lets pending messages through.
  wizard.OnProgress = [this](const TProgress& progress) {
    ProgressBar1->SetProgress(progress.Done, progress.Total);
    Frame().ProcessMessages();
  };
  try {
    Frame().RunInstall();
  } catch (...) {
    wizard.OnProgress = std::move(previous);
    throw;
  }
  wizard.OnProgress = std::move(previous);
}

TfrmFinishIns::TfrmFinishIns(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmFinishIns", section) {
  Label3 = AddTextLabel("Label3", {168, 16, 313, 57}, "035", true, true, 16);
  Label1 = AddTextLabel("Label1", {168, 82, 321, 46}, "036", false, true);
  Label2 = AddTextLabel("Label2", {168, 131, 0, 0}, "037");
}
SETUPKIT_PAGE_INIT(TfrmFinishIns)

}  // namespace setupkit
