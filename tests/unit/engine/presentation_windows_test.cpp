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

// What the user does in the dialog, one step at a time: the n-th entry picked, or a button.
enum Step { Ok = -1, Cancel = -2, CloseBox = -3 };

TEST_F(PresentationWindowsTest, LanguageDialogKeepsOnlyWhatOkConfirms) {
  const std::string chinese(kDefaultLanguageName);
  struct Case {
    const char* name;
    std::string languages;
    std::vector<int> steps;
    std::string language;  // current after the dialog
    std::string caption;   // 052 after the dialog
  } cases[] = {
      {"ok keeps the first, selected at the start", "English,Deutsch", {Ok}, "English", "Language"},
      {"ok keeps the one picked last", "English,Deutsch", {1, Ok}, "Deutsch", "Sprache"},
      {"cancel after trying several restores the old language and its built-in texts",
       "English,Deutsch",
       {1, 0, 1, Cancel},
       chinese,
       std::string(DefaultText("052"))},
      {"the close box restores as cancel does",
       "English,Deutsch",
       {1, CloseBox},
       chinese,
       std::string(DefaultText("052"))},
      // The built-in language has no section in the pack: choosing it again brings its own
      // texts back, not those of the language tried before.
      {"back to the built-in language after trying another",
       chinese + ",English",
       {1, 0, Ok},
       chinese,
       std::string(DefaultText("052"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> captions;
    renderer.OnShow = [&](forms::TForm& form) {
      auto& dialog = static_cast<TfrmLanguage&>(form);
      EXPECT_EQ(dialog.OldLanguage(), kDefaultLanguageName);
      ASSERT_EQ(dialog.cb_Language->Items(), SplitList(c.languages));
      captions.push_back(dialog.Caption() + "|" + dialog.BitBtn1->Caption());
      for (int step : c.steps) {
        if (step >= 0) {
          dialog.cb_Language->ItemIndexFromWindow(step);
          captions.push_back(dialog.Caption() + "|" + dialog.BitBtn1->Caption());
        } else if (step == Ok) {
          dialog.BitBtn1->Click();
        } else if (step == Cancel) {
          dialog.BitBtn2->Click();
        } else {
          dialog.Close();
        }
      }
    };
    TPresentationWindows windows(renderer);
    TInstallWizard& w = LoadThrough(windows, Product(c.languages));
    EXPECT_EQ(w.LangTexts.Language(), c.language);
    EXPECT_EQ(LangText(w, "052"), c.caption);
    // The dialog's own texts followed every pick, each language's own or the built-in ones.
    const std::string builtIn =
        std::string(DefaultText("052")) + "|" + std::string(DefaultText("058"));
    ASSERT_FALSE(captions.empty());
    for (size_t i = 0; i < captions.size(); ++i) {
      const std::string picked = SplitList(c.languages)[size_t(i == 0 ? 0 : c.steps[i - 1])];
      const std::string expected = picked == "English"   ? "Language|&OK"
                                   : picked == "Deutsch" ? "Sprache|&Ja"
                                                         : builtIn;
      EXPECT_EQ(captions[i], expected) << i;
    }
  }
  EXPECT_EQ(renderer.ShowCount, 5);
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
