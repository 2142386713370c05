#include "engine/SysCompile.h"

#include <chrono>

#include "common/text.h"
#include "package/block_codec.h"
#include "package/byte_source.h"

namespace setupkit {

TCustomInstallWizard::TCustomInstallWizard(Platform& platform) : FPlatform(platform) {}

TCustomInstallWizard::~TCustomInstallWizard() = default;

void TCustomInstallWizard::UsePackage(const Package& package, std::shared_ptr<ByteSource> stream) {
  Trailer = package.Trailer;
  FileTable = package.Files;
  CompileInfo = package.Info;
  std::span<const uint8_t> uninstaller = package.Block.Uninstaller(package.Trailer);
  UninstallerData.assign(uninstaller.begin(), uninstaller.end());
  PackageStream = std::move(stream);
  SplitPackage = false;
}

void TCustomInstallWizard::UseSplitPackage(const Package& package,
                                           std::shared_ptr<const PackageFiles> files,
                                           std::string dataFolder) {
  UsePackage(package, nullptr);
  SplitPackage = true;
  PackageFileAccess = std::move(files);
  DataFolder = std::move(dataFolder);
}

TInstallWizard::TInstallWizard(Platform& platform)
    : TCustomInstallWizard(platform),
      UnsLog(platform),
      OsVersionInfo(platform.GetOsVersion()),
      FRandom(uint32_t(std::chrono::steady_clock::now().time_since_epoch().count())) {
  LangTexts.SetLanguage(kDefaultLanguageName, [] { return std::optional<std::string>(); });
}

TInstallWizard::~TInstallWizard() {
  // The note of a relaunched copy has served its run.
  if (ExePath.empty()) return;
  try {
    DeleteDataFolderNote();
  } catch (...) {
  }
}

TPathAliases TInstallWizard::Aliases() {
  TPathAliases aliases;
  aliases.InstallFolder = Options.InstallFolder;
  aliases.GetEnv = [this](std::string_view name) {
    return FPlatform.EnvironmentVariable(std::string(name));
  };
  return aliases;
}

MessageAnswer TInstallWizard::ShowBox(const std::string& text, MessageButtons buttons) {
  return FPlatform.ShowMessage(text, CompileInfo.ProductName(), buttons, MessageIcon::Information);
}

bool ListContainsItem(const std::string& commaList, const std::string& name) {
  for (const std::string& item : SplitList(commaList, ','))
    if (SameText(item, name)) return true;
  return false;
}

}  // namespace setupkit
