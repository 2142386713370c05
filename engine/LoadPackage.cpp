// Loading a package at start-up: the package stream, the libraries and the wizard's own files in
// the temporary folder, the language and the installation choices; and the relaunch of a split
// package from the temporary folder.
#include <algorithm>

#include "common/sha256.h"
#include "common/guid.h"
#include "common/text.h"
#include "engine/SysCompile.h"
#include "engine/install/PlatformFiles.h"
#include "engine/install/SystemChanges.h"
#include "package/block_codec.h"
#include "package/byte_source.h"
#include "package/payload.h"
#include "package/setting_names.h"
#include "package/solid.h"
#include "package/split_hashes.h"
#include "package/support_files.h"

namespace setupkit {

void TTemporaryFiles::DeleteAll(Platform& platform) {
  // One a program still holds stays behind; the engine is being unloaded, nobody to tell.
  for (const std::string& path : FFiles) (void)platform.RemoveFile(path);
  for (auto it = FFolders.rbegin(); it != FFolders.rend(); ++it) (void)platform.RemoveFolder(*it);
  FFiles.clear();
  FFolders.clear();
}

TTemporaryFiles& EngineTemporaryFiles() {
  static TTemporaryFiles files;
  return files;
}

std::shared_ptr<ByteSource> TCustomInstallWizard::ProgramStream() {
  if (LauncherPackage && !LauncherPackageIsSideFile) return LauncherPackage;
  if (!FProgramStream) {
    std::unique_ptr<File> file = FPlatform.OpenProgramFile();
    if (!file) throw PlatformError("cannot open " + ExePath, FPlatform.LastError());
    FProgramStream = std::make_shared<PlatformFileSource>(std::move(file));
  }
  return FProgramStream;
}

std::shared_ptr<const SplitHashes> TCustomInstallWizard::Hashes() {
  if (!FHashes) {
    std::shared_ptr<ByteSource> resource = OpenSplitHashes ? OpenSplitHashes() : nullptr;
    if (!resource)
      throw DamagedPackage(Quoted(ExeFolder + kSideFileName) +
                           " lies beside a setup program that carries neither a package nor "
                           "the hashes of one");
    FHashes = std::make_shared<const SplitHashes>(
        SplitHashes::Parse(resource->ReadExact(0, resource->Size(), "the split-package hashes")));
  }
  return FHashes;
}

bool TCustomInstallWizard::IsSplitPackage() {
  if (!FSplit) {
    if (LauncherPackage)
      FSplit = LauncherPackageIsSideFile;
    else if (OpenPackageResource && OpenPackageResource())
      FSplit = false;
    else if (EndsWithPackage(*ProgramStream()))
      // A package of its own outranks anything that lies beside the program.
      FSplit = false;
    else
      FSplit = HasSideFile(PlatformPackageFiles(FPlatform), ExeFolder);
  }
  return *FSplit;
}

std::shared_ptr<ByteSource> TCustomInstallWizard::OpenPackageStream() {
  const std::string sideFile = Quoted(ExeFolder + kSideFileName);
  if (LauncherPackage) {
    if (LauncherPackageIsSideFile) CheckFileHash(*LauncherPackage, Hashes()->SideFile, sideFile);
    return LauncherPackage;
  }
  if (OpenPackageResource)
    if (std::shared_ptr<ByteSource> resource = OpenPackageResource()) return resource;
  if (!IsSplitPackage()) return ProgramStream();
  // Read through the handle that keeps it as checked.
  std::shared_ptr<ByteSource> stream =
      PlatformPackageFiles(FPlatform).OpenRead(ExeFolder + kSideFileName);
  CheckFileHash(*stream, Hashes()->SideFile, sideFile);
  return stream;
}

bool TCustomInstallWizard::HasWizardPages() const {
  for (const TCOMPILE_INFO_DATA& record : CompileInfo.InfoList)
    if (record.Kind == kPageEntry) return true;
  return false;
}

const std::string& TCustomInstallWizard::RunFolder() {
  if (WorkFolder.empty()) {
    WorkFolder = FPlatform.CreatePrivateFolder();
    if (WorkFolder.empty())
      throw PlatformError("cannot create a private folder", FPlatform.LastError());
    TemporaryFiles->AddFolder(WorkFolder);
  }
  return WorkFolder;
}

bool TCustomInstallWizard::ReadDataFolder() {
  // A note anyone could write must not steer where an elevated run reads its payload.
  if (!FPlatform.IsPrivateFolder(ExeFolder)) return false;
  return setupkit::ReadDataFolder(PlatformPackageFiles(FPlatform), ExePath, DataFolder);
}

StartResult TCustomInstallWizard::RelaunchFromTemp(const std::string& parameters, bool wait) {
  const std::string exeName = FileNameOf(ExePath);
  // A fresh folder each time: a folder of a known name could hold anything by now.
  const std::string made = FPlatform.CreatePrivateFolder();
  if (made.empty()) throw PlatformError("cannot create a private folder", FPlatform.LastError());
  const std::string copyFolder = made + "\\";
  const std::string copy = copyFolder + exeName;
  // Copied from the files as the run holds them: the program the process runs and the side file
  // its hashes vouch for, never whatever their names point to by now.
  CopyToNewFile(*ProgramStream(), copy);
  CopyToNewFile(*OpenPackageStream(), copyFolder + "_setup.dat");
  const Bytes note = MakeDataFolderNote(ExeFolder);
  FPlatform.WriteFileBytes(DataFolderNotePath(copy), note.data(), note.size());

  ExecuteRequest request;
  request.file = copy;
  request.show = WindowShow::Normal;
  if (FPlatform.GetOsVersion().major >= 6) {
    request.verb = "runas";
    request.noErrorUi = true;
    request.noZoneCheck = true;
    request.ddeWait = true;
  } else {
    request.verb = "Open";
    request.directory = copyFolder;
  }
  request.parameters = parameters;
  request.wait.wait = wait;
  StartResult started = FPlatform.Execute(request);
  if (!started.started && started.error == os_error::kCancelled) throw TInstallAborted();
  if (!started.started) throw PlatformError("cannot start " + copy, started.error);
  return started;
}

void TCustomInstallWizard::CopyToNewFile(ByteSource& source, const std::string& path) {
  std::unique_ptr<File> out =
      FPlatform.OpenFile(path, FileAccess::Write, file_share::kNone, FileCreate::CreateNew);
  if (!out) throw PlatformError("cannot create " + path, FPlatform.LastError());
  Bytes piece(size_t(std::min<uint64_t>(source.Size(), 1 << 20)));
  for (uint64_t at = 0; at < source.Size();) {
    const size_t got = source.ReadAt(at, piece);
    if (got == 0) throw DamagedPackage("the copy of " + path + " ended early");
    out->Write(piece.data(), got);
    at += got;
  }
}

void TCustomInstallWizard::WriteLibraries(const Package& package) {
  struct Library {
    std::string* path;
    std::span<const uint8_t> image;
  } libraries[] = {
      {&ZipLibraryPath, package.Block.ZipLib(package.Trailer)},
      {&MusicLibraryPath, package.Block.MusicLib(package.Trailer)},
      {&SevenZipLibraryPath, package.Block.SevenZipLib(package.Trailer)},
  };
  for (Library& library : libraries) {
    *library.path = RunFolder() + "\\" + GuidText(FPlatform.NewGuid()) + ".dll";
    std::unique_ptr<File> file = FPlatform.OpenFile(*library.path, FileAccess::Write,
                                                    file_share::kNone, FileCreate::CreateNew);
    if (!file)
      throw PlatformError("cannot create the file " + *library.path, FPlatform.LastError());
    TemporaryFiles->Add(*library.path);
    file->Write(library.image.data(), library.image.size());
    file.reset();
    // Held with only reading shared until the run ends, and checked to hold what was written.
    MemorySource image(MemorySource::kBorrow, library.image);
    PinnedFiles.push_back(PinWrittenFile(*library.path, HashOf(image)));
  }
}

std::unique_ptr<File> TCustomInstallWizard::PinWrittenFile(const std::string& path,
                                                           const FileHash& written) {
  std::unique_ptr<File> pin =
      FPlatform.OpenFile(path, FileAccess::Read, file_share::kRead, FileCreate::OpenExisting);
  if (!pin) throw PlatformError("cannot open the file " + path, FPlatform.LastError());
  Sha256 hash;
  uint64_t size = 0;
  Bytes piece(1 << 16);
  for (size_t n; (n = pin->Read(piece.data(), piece.size())) > 0; size += n)
    hash.Update(std::span<const uint8_t>(piece.data(), n));
  if (FileHash{size, hash.Final()} != written)
    throw PlatformError("the file " + path + " was changed after it was written",
                        os_error::kAccessDenied);
  return pin;
}

void TCustomInstallWizard::WriteSupportFiles() {
  auto isSupportFile = [](const TCOMPILE_FILE_DATA& record) {
    return record.Kind == kWizardResource || record.Kind == kComponentProgram ||
           record.Kind == kLanguageFile;
  };
  bool any = false;
  for (const TCOMPILE_FILE_DATA& record : CompileInfo.FileList) any |= isSupportFile(record);
  if (!any) return;

  const std::string runFolder = RunFolder() + "\\" + GuidText(FPlatform.NewGuid()) + "\\";
  if (!FPlatform.CreateFolderTree(runFolder))
    throw PlatformError("cannot create the folder " + runFolder, FPlatform.LastError());
  TemporaryFiles->AddFolder(runFolder.substr(0, runFolder.size() - 1));
  PieceReader reader(Trailer.Method, Codecs());
  // The reader counts the stored bytes it reads, so the total is the files' stored pieces, not
  // their sizes, or a compressed package's bar would stop short of its end.
  Progress.Total = 0;
  for (const TCOMPILE_FILE_DATA& record : CompileInfo.FileList)
    if (isSupportFile(record))
      for (const FileTableEntry& piece : PiecesOf(FileTable, record.Index))
        Progress.Total += piece.Size;
  Progress.Done = 1;
  reader.Total = uint64_t(Progress.Total);
  reader.Done = uint64_t(Progress.Done);
  reader.OnProgress = [this](const std::string&, uint64_t done, uint64_t) {
    Progress.Done = int64_t(done);
    if (OnLoadProgress) OnLoadProgress(Progress);
  };
  const PayloadSources sources = Sources();
  // The start-up files share a group or two, decoded once for all of them.
  SolidPieceReader solid(Codecs(), FileTable);

  for (TCOMPILE_FILE_DATA& record : CompileInfo.FileList) {
    if (!isSupportFile(record)) continue;
    const SupportFileTarget target = SupportFilePath(record, runFolder);
    if (!target.Folder.empty()) {
      if (!FPlatform.CreateFolderTree(target.Folder))
        throw PlatformError("cannot create the folder " + target.Folder, FPlatform.LastError());
      // Each level below the run folder, outermost first, so that they go innermost first.
      std::string level = runFolder.substr(0, runFolder.size() - 1);
      for (const std::string& part : SplitPath(target.Folder.substr(runFolder.size()), "\\")) {
        if (part.empty()) continue;
        level += "\\" + part;
        TemporaryFiles->AddFolder(level);
      }
    }
    const std::string old = record.Path;
    record.Path = target.Path;
    ReplaceInfoValue(CompileInfo, old, record.Path);
    if (record.Kind == kComponentProgram) CompileInfo.ReplaceComponentProgram(old, record.Path);
    Progress.CurrentFile = record.Path;

    // A new file only, in the run's own folder: nothing that was there is ever read or run.
    std::unique_ptr<File> out = FPlatform.OpenFile(record.Path, FileAccess::Write,
                                                   file_share::kNone, FileCreate::CreateNew);
    if (!out) throw PlatformError("cannot create " + record.Path, FPlatform.LastError());
    TemporaryFiles->Add(record.Path);
    Sha256 written;
    uint64_t writtenSize = 0;
    const ByteSink sink = [&](std::span<const uint8_t> bytes) {
      out->Write(bytes.data(), bytes.size());
      written.Update(bytes);
      writtenSize += bytes.size();
    };
    for (const FileTableEntry& piece : PiecesOf(FileTable, record.Index)) {
      if (Trailer.Method != kSolidMethod) {
        reader.ExtractPieceAt(piece.Offset, piece.Size, *sources.OpenPayloadSource(piece.Volume),
                              sink);
        continue;
      }
      solid.Extract(piece, sources, sink);
      Progress.Done += piece.Size;
      if (OnLoadProgress) OnLoadProgress(Progress);
    }
    out.reset();
    // Held with only reading shared until the run ends, as written: the pictures the wizard
    // shows and the component programs it runs are the package's.
    PinnedFiles.push_back(PinWrittenFile(record.Path, FileHash{writtenSize, written.Final()}));
  }
  // Block headers are read but not counted: the last report says the loading is complete.
  Progress.Done = Progress.Total;
  if (OnLoadProgress) OnLoadProgress(Progress);
}

void TInstallWizard::LoadPackage(const TNotifyCallback& OnSelectLanguage,
                                 const TNotifyCallback& OnShowLoading,
                                 const TNotifyCallback& OnLoaded) {
  {
    std::shared_ptr<ByteSource> stream = OpenPackageStream();
    Package package = ReadPackage(*stream);
    if (package.Trailer.HasPackage()) {
      if (IsSplitPackage())
        UseSplitPackage(package, std::make_shared<PlatformPackageFiles>(FPlatform),
                        DataFolder.empty() ? ExeFolder : DataFolder);
      else
        UsePackage(package, stream);
      WriteLibraries(package);
      if (CompileInfo.ShowLoadProgress() && OnShowLoading) OnShowLoading();
      WriteSupportFiles();
      if (CompileInfo.IsMultiLanguage()) {
        if (OnSelectLanguage) OnSelectLanguage();
      } else {
        SetLanguage(CompileInfo.DefaultLanguage());
      }
    } else {
      Trailer = package.Trailer;
    }
  }
  LoadInstallOptions();
  StartMusic();
  if (OnLoaded) OnLoaded();
}

void TInstallWizard::SetLanguage(const std::string& name) {
  const std::string pack = CompileInfo.LanguageFile();
  LangTexts.SetLanguage(name, [&]() -> std::optional<std::string> {
    if (pack.empty()) return std::nullopt;
    try {
      Bytes bytes = FPlatform.ReadFileBytes(pack);
      return std::string(bytes.begin(), bytes.end());
    } catch (const PlatformError&) {
      return std::string();  // an unreadable pack counts as an empty one
    }
  });
}

void TInstallWizard::LoadInstallOptions() {
  const TCompileInfo& info = CompileInfo;
  Options.MusicFile = info.BackgroundMusic();
  Options.StartMenuFolder = info.StartMenuFolderName();
  std::vector<std::string> components;
  info.ComponentNames(components);
  Options.Components = JoinList(components);
  Options.InstallFolder = info.DefaultInstallPath(
      [this](std::string_view name) { return FPlatform.EnvironmentVariable(std::string(name)); });
  Options.DesktopShortcut = info.DesktopShortcut();
  Options.QuickLaunchShortcut = info.QuickLaunchShortcut();
  Options.RunAppText = info.RunAppValue();
  Options.RunApp = !Options.RunAppText.empty();
  Options.StartPageText = info.StartPageValue();
  Options.SetStartPage = !Options.StartPageText.empty();
  Options.ReadmeText = info.ReadmeValue();
  Options.ShowReadme = !Options.ReadmeText.empty();
  Options.UninstallerName = info.UninstallerName();
  Options.UninstallerPlace = info.UninstallerPlace();
  Options.UninstallerShortcutPlace = info.UninstallerShortcutPlace();
  Options.Reboot = info.RebootAfterFinish();
  Options.MessageBefore = info.MessageBefore();
  Options.MessageAfter = info.MessageAfter();
  Options.LinkAfter = info.LinkAfter();
  Options.StartMenuShortcuts = true;
  Options.BaseSize = info.BaseFilesSize();
  const std::string located = LocateInstalledPath();
  if (!located.empty()) Options.InstallFolder = located;
}

std::string TInstallWizard::LocateInstalledPath() {
  const TCOMPILE_INSSEARCH_PARMS& rule = InsSearchParms();
  if (rule.UseSetupFolder) return SetupFolder();
  // The key's parts; a GBK character whose second byte is a backslash is no separator.
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i < rule.RegKey.size(); ++i) {
    const char c = rule.RegKey[i];
    if (IsGbkLeadByte(uint8_t(c)) && i + 1 < rule.RegKey.size()) {
      part += c;
      part += rule.RegKey[++i];
    } else if (c == '\\') {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  if (parts.empty()) return {};
  const RootKey root = RootKeyFromName(parts.front()).value_or(RootKey::CurrentUser);
  parts.erase(parts.begin());
  std::string subkey;
  for (const std::string& level : parts) subkey += (subkey.empty() ? "" : "\\") + level;
  std::unique_ptr<RegKey> key = FPlatform.OpenKey(root, subkey, false);
  if (!key) return {};
  // A value of another type than text names no folder.
  std::string result = key->GetString(rule.RegValue).value_or("");
  if (!result.empty() && FPlatform.FileExists(result)) result = FolderOf(result);
  return result;
}

void TInstallWizard::StartMusic() {
  const std::string& music = Options.MusicFile;
  // A setup run by a script makes no sound.
  if (Unattended || music.empty() || MusicLibraryPath.empty()) return;
  if (!FPlatform.FileExists(music) || !FPlatform.FileExists(MusicLibraryPath)) return;
  ZipLib.LoadMusicLibrary(MusicLibraryPath);
  // Music that cannot play leaves the setup silent, nothing more; the wizard's destruction stops
  // what plays and unloads the library.
  ZipLib.PlayMusic(music);
}

void TInstallWizard::FinishActions() {
  if (Options.RunApp)
    OpenFile(FPlatform, CompileInfo.SecondItem(
                            CompileInfo.GetValue(names::kSectionFinished, names::kKeyRunApp)));
  if (Options.ShowReadme)
    OpenFile(FPlatform, CompileInfo.SecondItem(
                            CompileInfo.GetValue(names::kSectionFinished, names::kKeyReadme)));
  if (Options.SetStartPage)
    ApplyStartPage(FPlatform, CompileInfo.SecondItem(CompileInfo.GetValue(names::kSectionFinished,
                                                                          names::kKeyStartPage)));
  if (!Options.MessageAfter.empty()) ShowBox(Options.MessageAfter, MessageButtons::Ok);
  if (!Options.LinkAfter.empty()) OpenLink(FPlatform, Options.LinkAfter);
  if (Options.Reboot) RestartWindows(FPlatform);
}

void TInstallWizard::DeleteDataFolderNote() {
  const std::string note = DataFolderNotePath(ExePath);
  if (FPlatform.FileExists(note)) (void)FPlatform.RemoveFile(note);
}

}  // namespace setupkit
