#include "engine/SysCompile.h"

#include <optional>
#include <stdexcept>

#include "common/text.h"
#include "package/block_codec.h"
#include "package/byte_source.h"
#include "package/solid.h"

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
  FSources.reset();
}

void TCustomInstallWizard::UseSplitPackage(const Package& package,
                                           std::shared_ptr<const PackageFiles> files,
                                           std::string dataFolder) {
  UsePackage(package, nullptr);
  SplitPackage = true;
  PackageFileAccess = std::move(files);
  DataFolder = std::move(dataFolder);
  // Every data file is checked against the program's hashes before its first byte is used.
  FSources = PayloadSources::Split(*PackageFileAccess, DataFolder, FHashes);
}

namespace {

// Method-2 blocks go through the compression library the package carries; safe on several threads.
class ZipLibCodec : public BlockCodec {
 public:
  ZipLibCodec(TZipDLL& zip, std::string sevenZipPath)
      : zip_(zip), sevenZipPath_(std::move(sevenZipPath)) {}
  Bytes Compress(std::span<const uint8_t>) const override {
    throw std::logic_error("the setup does not compress");
  }
  Bytes Decompress(std::span<const uint8_t> block) const override {
    return zip_.UnZipBuffer(block, sevenZipPath_);
  }
  // The block's own record of its size is checked before decoding, not after.
  Bytes DecompressAtMost(std::span<const uint8_t> block, uint64_t maxOutput) const override {
    return zip_.UnZipBuffer(block, sevenZipPath_, maxOutput);
  }
  // Streamed through kqZip and the 7z library: no module holds the decoded block.
  void DecompressTo(std::span<const uint8_t> block, uint64_t maxOutput,
                    const Sink& sink) const override {
    zip_.UnZipBufferTo(block, sevenZipPath_, maxOutput, sink);
  }
  // Read as it is decoded, too: no module holds the block either.
  void DecompressStreamTo(uint64_t blockSize, const Reader& read, uint64_t maxOutput,
                          const Sink& sink) const override {
    zip_.UnZipStreamTo(blockSize, read, sevenZipPath_, maxOutput, sink);
  }

 private:
  TZipDLL& zip_;
  std::string sevenZipPath_;
};

}  // namespace

PayloadSources TCustomInstallWizard::Sources() const {
  if (FSources) return *FSources;
  if (!SplitPackage) {
    if (!PackageStream) throw std::logic_error("no package stream");
    return PayloadSources::Single(PackageStream);
  }
  if (!PackageFileAccess) throw std::logic_error("split package without file access");
  return PayloadSources::Split(*PackageFileAccess, DataFolder);
}

const BlockCodecs& TCustomInstallWizard::Codecs() {
  // Loaded once for the whole run, the loading included: each load of a library costs resources
  // that its unload does not give back.
  const bool sevenZip = Trailer.Method == 2 || Trailer.Method == kSolidMethod;
  if (sevenZip && !ZipLib.ZipLibraryLoaded()) ZipLib.LoadZipLibrary(ZipLibraryPath);
  if (!FCodecs) {
    FCodecs = std::make_unique<BlockCodecs>();
    FCodecs->Register(2, std::make_shared<ZipLibCodec>(ZipLib, SevenZipLibraryPath));
  }
  return *FCodecs;
}

TInstallWizard::TInstallWizard(Platform& platform)
    : TCustomInstallWizard(platform),
      Rollback(platform),
      UnsLog(Rollback),
      OsVersionInfo(platform.GetOsVersion()) {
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

void TInstallWizard::Install() {
  const BlockCodecs& codecs = Codecs();
  const PayloadSources sources = Sources();
  const TPathAliases aliases = Aliases();
  TInstallContext context{
      .Machine = Rollback,
      .Info = CompileInfo,
      .Options = Options,
      .Aliases = aliases,
      .Os = OsVersionInfo,
      .Files = FileTable,
      .Method = Trailer.Method,
      .Sources = sources,
      .Codecs = codecs,
      .UnsLog = UnsLog,
      .UninstallerData = UninstallerData,
      .UninstallWord = LangTexts.HasLanguagePack() ? LangTexts.LangRawText("067") : std::string(),
      .UninstallTexts =
          LangTexts.HasLanguagePack() ? std::optional(LangTexts.AllTexts()) : std::nullopt,
      .Progress = Progress,
      .OnProgress = OnProgress,
      .ShowBox = [this](const std::string& text,
                        MessageButtons buttons) { return ShowBox(text, buttons); },
      .Terminated = Terminated,
      .Threads = DecodeThreads,
      .Rollback = &Rollback,
      .Unattended = Unattended,
      .Log = InstallLog,
  };
  TInstallRun(context).Run();
  InstallDone = true;
}

MessageAnswer TInstallWizard::ShowBox(const std::string& text, MessageButtons buttons) {
  return FPlatform.ShowMessage(text, CompileInfo.ProductName(), buttons, MessageIcon::Information);
}

}  // namespace setupkit
