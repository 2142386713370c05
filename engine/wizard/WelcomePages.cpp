#include "engine/wizard/WelcomePages.h"

#include "engine/wizard/DocumentText.h"
#include "engine/wizard/SetupForm.h"

namespace setupkit {

TfrmFirst::TfrmFirst(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmFirst", section) {
  Label6 = AddTextLabel("Label6", {168, 16, 329, 54}, "001", true, true, 16);
  Label2 = AddTextLabel("Label2", {168, 78, 334, 62}, "002", false, true);
  // Taller than its design height (52): four lines of the text do not fit that where the
  // system's Chinese font is taller than 13 pixels a line. The company line below starts at 237.
  Label3 = AddTextLabel("Label3", {168, 149, 334, 84}, "003", false, true);
  // Without a text id: a label keeps its setting's value.
  Label4 = AddTextLabel("Label4", {168, 237, 320, 28}, "", false, true);
  Label5 = AddTextLabel("Label5", {168, 267, 0, 0}, "");
  forms::TFont font = Label5->Font();
  font.Color = kWebLinkColor;
  font.Underline = true;
  Label5->SetFont(font);
  Label5->SetCursor(forms::TCursor::HandPoint);
  Label5->Link = true;
  Label5->OnClick = [this] { Label5Click(); };
  Label5->OnMouseEnter = [this] { Label5MouseEnter(); };
  Label5->OnMouseLeave = [this] { Label5MouseLeave(); };
}

void TfrmFirst::InitPage() {
  Label4->SetCaption(Setting(kKeyCompanyName));
  Label5->SetCaption(Setting(kKeyWebLink));
  LoadPagePicture();
  TranslateLabels();
}

void TfrmFirst::Label5Click() {
  if (Label5->Caption().empty()) return;
  ExecuteRequest request;
  request.verb = "open";
  request.file = Label5->Caption();
  request.show = WindowShow::Maximized;
  // The browser is the user's, not the elevated setup's.
  request.asDesktopUser = true;
  // A link that does not open leaves the page as it is.
  (void)Context().Machine.Execute(request);
}

void TfrmFirst::Label5MouseEnter() {
  forms::TFont font = Label5->Font();
  font.Color = kWebLinkColor;
  Label5->SetFont(font);
  Label5->SetCursor(forms::TCursor::HandPoint);
}

void TfrmFirst::Label5MouseLeave() {
  forms::TFont font = Label5->Font();
  font.Color = kWebLinkVisitedColor;
  Label5->SetFont(font);
  Label5->SetCursor(forms::TCursor::HandPoint);
}

TfrmDocumentPage::TfrmDocumentPage(TFrmSetup& frame, const char* className,
                                   const std::string& section, forms::TBounds panel,
                                   const char* panelName, const char* fileKey)
    : TfrmBasePage(frame, className, section), FFileKey(fileKey) {
  DocumentPanel = Add<forms::TPanel>(panelName, panel);
  RichEdit1 = Add<forms::TRichEdit>("RichEdit1", {0, 0, panel.Width, panel.Height});
  RichEdit1->SetParent(DocumentPanel);
}

void TfrmDocumentPage::InitDocumentPage() {
  LoadPagePicture();
  TranslateLabels();
  const std::string file = Setting(FFileKey);
  Platform& platform = Context().Machine;
  if (file.empty() || !platform.FileExists(file)) return;
  try {
    const Bytes bytes = platform.ReadFileBytes(file);
    ShowDocument(*RichEdit1, file,
                 std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const std::exception&) {
    // Unreadable: the box stays empty and the page usable, as with a missing file.
  }
}

void TfrmDocumentPage::ActivatePage() {
  TfrmBasePage::ActivatePage();
  RichEdit1->SetFocus();
}

// The closing text of the document pages is anchored to the page's bottom and the document box
// to all four sides. At their design places the text's two lines would run past the 296-pixel
// page, and are only 24 pixels high where a line of the Chinese font may take 15: the text is
// made 30 high and both move up (the box shrinks) until it ends inside the page.
constexpr int kClosingTextHeight = 30;
constexpr int kLicenceRise = 291 + kClosingTextHeight - 296,
              kReadmeRise = 285 + kClosingTextHeight - 296;

TfrmProtect::TfrmProtect(TFrmSetup& frame, const std::string& section)
    : TfrmDocumentPage(frame, "TfrmProtect", section, {16, 93, 490, 191 - kLicenceRise}, "Panel10",
                       kKeyLicenceFile) {
  Label7 = AddTextLabel("Label7", {16, 11, 0, 0}, "004", true);
  RichEdit1->SetNamedBy(Label7);
  Lb_Pro_Head = AddTextLabel("Lb_Pro_Head", {16, 30, 481, 28}, "005", false, true);
  Label6 = AddTextLabel("Label6", {16, 71, 398, 0}, "006");
  Label5 =
      AddTextLabel("Label5", {13, 291 - kLicenceRise, 479, kClosingTextHeight}, "007", false, true);
}

TfrmSoftDescription::TfrmSoftDescription(TFrmSetup& frame, const std::string& section)
    : TfrmDocumentPage(frame, "TfrmSoftDescription", section, {16, 97, 492, 174 - kReadmeRise},
                       "Panel9", kKeyReadmeFile) {
  Label8 = AddTextLabel("Label8", {16, 13, 0, 0}, "011", true);
  RichEdit1->SetNamedBy(Label8);
  Label15 = AddTextLabel("Label15", {16, 32, 0, 0}, "012");
  Label16 = AddTextLabel("Label16", {16, 78, 391, 0}, "013");
  Label17 =
      AddTextLabel("Label17", {17, 285 - kReadmeRise, 468, kClosingTextHeight}, "014", false, true);
}

}  // namespace setupkit
