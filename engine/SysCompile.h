#pragma once
// The wizard controller: the package, the user's choices and the install run. The run sequence
// (loading, the engine entry) builds on this class.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/AutoLocate.h"
#include "engine/LangTexts.h"
#include "engine/install/InstallOptions.h"
#include "engine/install/InstallRun.h"
#include "engine/install/PathAliases.h"
#include "engine/install/ZipDLL.h"
#include "package/compile_info.h"
#include "package/file_table.h"
#include "package/package_reader.h"
#include "package/side_files.h"
#include "package/split_hashes.h"
#include "package/trailer.h"
#include "platform/platform.h"
#include "uninstall/UnsLib.h"

namespace setupkit {

class ByteSource;
class BlockCodecs;

// A parameterless callback of the package loading; may be empty.
using TNotifyCallback = std::function<void()>;

// Files the engine made in the temporary folder for this process; deleted when the engine ends.
class TTemporaryFiles {
 public:
  void Add(const std::string& path) { FFiles.push_back(path); }
  // A folder made for some of the files; it goes after them, when empty.
  void AddFolder(const std::string& path) { FFolders.push_back(path); }
  const std::vector<std::string>& Files() const { return FFiles; }
  const std::vector<std::string>& Folders() const { return FFolders; }
  // Failures are ignored: a file still in use stays behind, and its folder with it.
  void DeleteAll(Platform& platform);

 private:
  std::vector<std::string> FFiles;
  std::vector<std::string> FFolders;
};

// The engine's own process-wide list.
TTemporaryFiles& EngineTemporaryFiles();

class TCustomInstallWizard {
 public:
  explicit TCustomInstallWizard(Platform& platform);
  virtual ~TCustomInstallWizard();
  TCustomInstallWizard(const TCustomInstallWizard&) = delete;
  TCustomInstallWizard& operator=(const TCustomInstallWizard&) = delete;

  TProgressHandler OnProgress;
  TProgressHandler OnLoadProgress;
  TCompileInfo CompileInfo;
  setupkit::FileTable FileTable;
  PackageTrailer Trailer;
  std::string ZipLibraryPath, MusicLibraryPath, SevenZipLibraryPath;
  TZipDLL ZipLib;
  Bytes UninstallerData;
  // The loading of the wizard's files, then the install run.
  TProgress Progress;
  TINSTALL_PROCESS_PARMS Options;

  // Where the payload is: the package stream, or the data folder of a split package whose files
  // are reached through PackageFileAccess.
  std::shared_ptr<ByteSource> PackageStream;
  bool SplitPackage = false;
  std::string DataFolder;
  std::shared_ptr<const PackageFiles> PackageFileAccess;
  // The launcher's instance; 0 until the run sequence stores it.
  uintptr_t LauncherInstance = 0;
  // The running program (the launcher, although the engine is a library) and its folder with
  // the trailing backslash.
  std::string ExePath, ExeFolder;
  // The package held in the program's resource, or null when there is none.
  std::function<std::shared_ptr<ByteSource>()> OpenPackageResource;
  // The package the launcher took the engine from, read through the handle it holds (null when it
  // gave none), and whether that is the side file of a split package.
  std::shared_ptr<ByteSource> LauncherPackage;
  bool LauncherPackageIsSideFile = false;
  // The program's split-package hashes (its "ISPA"/"SPLIT" resource), or null when it has none.
  std::function<std::shared_ptr<ByteSource>()> OpenSplitHashes;
  TTemporaryFiles* TemporaryFiles = &EngineTemporaryFiles();
  // The run's private folder, without a trailing backslash: every file the run later loads or
  // runs is written there. Empty until RunFolder() makes one when the launcher gave none.
  std::string WorkFolder;
  // The libraries and the wizard's files written, each held open against writing until the run
  // ends.
  std::vector<std::unique_ptr<File>> PinnedFiles;

  void SetOnProgress(TProgressHandler handler) { OnProgress = std::move(handler); }
  // Takes the setup data, file table, trailer and uninstaller of a package read from stream.
  void UsePackage(const Package& package, std::shared_ptr<ByteSource> stream);
  // The same for a split package whose data files lie in dataFolder.
  void UseSplitPackage(const Package& package, std::shared_ptr<const PackageFiles> files,
                       std::string dataFolder);
  Platform& GetPlatform() { return FPlatform; }

