// A setup with two languages, loading progress and a background picture, run as the user sees
// it: the loading window, the language dialog in front of it, the background over the work area.
#include "e2e_support.h"

#include "tests/win/support/automation.h"
#include "tests/win/support/solid_bitmap.h"

namespace setupkit::e2e {
namespace {

constexpr char kYes[] = "\xCA\xC7";  // 是

using PresentationTest = SetupTest;

TEST_F(PresentationTest, LoadingWindowLanguageDialogAndBackgroundAppearInTurn) {
  PackageContents contents = Product();
  TCompileInfo& info = contents.Setup;
  info.FileList.push_back({7, "Z:\\b\\back.bmp", "", "", 0, 45000.5, kWizardResource, 0});
  info.FileList.push_back({8, "Z:\\b\\lang.ini", "", "", 0, 45000.5, kLanguageFile, 0});
  contents.Payload[7] = FromBytes(test::SolidBitmap(64, 48, 20, 120, 200));
  contents.Payload[8] =
      FromBytes(Bytes(std::begin(kTwoLanguagePack), std::end(kTwoLanguagePack) - 1));
  AddSetting(info, "", names::kKeyBackgroundPicture, "Z:\\b\\back.bmp");
  AddSetting(info, "", names::kKeyShowLoadProgress, kYes);
  AddSetting(info, names::kSectionCompile, names::kKeyLanguagePacks, "English,Deutsch");
  const std::string setup = WriteSetup(std::move(contents), WriteOptions{}, disc);

  bool loadingBehindDialog = false, picked = false, backgroundSeen = false;
  std::wstring captionFirst, captionPicked;
  RECT background{}, workArea{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
  auto watch = [&] {
    if (HWND dialog = OtherProcessWindow(L"TfrmLanguage"); dialog && !picked) {
      picked = true;
      loadingBehindDialog = OtherProcessWindow(L"TfrmLoading") != nullptr;
      captionFirst = test::WindowText(dialog);
      HWND combo = automation::FindControl(dialog, L"cb_Language");
      SendMessageW(combo, CB_SETCURSEL, 1, 0);
      SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
                   LPARAM(combo));
      captionPicked = test::WindowText(dialog);
      automation::Click(automation::FindControl(dialog, L"BitBtn1"));
    }
    if (HWND window = OtherProcessWindow(L"TfrmBackground"); window && !backgroundSeen) {
      backgroundSeen = true;
      GetWindowRect(window, &background);
    }
  };
  const RunResult run = RunProgram(GbkToWide(setup), L"", nullptr, 120, watch);
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_TRUE(run.Boxes.empty());
  ASSERT_TRUE(picked);
  EXPECT_TRUE(loadingBehindDialog);
  EXPECT_EQ(captionFirst, L"Language");
  EXPECT_EQ(captionPicked, L"Sprache");
  ASSERT_TRUE(backgroundSeen);
  EXPECT_TRUE(EqualRect(&background, &workArea));
  ExpectProductInstalled();
  // The chosen language's texts went into the uninstall log.
  TUnsLib log(machine);
  log.LoadFromFile(app + "\\" + UninstallerName() + ".log");
  EXPECT_NE(log.Texts().find("052=Sprache\r\n"), std::string::npos) << log.Texts();
}

}  // namespace
}  // namespace setupkit::e2e
