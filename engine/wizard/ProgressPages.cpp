#include "engine/wizard/ProgressPages.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include "engine/wizard/SetupForm.h"
#include "engine/wizard/TextCatalogue.h"

namespace setupkit {

namespace {

// The summary's own sentences where the language pack gives none.
constexpr char kOpenQuote[] = "\xA1\xB0";  // “
// ”安装到“
constexpr char kInstallTo[] = "\xA1\xB1\xB0\xB2\xD7\xB0\xB5\xBD\xA1\xB0";
// ”文件夹中。
constexpr char kInFolderStop[] = "\xA1\xB1\xCE\xC4\xBC\xFE\xBC\xD0\xD6\xD0\xA1\xA3";
// 创建快捷方式到开始菜单的“
constexpr char kStartMenuShortcuts[] =
    "\xB4\xB4\xBD\xA8\xBF\xEC\xBD\xDD\xB7\xBD\xCA\xBD\xB5\xBD\xBF\xAA\xCA\xBC\xB2\xCB\xB5\xA5\xB5"
    "\xC4\xA1\xB0";
// ”文件夹中
constexpr char kInFolder[] = "\xA1\xB1\xCE\xC4\xBC\xFE\xBC\xD0\xD6\xD0";

int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TfrmReady::TfrmReady(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmReady", section) {
  Label10 = AddTextLabel("Label10", {16, 8, 0, 0}, "030", true);
  Label11 = AddTextLabel("Label11", {16, 29, 433, 27}, "031", false, true);
  Label27 = AddTextLabel("Label27", {24, 69, 459, 49}, "032", false, true);
  Memo1 = Add<forms::TMemo>("Memo1", {25, 121, 459, 143});
  Memo1->SetNamedBy(Label10);
  // Read-only, the edit control paints it in the button-face colour.
  Memo1->SetReadOnly(true);
}

void TfrmReady::InitPage() {
  LoadPagePicture();
  TranslateLabels();
}

void TfrmReady::ActivatePage() {
  TfrmBasePage::ActivatePage();
  const TWizardContext& context = Context();
  const TINSTALL_PROCESS_PARMS& options = context.Options;
  const std::string product = context.Settings.ProductName();
  std::string text;
  auto add = [&text](const std::string& line) { text += line + "\r\n"; };
  add("");
  // The pack's sentences are data: their "%s" are filled in order and nothing else is read.
  std::string folderLine = context.Texts.LangRawText("063");
  if (!folderLine.empty()) {
    const std::string_view args[] = {product, options.InstallFolder};
    folderLine = FillPlaceholders(folderLine, args);
  } else {
    folderLine = std::string("  ") + kOpenQuote + product + kInstallTo + options.InstallFolder +
                 kInFolderStop;
  }
  add(folderLine);
  if (options.DesktopShortcut) {
    add("");
    add(LangText(context, "064"));
  }
  if (options.StartMenuShortcuts) {
    add("");
    std::string line = context.Texts.LangRawText("065");
    if (!line.empty()) {
      const std::string_view args[] = {options.StartMenuFolder};
      line = FillPlaceholders(line, args);
    } else {
      line = std::string("  ") + kStartMenuShortcuts + options.StartMenuFolder + kInFolder;
    }
    add(line);
  }
  if (options.QuickLaunchShortcut) {
    add("");
    add(LangText(context, "066"));
  }
  // One change for the whole summary: the window is told once.
  Memo1->SetText(std::move(text));
}

int ProgressPercent(int64_t done, int64_t total) {
  if (total <= 0 || done <= 0) return 0;
  if (done >= total) return 100;
  // One rounding in the quotient, so an exact half stays a half and goes to the even neighbour.
  const double percent = std::nearbyint(double(done) * 100.0 / double(total));
  return int(std::min(percent, 100.0));
}

TfrmStartIns::TfrmStartIns(TFrmSetup& frame, const std::string& section)
    : TfrmBasePage(frame, "TfrmStartIns", section), Clock(SteadyMilliseconds) {
  Label28 = AddTextLabel("Label28", {16, 8, 0, 0}, "033", true);
  Label29 = AddTextLabel("Label29", {16, 28, 0, 0}, "034");
  // No design caption: hidden until the first report.
  Label30 = AddTextLabel("Label30", {16, 74, 459, 14}, "");
  Label31 = AddTextLabel("Label31", {480, 75, 0, 0}, "");
  Label31->SetCaption("0%");
  ProgressBar1 = Add<forms::TProgressBar>("ProgressBar1", {16, 103, 481, 19});
  ProgressBar1->SetMax(100);
  ProgressBar1->SetNamedBy(Label28);
  img_hint = Add<forms::TImage>("img_hint", {16, 136, 481, 139});
  img_hint->SetStretch(true);
  img_hint->Hide();
}

void TfrmStartIns::InitPage() {
  LoadPagePicture();
  const std::string hint = Setting(kKeyHintPicture);
  Platform& platform = Context().Machine;
  if (!hint.empty() && platform.FileExists(hint)) {
    try {
      img_hint->SetPicture(forms::TPicture(platform.ReadFileBytes(hint)));
      img_hint->Show();
    } catch (const std::exception&) {
      // Unreadable, it is left out as a missing one is: the area stays empty.
    }
  }
  TranslateLabels();
}

void TfrmStartIns::ActivatePage() {
  TfrmBasePage::ActivatePage();
  // The page is painted before the run takes the thread.
  Frame().ProcessMessages();
  FLastPump = Clock();
  Frame().RunInstall([this](const std::string& item, int64_t done, int64_t total) {
    InstallProgress(item, done, total);
  });
}

void TfrmStartIns::InstallProgress(const std::string& text, int64_t done, int64_t total) {
  // Reports come for every file and block. Changing a window's text costs more than writing a
  // small file, so the controls follow the first and the last report and one per pump interval
  // between; the window stays painted, movable and answering all the same.
  const int64_t now = Clock();
  const bool due = now - FLastPump >= kPumpIntervalMs;
  if (!due && Label30->Visible() && done < total) return;
  const int percent = ProgressPercent(done, total);
  ProgressBar1->SetPosition(percent);
  const std::string caption = std::to_string(percent) + "%";
  if (Label31->Caption() != caption) Label31->SetCaption(caption);
  if (Label30->Caption() != text) Label30->SetCaption(text);
  Label30->Show();
  if (!due) return;
  FLastPump = now;
  Frame().ProcessMessages();
}

}  // namespace setupkit
