// One small package installed on the real machine: files, registry values, a shell link and the
// Uninstall entry read back through the system.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/guid.h"
#include "common/text.h"
#include "engine/SysCompile.h"
#include "package/byte_source.h"
#include "package/package_reader.h"
#include "package/package_writer.h"
#include "package/setting_names.h"
#include "platform/win32/win32_platform.h"
#include "tests/unit/support/gbk_words.h"
#include "uninstall/UnsLib.h"

namespace setupkit {
namespace {

using test::kInstallAlias;
using test::kStartMenu;
const std::string& kProduct = test::kDemoProduct;

PayloadOpener FromText(const std::string& text) {
  auto bytes = std::make_shared<Bytes>(text.begin(), text.end());
  return [bytes] { return std::make_unique<MemorySource>(*bytes); };
}

void AddSetting(TCompileInfo& info, const std::string& section, const std::string& key,
                const std::string& value) {
  info.InfoList.push_back({section, section.empty() ? kGlobalSetting : kBuildSetting, key, value});
}

TEST(InstallRunWin, InstallsAPackageOnTheMachine) {
  Win32Platform machine;
  const std::string id = GuidText(machine.NewGuid());
  const std::string root = machine.TempFolder() + "setupkit-" + id;
  const std::string app = root + "\\App";
  const std::string vendorKey = "Software\\setupkit-test-" + id;

  PackageContents contents;
  TCompileInfo& info = contents.Setup;
  info.Header.UninstallKeyName = id;
  AddSetting(info, "", names::kKeyProductName, kProduct);
  AddSetting(info, "", names::kKeyProductVersion, "1.0");
  AddSetting(info, names::kSectionCompile, names::kKeyUninstaller, names::kEnabled);
  AddSetting(info, names::kSectionCompile, names::kKeyUninstallerName, "unins-" + id);
  AddSetting(info, names::kSectionCompile, names::kKeyUninstallerPlace, kInstallAlias);
  AddSetting(info, names::kSectionCompile, names::kKeyUninstallerShortcutPlace,
             kStartMenu + "\\setupkit-" + id);
  info.FileList = {
      {1, "Z:\\b\\app.exe", kInstallAlias, "", 0, 45000.5, kProductFile, kFlagOverwrite},
      {2, "Z:\\b\\" + kProduct + ".txt", kInstallAlias + "\\" + kProduct, "", 0, 45000.5,
       kProductFile, kFlagOverwrite | kFlagReadOnly},
  };
  info.RegList = {{"\\HKEY_CURRENT_USER\\" + vendorKey, "Path", test::kInstallFolderAlias, "", 0},
                  {"\\HKEY_CURRENT_USER\\" + vendorKey, "Count", "1A", "", 1}};
  info.ShortcutList = {{kStartMenu + "\\setupkit-" + id, "App", "Z:\\b\\app.exe", 0, "-x", "", ""}};
  contents.Payload = {{1, FromText("MZ app")}, {2, FromText("data")}};
  contents.Uninstaller = {'M', 'Z', 'u'};
  WriteOptions options;
  options.LauncherImage = {'M', 'Z'};
  const std::filesystem::path packagePath =
      std::filesystem::temp_directory_path() / ("setupkit-" + id + ".exe");
  WritePackage(contents, options, packagePath);

  {
    auto stream = std::make_shared<FileSource>(packagePath);
    TInstallWizard wizard(machine);
    wizard.UsePackage(ReadPackage(*stream), stream);
    wizard.Options.InstallFolder = app;
    wizard.Install();
    EXPECT_TRUE(wizard.InstallDone);
  }
  std::filesystem::remove(packagePath);

  Bytes exe = machine.ReadFileBytes(app + "\\app.exe");
  EXPECT_EQ(std::string(exe.begin(), exe.end()), "MZ app");
  EXPECT_TRUE(*machine.Attributes(app + "\\" + kProduct + "\\" + kProduct + ".txt") &
              file_attr::kReadOnly);

  auto vendor = machine.OpenKey(RootKey::CurrentUser, vendorKey, false);
  ASSERT_TRUE(vendor);
  EXPECT_EQ(vendor->GetString("Path"), app);
  EXPECT_EQ(vendor->GetValue("Count"), RegValue::Dword(26));

  const std::string folder = machine.SpecialFolder(folder_id::kPrograms) + "\\setupkit-" + id;
  auto link = machine.ReadShellLink(folder + "\\App.lnk");
  ASSERT_TRUE(link);
  EXPECT_TRUE(SameText(link->target, app + "\\app.exe")) << link->target;
  EXPECT_TRUE(SameText(link->workingFolder, app)) << link->workingFolder;
  EXPECT_EQ(link->arguments, "-x");

  const std::string uninstaller = app + "\\unins-" + id + ".exe";
  auto entry = machine.OpenKey(RootKey::LocalMachine, std::string(kUninstallKeyBase) + id, false);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->GetString("UninstallString"), "\"" + uninstaller + "\"");
  EXPECT_EQ(entry->GetString("DisplayName"), kProduct + "1.0");
  EXPECT_EQ(entry->GetString("Install Dir"), app);

  // The log lists everything made, outermost folder first: undoing it in reverse leaves nothing.
  TUnsLib log(machine);
  log.LoadFromFile(app + "\\unins-" + id + ".log");
  ASSERT_FALSE(log.Files().empty());
  EXPECT_EQ(log.Files().front(), (TUnsFileEntry{root, 1, 0}));
  EXPECT_TRUE(machine.RemoveFile(uninstaller));
  EXPECT_TRUE(machine.RemoveFile(app + "\\unins-" + id + ".log"));
  for (auto e = log.Files().rbegin(); e != log.Files().rend(); ++e) {
    EXPECT_TRUE(machine.SetAttributes(e->Path, file_attr::kNormal));
    if (e->Kind == 1)
      EXPECT_TRUE(machine.RemoveFolder(e->Path)) << e->Path;
    else
      EXPECT_TRUE(machine.RemoveFile(e->Path)) << e->Path;
  }
  EXPECT_TRUE(machine.DeleteKeyTree(RootKey::LocalMachine, std::string(kUninstallKeyBase) + id));
  EXPECT_TRUE(machine.DeleteKeyTree(RootKey::CurrentUser, vendorKey));
  EXPECT_FALSE(machine.Exists(root));
  EXPECT_FALSE(machine.OpenKey(RootKey::LocalMachine, std::string(kUninstallKeyBase) + id, false));
}

}  // namespace
}  // namespace setupkit
