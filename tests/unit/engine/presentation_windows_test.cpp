// The windows around the wizard frame on the null renderer: the language dialog driven as a
// user would, the loading window's progress and closing, the background's picture.
#include <gtest/gtest.h>

#include "common/text.h"
#include "engine/wizard/LanguageForm.h"
#include "engine/wizard/PresentationWindows.h"
#include "engine/wizard/TextCatalogue.h"
#include "install_fixture.h"

namespace setupkit::test {
namespace {

constexpr char kYes[] = "\xCA\xC7";  // 是

// 中文简体, the language every run starts in, has no section here: the built-in texts are its.
constexpr char kPack[] =
    "[Language]\r\nEnglish=EN\r\nDeutsch=DE\r\n"
    "[EN]\r\n052=Language\r\n053=Choose the language\r\n058=&OK\r\n040=&Cancel\r\n067=Remove\r\n"
    "[DE]\r\n052=Sprache\r\n058=&Ja\r\n040=&Abbrechen\r\n";

class PresentationWindowsTest : public InstallFixture {
 protected:
  PresentationWindowsTest() {
    machine.SetEnvironmentVariable("TMP", "C:\\Temp");
    EXPECT_TRUE(machine.CreateFolderTree("C:\\Temp"));
    EXPECT_TRUE(machine.CreateFolderTree("C:\\Setup"));
    EngineTemporaryFiles().DeleteAll(machine);
  }
  ~PresentationWindowsTest() override { EngineTemporaryFiles().DeleteAll(machine); }

  static PackageRecipe Product(const std::string& languages) {
    PackageRecipe recipe;
    recipe.Set(names::kSectionInstallFolder, names::kKeyDefaultInstallPath, "C:\\App");
    recipe.File(1, "app.exe", kInstallAlias, "program");
    recipe.WizardFile(8, "lang.ini", kLanguageFile, kPack);
    recipe.Set(names::kSectionCompile, names::kKeyLanguagePacks, languages);
    return recipe;
  }

  // The recipe as a setup program, loaded through the windows as the run sequence loads it.
  TInstallWizard& LoadThrough(TPresentationWindows& windows, const PackageRecipe& recipe) {
    PackageContents contents = recipe.Contents();
    contents.ZipLib = Text("MZ-zip");
    contents.SevenZipLib = Text("MZ-7z");
    contents.MusicLib = Text("MZ-music");
    WriteOptions options = recipe.Options();
    options.LauncherImage = Text("MZ-launcher");
    options.LauncherName = "setup.exe";
    WritePackage(contents, options, machine.HostPath("C:\\Setup\\setup.exe"));
    wizard = std::make_unique<TInstallWizard>(machine);
    machine.SetProgramPath("C:\\Setup\\setup.exe");
    wizard->ExePath = "C:\\Setup\\setup.exe";
    wizard->ExeFolder = "C:\\Setup\\";
    windows.CreateLoadingWindow(*wizard);
    wizard->LoadPackage([&] { windows.SelectLanguage(*wizard); },
                        [&] { windows.ShowLoadingWindow(); },
                        [&] { windows.CloseLoadingWindow(*wizard); });
    return *wizard;
  }

