// The manifest reference is the checks' own table: docs/reference.md is what `setupkit reference`
// prints, every example in it builds, and every setting the engine reads is in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "common/encoding.h"
#include "engine/wizard/BasePageForm.h"
#include "engine/wizard/FolderPage.h"
#include "engine/wizard/ProgressPages.h"
#include "engine/wizard/SetupForm.h"
#include "engine/wizard/StartMenuPages.h"
#include "engine/wizard/WelcomePages.h"
#include "package/setting_names.h"
#include "package_fixture.h"
#include "run_command.h"
#include "tools/manifest.h"
#include "tools/manifest_schema.h"

namespace setupkit {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Reference, TheDocumentIsWhatTheToolPrints) {
  int status = -1;
  const std::string printed =
      test::CommandOutput(std::string("'") + SETUPKIT_BINARY + "' reference", status);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(printed == ReadText(fs::path(SETUPKIT_SOURCE_DIR) / "docs" / "reference.md"))
      << "docs/reference.md is out of date: run setupkit reference > docs/reference.md";
}

// Every setting the engine reads, by the names the engine uses, is a documented setting.
TEST(Reference, EverySettingTheEngineReadsIsListed) {
  const std::pair<const char*, const char*> read[] = {
      {"", names::kKeyProductName},
      {"", names::kKeyProductVersion},
      {"", names::kKeyAuthorName},
      {"", names::kKeyAuthorWebsite},
      {"", names::kKeyShowLoadProgress},
      {"", names::kKeyBackgroundPicture},
      {"", names::kKeyBackgroundMusic},
      {"", names::kKeyMessageBefore},
      {"", names::kKeyRebootAfterFinish},
      {"", names::kKeyMessageAfter},
      {"", names::kKeyLinkAfter},
      {kPageWelcome, kKeyCompanyName},
      {kPageWelcome, kKeyWebLink},
      {kPageLicence, kKeyLicenceFile},
      {kPageReadme, kKeyReadmeFile},
      {kPageStartFolder, names::kKeyDefaultFolderName},
      {kPageStartFolder, kKeyAllowRename},
      {kPageStartFolder, kKeyShowOption},
      {kPageInstallFolder, names::kKeyDefaultInstallPath},
      {kPageInstallFolder, kKeyAllowPathChange},
      {kPageInstallFolder, names::kKeyAutoLocate},
      {kPageInstallFolder, names::kKeyNoChinesePath},
      {kPageTasks, names::kKeyDesktopShortcut},
      {kPageTasks, names::kKeyQuickLaunchShortcut},
      {kPageProgress, kKeyHintPicture},
      {kPageFinish, names::kKeyRunApp},
      {kPageFinish, names::kKeyStartPage},
      {kPageFinish, names::kKeyReadme},
      {names::kSectionCompile, names::kKeyUninstaller},
      {names::kSectionCompile, names::kKeyUninstallerName},
      {names::kSectionCompile, names::kKeyUninstallerPlace},
      {names::kSectionCompile, names::kKeyUninstallerShortcutPlace},
      {names::kSectionCompile, names::kKeyLanguagePacks},
  };
  for (const auto& [section, key] : read)
    EXPECT_TRUE(schema::FindSetting(section, key)) << GbkToUtf8(section) << " " << GbkToUtf8(key);
  for (const char* page :
       {kPageWelcome, kPageLicence, kPageReadme, kPageStartFolder, kPageComponents,
        kPageInstallFolder, kPageTasks, kPageReady, kPageProgress, kPageFinish}) {
    EXPECT_TRUE(schema::FindPage(page)) << GbkToUtf8(page);
    EXPECT_TRUE(schema::FindSetting(page, kKeyPagePicture)) << GbkToUtf8(page);
  }
  EXPECT_EQ(schema::Pages().size(), 10u);
}

std::string Line(std::string_view key, std::string_view gbkExample) {
  return std::string(key) + " = " + GbkToUtf8(std::string(gbkExample)) + "\n";
}

// The examples of every key, put together a section or a record at a time, build.
TEST(Reference, EveryExampleBuilds) {
  TempDir dir;
  for (const char* file :
       {"art/side.bmp", "art/top.bmp", "art/back.jpg", "art/hint.png", "music/tune.wav",
        "docs/licence.txt", "docs/readme.rtf", "app/demo.exe", "app/readme.txt", "app/demo.ico",
        "redist/vcrt/setup.exe", "runtime/Ins_exe.exe", "runtime/ins_lib.dll", "runtime/kqZip.dll",
        "runtime/7z.dll", "runtime/Media.dll", "runtime/unInstall.exe"}) {
    fs::create_directories((dir.path() / file).parent_path());
    std::ofstream(dir.path() / file, std::ios::binary) << "x";
  }
  const std::string product = "[[file]]\nsource = \"app\"\nfolder = '" +
                              GbkToUtf8(std::string(schema::FolderAliases()[0].Alias)) + "'\n";
  std::map<std::string, std::string> manifests;  // name: text
  for (const schema::Field& f : schema::Root().Fields)
    if (f.Type != schema::FieldType::Table && f.Type != schema::FieldType::PageTables &&
        f.Type != schema::FieldType::Records)
      manifests["top level"] += Line(f.Name, f.Example);
  manifests["top level"] += product;
  for (const schema::Setting& s : schema::Settings()) {
    const std::string section = s.Section.empty() ? "[settings]"
                                : s.Section == schema::kCompileSection
                                    ? "[compile]"
                                    : "[page.\"" + GbkToUtf8(std::string(s.Section)) + "\"]";
    std::string& text = manifests[section];
    if (text.empty()) text = product + section + "\n";
    text += Line("\"" + GbkToUtf8(std::string(s.Key)) + "\"", s.Example);
  }
  for (const schema::Record& record : schema::Records()) {
    std::string text = product + "[[" + std::string(record.Name) + "]]\n";
    for (const schema::Field& f : record.Fields) text += Line(f.Name, f.Example);
    manifests["[[" + std::string(record.Name) + "]]"] = text;
  }
  for (const auto& [name, text] : manifests) {
    std::ofstream(dir.path() / "m.toml", std::ios::binary) << text;
    try {
      (void)LoadManifest(dir.path() / "m.toml");
    } catch (const std::exception& e) {
      ADD_FAILURE() << name << ": " << e.what() << "\n" << text;
    }
  }
}

}  // namespace
}  // namespace setupkit