  // Whether the run's package is a split one: the launcher said so, or the program carries no
  // package of its own (resource or appended) and "_Setup.dat" lies beside it.
  bool IsSplitPackage();
  // The package stream: the launcher's, the program's resource, the program file itself, or the
  // side file checked against the program's hashes (DamagedPackage when it has none or they
  // differ).
  std::shared_ptr<ByteSource> OpenPackageStream();
  void SetLauncherInstance(uintptr_t instance) { LauncherInstance = instance; }
  // True when the setup data holds at least one page entry.
  bool HasWizardPages() const;
  // WorkFolder, made on first use when the launcher gave none.
  const std::string& RunFolder();
  // Reads the data-folder note beside the program; false when there is none or when the program
  // does not run from a private folder (only a copy placed by RelaunchFromTemp may name another
  // folder for its data).
  bool ReadDataFolder();
  // Copies the program and its side file to a new private folder, leaves a note
  // there naming the program's folder, and starts the copy. Throws TInstallAborted when the
  // user refuses the elevation. The copy gets parameters; with wait, the result tells how it ended.
  StartResult RelaunchFromTemp(const std::string& parameters = {}, bool wait = false);
  // The wizard's own files (page pictures, texts, component programs, language pack) written to
  // a folder made for this run; the settings then name the copies.
  void WriteSupportFiles();

 protected:
  // Where the payload's pieces are read from; the copies share what was checked.
  PayloadSources Sources() const;
  // The program's split-package hashes; DamagedPackage when it carries none.
  std::shared_ptr<const SplitHashes> Hashes();
  // The program's own file, opened once.
  std::shared_ptr<ByteSource> ProgramStream();
  // A new file at path (an existing one is never opened) with every byte of source.
  void CopyToNewFile(ByteSource& source, const std::string& path);
  // The file at path, open with only reading shared, once its bytes are found to be written;
  // PlatformError when they are not.
  std::unique_ptr<File> PinWrittenFile(const std::string& path, const FileHash& written);
  // Method 2 through the compression library the package carries, loaded once.
  const BlockCodecs& Codecs();
  // The three libraries written to new files in the run folder and held there.
  void WriteLibraries(const Package& package);

  Platform& FPlatform;

 private:
  std::unique_ptr<BlockCodecs> FCodecs;
  std::optional<bool> FSplit;
  std::shared_ptr<ByteSource> FProgramStream;
  std::shared_ptr<const SplitHashes> FHashes;
  std::optional<PayloadSources> FSources;
};

class TInstallWizard : public TCustomInstallWizard {
 public:
  explicit TInstallWizard(Platform& platform);
  ~TInstallWizard() override;

  // The install run's changes go through it, so a failed run can be undone.
  TRollback Rollback;
  TUnsLib UnsLog;
  TLangTexts LangTexts;
  OsVersion OsVersionInfo;
  bool InstallDone = false;
  // Set when the user chose to quit; waits stop early and the run sequence ends.
  bool Terminated = false;

  // Reads the package, writes the libraries and the wizard's files to the temporary folder,
  // chooses the language and fills Options. Each callback may be empty.
  void LoadPackage(const TNotifyCallback& OnSelectLanguage, const TNotifyCallback& OnShowLoading,
                   const TNotifyCallback& OnLoaded);
  void LoadInstallOptions();
  // The installed product's folder by the auto-locate rule; empty when it names none.
  std::string LocateInstalledPath();
  // The auto-locate rule of the setup data, parsed once; a malformed rule is shown to the user
  // once and counts as none.
  const TCOMPILE_INSSEARCH_PARMS& InsSearchParms();
  // The marker-file search of the rule: the setup program's folder first when the rule says so,
  // then the fixed and other non-removable drives in letter order. Empty when nothing is found.
  std::string SearchDisks();
  // Depth first below folder: the folder holding the first file named as one of names (letter
  // case aside); empty when there is none.
  std::string FindMarkerFile(const std::string& folder, const std::vector<std::string>& names);
  // Called by FindMarkerFile with each path it has passed; may be empty.
  std::function<void(const std::string& path)> OnSearchProgress;
  // The folder the user's setup program lies in, without a final backslash.
  std::string SetupFolder() const;
  // The sizes of the chosen components (Options.Components) added up.
  int64_t ComponentsSize() const;
  // Bytes the user may still write on the drive of that letter (either case); -1 when the drive
  // cannot be asked.
  int64_t DriveFreeSpace(char letter);
  // More free space on the drive than the chosen components and the base files need.
  bool HasEnoughSpace(char letter);
  // Makes name current with the texts of the package's language pack.
  void SetLanguage(const std::string& name);
  void StartMusic();
  // The actions after a completed install run, in their order.
  void FinishActions();
  // Deletes the data-folder note beside the program.
  void DeleteDataFolderNote();

  // The install run with the current choices; decodes on DecodeThreads threads (0: one per core).
  void Install();
  unsigned DecodeThreads = 0;
  // The install log of this run (null: none), and whether a person is there to answer (and to
  // hear the music).
  TInstallLogSink* InstallLog = nullptr;
  bool Unattended = false;
  // A component of the last run ended with 3010 or 1641: a restart completes the installation.
  bool ComponentRestartNeeded = false;

  // The aliases as the chosen installation folder and the machine expand them.
  TPathAliases Aliases();
  // Message box titled with the product name.
  MessageAnswer ShowBox(const std::string& text, MessageButtons buttons);

 private:
  // The rule text last parsed, and what it gave.
  std::optional<std::string> FRuleText;
  TInsSearchRule FRule;
};

}  // namespace setupkit