  forms::NullRenderer renderer;
};

// What the user does in the dialog, one step at a time.
enum class Step { PickEnglish, PickDeutsch, Ok, Cancel, CloseBox };

TEST_F(PresentationWindowsTest, LanguageDialogKeepsOnlyWhatOkConfirms) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string language;  // current after the dialog
    std::string caption;   // 052 after the dialog
  } cases[] = {
      {"ok keeps the first, selected at the start", {Step::Ok}, "English", "Language"},
      {"ok keeps the one picked last", {Step::PickDeutsch, Step::Ok}, "Deutsch", "Sprache"},
      {"cancel after trying several restores the old language and its built-in texts",
       {Step::PickDeutsch, Step::PickEnglish, Step::PickDeutsch, Step::Cancel},
       std::string(kDefaultLanguageName),
       std::string(DefaultText("052"))},
      {"the close box restores as cancel does",
       {Step::PickDeutsch, Step::CloseBox},
       std::string(kDefaultLanguageName),
       std::string(DefaultText("052"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> captions;
    renderer.OnShow = [&](forms::TForm& form) {
      auto& dialog = static_cast<TfrmLanguage&>(form);
      EXPECT_EQ(dialog.OldLanguage(), kDefaultLanguageName);
      ASSERT_EQ(dialog.cb_Language->Items(), (std::vector<std::string>{"English", "Deutsch"}));
      captions.push_back(dialog.Caption() + "|" + dialog.BitBtn1->Caption());
      for (Step step : c.steps) {
        switch (step) {
          case Step::PickEnglish:
          case Step::PickDeutsch:
            dialog.cb_Language->ItemIndexFromWindow(step == Step::PickEnglish ? 0 : 1);
            captions.push_back(dialog.Caption() + "|" + dialog.BitBtn1->Caption());
            break;
          case Step::Ok:
            dialog.BitBtn1->Click();
            break;
          case Step::Cancel:
            dialog.BitBtn2->Click();
            break;
          case Step::CloseBox:
            dialog.Close();
            break;
        }
      }
    };
    TPresentationWindows windows(renderer);
    TInstallWizard& w = LoadThrough(windows, Product("English,Deutsch"));
    EXPECT_EQ(w.LangTexts.Language(), c.language);
    EXPECT_EQ(LangText(w, "052"), c.caption);
    // The dialog's own texts followed every pick; Deutsch has no 053 and keeps the English one.
    ASSERT_FALSE(captions.empty());
    EXPECT_EQ(captions[0], "Language|&OK");
    for (size_t i = 1; i < captions.size(); ++i)
      EXPECT_TRUE(captions[i] == "Language|&OK" || captions[i] == "Sprache|&Ja") << captions[i];
  }
  EXPECT_EQ(renderer.ShowCount, 4);
}

TEST_F(PresentationWindowsTest, OneLanguageNameShowsNoDialogAndBecomesCurrent) {
  TPresentationWindows windows(renderer);
  TInstallWizard& w = LoadThrough(windows, Product("Deutsch"));
  EXPECT_EQ(renderer.ShowCount, 0);
  EXPECT_EQ(w.LangTexts.Language(), "Deutsch");
  EXPECT_EQ(LangText(w, "052"), "Sprache");
}

TEST_F(PresentationWindowsTest, TheChosenLanguagesTextsGoIntoTheUninstallLog) {
  PackageRecipe recipe = Product("Deutsch,English");
  recipe.EnableUninstaller();
  renderer.OnShow = [](forms::TForm& form) {
    auto& dialog = static_cast<TfrmLanguage&>(form);
    dialog.cb_Language->ItemIndexFromWindow(1);
    dialog.BitBtn1->Click();
  };
  TPresentationWindows windows(renderer);
  TInstallWizard& w = LoadThrough(windows, recipe);
  w.Install();
  TUnsLib log(machine);
  log.LoadFromFile(
      "C:\\App\\\xD0\xB6\xD4\xD8"
      "Demo.log");  // 卸载Demo: the files keep their name
  EXPECT_NE(log.Texts().find("052=Language\r\n"), std::string::npos) << log.Texts();
  EXPECT_NE(log.Texts().find("067=Remove\r\n"), std::string::npos);
}

TEST_F(PresentationWindowsTest, LoadingWindowShowsOnlyWhenAskedAndLetsGoOfTheProgress) {
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked);
    PackageRecipe recipe = Product("English");
    if (asked) recipe.Set("", names::kKeyShowLoadProgress, kYes);
    forms::NullRenderer null;
    TPresentationWindows windows(null);
    TInstallWizard& w = LoadThrough(windows, recipe);
    EXPECT_EQ(null.ShownCount, asked ? 1 : 0);
    ASSERT_NE(windows.LoadingWindow(), nullptr);
    EXPECT_FALSE(windows.LoadingWindow()->Visible());  // closed once loaded
    EXPECT_FALSE(w.OnLoadProgress);
    EXPECT_EQ(windows.LoadingWindow()->Caption(), DefaultText("055"));
    EXPECT_EQ(windows.LoadingWindow()->Label1->Caption(), DefaultText("054"));
    if (asked) {
      // The bar followed the writing of the wizard's files.
      const forms::TProgressBar& bar = *windows.LoadingWindow()->ProgressBar1;
      EXPECT_GT(bar.Max(), 0);
      EXPECT_GT(bar.Position(), 1);
    }
  }
}

TEST_F(PresentationWindowsTest, LoadingBarShowsTotalsBeyondSixteenAndThirtyOneBits) {
  struct Case {
    int64_t done, total;
  } cases[] = {{40'000, 100'000},
               {3'000'000'000, 5'000'000'000},
               {(int64_t(1) << 40) / 4, int64_t(1) << 40}};
  TInstallWizard w(machine);
  TfrmLoading loading(renderer, w);
  for (const Case& c : cases) {
    TProgress progress;
    progress.Done = c.done;
    progress.Total = c.total;
    w.OnLoadProgress(progress);
    const forms::TProgressBar& bar = *loading.ProgressBar1;
    EXPECT_GT(bar.Max(), 65535) << c.total;
    EXPECT_NEAR(double(bar.Position()) / bar.Max(), double(c.done) / double(c.total), 1e-6)
        << c.total;
  }
  EXPECT_GT(renderer.ProcessMessagesCount, 0);  // the window repaints during the loading
  loading.CloseLoading();
  EXPECT_FALSE(w.OnLoadProgress);
}

TEST_F(PresentationWindowsTest, BackgroundPictureFillsTheClientAreaOrThereIsNone) {
  Put("C:\\Temp\\back.bmp", "BM picture");
  struct Case {
    const char* path;
    bool picture;
  } cases[] = {{"C:\\Temp\\back.bmp", true}, {"C:\\Temp\\missing.bmp", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TInstallWizard w(machine);
    w.CompileInfo.InfoList.push_back({.Key = names::kKeyBackgroundPicture, .Value = c.path});
    TfrmBackground background(renderer, w);
    EXPECT_EQ(background.Caption(), kBackgroundCaption);
    EXPECT_EQ(background.Position, forms::TFormPosition::WorkArea);
    EXPECT_EQ(!background.Image1->Picture().Empty(), c.picture);
    EXPECT_TRUE(background.Image1->Stretch());
    background.ClientSizeFromWindow(1280, 984);  // what the work area gave the window
    EXPECT_EQ(background.Image1->Bounds(), (forms::TBounds{0, 0, 1280, 984}));
  }
}

}  // namespace
}  // namespace setupkit::test
