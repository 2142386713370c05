#include <gtest/gtest.h>

#include "engine/SysCompile.h"
#include "engine/wizard/TextCatalogue.h"
#include "package/setting_names.h"
#include "platform/sandbox/sandbox.h"
#include "tests/unit/support/test_support.h"

namespace setupkit {
namespace {

// Every id a window of the setup or the uninstaller asks for, and only those.
TEST(TextCatalogue, HoldsEveryIdInUseInOrder) {
  std::vector<std::string> expected;
  for (int n = 1; n <= 72; ++n)
    if (!(n >= 8 && n <= 10) && !(n >= 44 && n <= 46)) {
      char id[4];
      std::snprintf(id, sizeof id, "%03d", n);
      expected.push_back(id);
    }
  std::vector<std::string> ids;
  for (const TTextEntry& entry : TextCatalogue()) {
    ids.emplace_back(entry.Id);
    EXPECT_EQ(entry.HasDefault, !entry.Default.empty()) << entry.Id;
  }
  EXPECT_EQ(ids, expected);
  for (const char* raw : {"063", "065", "067"}) EXPECT_FALSE(FindText(raw)->HasDefault) << raw;
  for (const char* unknown : {"1", "0001", "008", "073", ""})
    EXPECT_EQ(FindText(unknown), nullptr) << unknown;
}

TEST(TextCatalogue, WizardTextsComeFromThePackOrTheDefaultWithTheProductName) {
  test::TempDir dir;
  SandboxPlatform machine(dir.path());
  TInstallWizard wizard(machine);
  wizard.CompileInfo.InfoList.push_back({"", kGlobalSetting, names::kKeyProductName, "Demo"});
  // “%s”安装向导 with the product name.
  EXPECT_EQ(LangText(wizard, "059"),
            "\xA1\xB0"
            "Demo\xA1\xB1\xB0\xB2\xD7\xB0\xCF\xF2\xB5\xBC");
  EXPECT_EQ(LangText(wizard, "039"), "\xCF\xC2\xD2\xBB\xB2\xBD(&N)->");  // 下一步(&N)->
  EXPECT_EQ(LangText(wizard, "067"), "");

  wizard.LangTexts.SetLanguage("English", [] {
    return std::optional<std::string>("[Language]\nEnglish=en\n[en]\n059=%s Setup\n");
  });
  EXPECT_EQ(LangText(wizard, "059"), "Demo Setup");
  EXPECT_EQ(LangText(wizard, "039"), "\xCF\xC2\xD2\xBB\xB2\xBD(&N)->");
  EXPECT_EQ(LangText(wizard, "999", "own %s"), "own Demo");
}

}  // namespace
}  // namespace setupkit
