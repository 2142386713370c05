#pragma once
// The wizard controller: the package, the user's choices and the install run. The run sequence
// (loading, the engine entry) builds on this class.
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "engine/LangTexts.h"
#include "engine/install/InstallOptions.h"
#include "engine/install/PathAliases.h"
#include "engine/install/ZipDLL.h"
#include "package/compile_info.h"
#include "package/file_table.h"
#include "package/package_reader.h"
#include "package/side_files.h"
#include "package/trailer.h"
#include "platform/platform.h"
#include "uninstall/UnsLib.h"

namespace setupkit {

class ByteSource;
class BlockCodecs;

// (file name, done, total).
using TProgressHandler = std::function<void(const std::string&, int64_t, int64_t)>;

class TCustomInstallWizard {
 public:
  explicit TCustomInstallWizard(Platform& platform);
  virtual ~TCustomInstallWizard();
  TCustomInstallWizard(const TCustomInstallWizard&) = delete;
  TCustomInstallWizard& operator=(const TCustomInstallWizard&) = delete;

  TProgressHandler OnProgress;
  TCompileInfo CompileInfo;
  setupkit::FileTable FileTable;
  PackageTrailer Trailer;
  std::string ZipLibraryPath, MusicLibraryPath, SevenZipLibraryPath;
  TZipDLL ZipLib;
  Bytes UninstallerData;
  int64_t Total = 0;
  int64_t Done = 0;
  std::string CurrentFile;
  TINSTALL_PROCESS_PARMS Options;

  // Where the payload is: the package stream, or the data folder of a split package whose files
  // are reached through PackageFileAccess.
  std::shared_ptr<ByteSource> PackageStream;
  bool SplitPackage = false;
  std::string DataFolder;
  std::shared_ptr<const PackageFiles> PackageFileAccess;

  void SetOnProgress(TProgressHandler handler) { OnProgress = std::move(handler); }
  // Takes the setup data, file table, trailer and uninstaller of a package read from stream.
  void UsePackage(const Package& package, std::shared_ptr<ByteSource> stream);
  // The same for a split package whose data files lie in dataFolder.
  void UseSplitPackage(const Package& package, std::shared_ptr<const PackageFiles> files,
                       std::string dataFolder);
  Platform& GetPlatform() { return FPlatform; }

 protected:
  Platform& FPlatform;
};

class TInstallWizard : public TCustomInstallWizard {
 public:
  explicit TInstallWizard(Platform& platform);
  ~TInstallWizard() override;

  TUnsLib UnsLog;
  TLangTexts LangTexts;
  OsVersion OsVersionInfo;
  bool InstallDone = false;
  // Set when the user chose to quit; waits stop early and the run sequence ends.
  bool Terminated = false;

  void Install();
  void CopyFile(TCOMPILE_FILE_DATA& record, std::shared_ptr<ByteSource>& source);
  bool IsFileInUse(const std::string& path);
  void RunComponents(uint8_t phase);
  bool IsComponentInstalled(const TCOMPILE_COMPONENT_DATA& component);
  void RunAndWait(const std::string& program, const std::string& parameters);
  void WriteUninstaller();

  // The aliases as the chosen installation folder and the machine expand them.
  TPathAliases Aliases();
  // Message box titled with the product name.
  MessageAnswer ShowBox(const std::string& text, MessageButtons buttons);

 private:
  void ResolvePaths();
  void PrepareFirstPass();
  void PrepareSecondPass();
  void CopyStep(std::shared_ptr<ByteSource>& source);
  void RegistryStep();
  void ShortcutStep();
  void PerFileActions();
  std::shared_ptr<ByteSource> OpenPayloadSource(uint32_t volume);
  const BlockCodecs& Codecs();

  std::mt19937 FRandom;
  std::unique_ptr<BlockCodecs> FCodecs;
};

// True when name is one of the items of the comma list, compared without regard to case.
bool ListContainsItem(const std::string& commaList, const std::string& name);

}  // namespace setupkit
