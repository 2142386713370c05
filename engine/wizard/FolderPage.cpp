#include "engine/wizard/FolderPage.h"

#include <chrono>

#include "common/text.h"
#include "engine/wizard/SelectFolderForm.h"
#include "engine/wizard/SetupForm.h"
#include "engine/wizard/TextCatalogue.h"
#include "package/setting_names.h"

namespace setupkit {

namespace {

// 安装程序正在自动搜索默认安装路径，请稍候......
constexpr char kSearching[] =
    "\xB0\xB2\xD7\xB0\xB3\xCC\xD0\xF2\xD5\xFD\xD4\xDA\xD7\xD4\xB6\xAF\xCB\xD1\xCB\xF7\xC4\xAC\xC8"
    "\xCF\xB0\xB2\xD7\xB0\xC2\xB7\xBE\xB6\xA3\xAC\xC7\xEB\xC9\xD4\xBA\xF2......";
constexpr char kNotEnoughSpace[] =
    "\xB4\xC5\xC5\xCC\xBF\xD5\xBC\xE4\xB2\xBB\xD7\xE3\xA3\xA1";  // 磁盘空间不足！

// How often the search shows where it is and lets the window breathe: often enough to look
// alive, rarely enough not to slow a walk over a whole disk.
constexpr auto kSearchReportInterval = std::chrono::milliseconds(30);

// Thrown through the search when the wizard is closing meanwhile.
struct SearchStopped {};

}  // namespace

TfrmSelectInsFolder::TfrmSelectInsFolder(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmSelectInsFolder", section) {
  Label10 = AddTextLabel("Label10", {16, 14, 0, 0}, "022", true);
  Label11 = AddTextLabel("Label11", {29, 33, 460, 32}, "023", false, true);
  Image1 = Add<forms::TImage>("Image1", {31, 67, 32, 32});
  Label1 = AddTextLabel("Label1", {79, 76, 417, 29}, "024", false, true);
  Label2 = AddTextLabel("Label2", {33, 117, 439, 28}, "025", false, true);
  Edit1 = Add<forms::TEdit>("Edit1", {33, 154, 355, 0});
  Edit1->OnChange = [this] { Edit1Change(); };
  Edit1->SetNamedBy(Label1);  // "… to the following folder", for screen readers
  BitBtn1 = Add<forms::TButton>("BitBtn1", {394, 149, 81, 25});
  BitBtn1->SetHint("057");
  BitBtn1->SetCaption(std::string(DefaultText("057")));
  BitBtn1->OnClick = [this] { BitBtn1Click(); };
  Label14 = AddTextLabel("Label14", {33, 200, 0, 0}, "048");
  lNeedsSize = AddTextLabel("lNeedsSize", {33, 220, 0, 0}, "");
  Label20 = AddTextLabel("Label20", {33, 244, 0, 0}, "049");
  lDrvSize = AddTextLabel("lDrvSize", {33, 268, 0, 0}, "");
  Panel1 = Add<forms::TPanel>("Panel1", {24, 124, 433, 105});
  Panel1->SetBevel(forms::TBevelStyle::Raised);
  Panel1->Hide();
  Label3 = AddTextLabel("Label3", {24, 24, 0, 0}, "");
  Label3->SetCaption(kSearching);
  Label3->SetParent(Panel1);
  Label4 = AddTextLabel("Label4", {24, 64, 385, 0}, "");
  Label4->SetParent(Panel1);
  Timer1 = Add<forms::TTimer>("Timer1", {});
  Timer1->SetInterval(100);
  Timer1->SetEnabled(false);
  Timer1->OnTimer = [this] { Timer1Timer(); };
}

void TfrmSelectInsFolder::InitPage() {
  LoadPagePicture();
  FAllowEdit = Setting(kKeyAllowPathChange) == names::kYes;
  BitBtn1->SetCaption(LangText(Context(), BitBtn1->Hint(), BitBtn1->Caption()));
  TranslateLabels();
  // Filled as the page runs, so no text of theirs may hide them now.
  for (forms::TLabel* label : {lNeedsSize, lDrvSize, Label3, Label4}) label->Show();
  Label3->SetCaption(kSearching);
  Edit1->SetText(Context().Options.InstallFolder);
  Edit1->SetReadOnly(!FAllowEdit);
  BitBtn1->SetEnabled(FAllowEdit);
  Panel1->SetVisible(Context().LocateRule().SearchDisks);
}

void TfrmSelectInsFolder::ActivatePage() {
  TfrmBasePage::ActivatePage();
  const TWizardContext& context = Context();
  lNeedsSize->SetCaption(FormatSize(context.ComponentsSize() + context.Options.BaseSize,
                                    context.Machine.DecimalSeparator()));
  const TCOMPILE_INSSEARCH_PARMS& rule = context.LocateRule();
  if (!rule.RegKey.empty() || rule.SearchDisks) Timer1->SetEnabled(true);
}

void TfrmSelectInsFolder::Edit1Change() {
  const std::string& text = Edit1->Text();
  if (text.empty()) return;
  TWizardContext& context = Context();
  lDrvSize->SetCaption(
      FormatSize(context.DriveFreeSpace(text[0]), context.Machine.DecimalSeparator()));
  context.Options.InstallFolder = text;
}

void TfrmSelectInsFolder::BitBtn1Click() {
  TfrmSelectFolder dialog(Frame());
  dialog.SetFolder(Edit1->Text());
  dialog.SetPathMode(kPathModeFullPath);
  if (dialog.ShowModal() != forms::mrOk) return;
  Edit1->SetText(dialog.GetFolder());
  const std::string& text = Edit1->Text();
  if (!text.empty() && !HasEnoughSpace(Context(), text[0]))
    Context().ShowBox(kNotEnoughSpace, MessageButtons::Ok);
}

void TfrmSelectInsFolder::Timer1Timer() {
  Timer1->SetEnabled(false);
  TFrmSetup& frame = Frame();
  // Left before the timer fired (the next visit runs it again), or a search of this page is
  // running further down the stack: the window's messages are let through during one.
  if (frame.CurrentPage() != this || !frame.BeginPageTask()) return;
  try {
    LocateFolder();
  } catch (...) {
    frame.EndPageTask(false);
    throw;
  }
  frame.EndPageTask(true);
}

void TfrmSelectInsFolder::LocateFolder() {
  TWizardContext& context = Context();
  TFrmSetup& frame = Frame();
  const TCOMPILE_INSSEARCH_PARMS rule = context.LocateRule();
  // The panel covers the box and the browse button while the disks are searched; they take no
  // keys either, so nothing the user types is overwritten by the result.
  if (rule.SearchDisks) {
    Panel1->Show();
    Edit1->SetEnabled(false);
    BitBtn1->SetEnabled(false);
  }
  struct Restore {
    TfrmSelectInsFolder& page;
    ~Restore() {
      page.Panel1->Hide();
      page.Edit1->SetEnabled(true);
      page.BitBtn1->SetEnabled(page.FAllowEdit);
    }
  } restore{*this};

  std::string located = context.LocateInstalledPath();
  if (rule.SearchDisks) {
    auto lastReport = std::chrono::steady_clock::now() - kSearchReportInterval;
    std::string found;
    try {
      found = context.SearchDisks([&](const std::string& path) {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastReport < kSearchReportInterval) return;
        lastReport = now;
        Label4->SetCaption(path);
        frame.ProcessMessages();
        if (frame.PageTaskStopping()) throw SearchStopped{};
      });
    } catch (const SearchStopped&) {
      // The user moved on or is closing the wizard: the result would come too late for the page.
      return;
    }
    // Nothing found: the box shows the folder the setup keeps rather than going blank.
    Edit1->SetText(found.empty() ? context.Options.InstallFolder : found);
    if (located.empty()) located = found;
  }
  if (!located.empty()) return;
  if (rule.ShowMessageIfMissing) context.ShowBox(rule.Message, MessageButtons::Ok);
  if (rule.ExitIfMissing) {
    context.ShowBox(rule.Message, MessageButtons::Ok);
    // The setup ends here, nothing installed, and nobody is asked whether to cancel.
    context.Terminated = true;
    frame.SetModalResult(forms::mrCancel);
  }
}

}  // namespace setupkit
