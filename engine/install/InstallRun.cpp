// The install run of the wizard: files, folders, registry values, shortcuts, per-file actions,
// components and the uninstaller.
#include <chrono>

#include "common/text.h"
#include "engine/SysCompile.h"
#include "engine/install/Shortcuts.h"
#include "engine/install/SystemChanges.h"
#include "package/block_codec.h"
#include "package/byte_source.h"
#include "package/payload.h"
#include "package/setting_names.h"

namespace setupkit {

namespace {

// 文件被其它的程序占用，请退出相应程序后，点击确定按钮再试！
constexpr char kInUseRetry[] =
    "\xCE\xC4\xBC\xFE\xB1\xBB\xC6\xE4\xCB\xFC\xB5\xC4\xB3\xCC\xD0\xF2\xD5\xBC\xD3\xC3\xA3\xAC\xC7"
    "\xEB\xCD\xCB\xB3\xF6\xCF\xE0\xD3\xA6\xB3\xCC\xD0\xF2\xBA\xF3\xA3\xAC\xB5\xE3\xBB\xF7\xC8\xB7"
    "\xB6\xA8\xB0\xB4\xC5\xA5\xD4\xD9\xCA\xD4\xA3\xA1";
// 文件被其它的程序占用，安装程序将跳过此文件，进行后续的安装。
constexpr char kInUseSkipped[] =
    "\xCE\xC4\xBC\xFE\xB1\xBB\xC6\xE4\xCB\xFC\xB5\xC4\xB3\xCC\xD0\xF2\xD5\xBC\xD3\xC3\xA3\xAC\xB0"
    "\xB2\xD7\xB0\xB3\xCC\xD0\xF2\xBD\xAB\xCC\xF8\xB9\xFD\xB4\xCB\xCE\xC4\xBC\xFE\xA3\xAC\xBD\xF8"
    "\xD0\xD0\xBA\xF3\xD0\xF8\xB5\xC4\xB0\xB2\xD7\xB0\xA1\xA3";
// 请确认下一张光盘后，点击“确定”按钮继续后面的安装操作；
constexpr char kNextDisc1[] =
    "\xC7\xEB\xC8\xB7\xC8\xCF\xCF\xC2\xD2\xBB\xD5\xC5\xB9\xE2\xC5\xCC\xBA\xF3\xA3\xAC\xB5\xE3\xBB"
    "\xF7\xA1\xB0\xC8\xB7\xB6\xA8\xA1\xB1\xB0\xB4\xC5\xA5\xBC\xCC\xD0\xF8\xBA\xF3\xC3\xE6\xB5\xC4"
    "\xB0\xB2\xD7\xB0\xB2\xD9\xD7\xF7\xA3\xBB";
// 点击“取消”按钮安装程序将会自动退出。
constexpr char kNextDisc2[] =
    "\xB5\xE3\xBB\xF7\xA1\xB0\xC8\xA1\xCF\xFB\xA1\xB1\xB0\xB4\xC5\xA5\xB0\xB2\xD7\xB0\xB3\xCC\xD0"
    "\xF2\xBD\xAB\xBB\xE1\xD7\xD4\xB6\xAF\xCD\xCB\xB3\xF6\xA1\xA3";
constexpr char kUninstallWord[] = "\xD0\xB6\xD4\xD8";  // 卸载

// Method-2 blocks go through the compression library the package carries.
class ZipLibCodec : public BlockCodec {
 public:
  ZipLibCodec(TZipDLL& zip, std::string sevenZipPath)
      : zip_(zip), sevenZipPath_(std::move(sevenZipPath)) {}
  Bytes Compress(std::span<const uint8_t>) const override {
    throw std::logic_error("the install run does not compress");
  }
  Bytes Decompress(std::span<const uint8_t> block) const override {
    return zip_.UnZipBuffer(block, sevenZipPath_);
  }

 private:
  TZipDLL& zip_;
  std::string sevenZipPath_;
};

bool Has(uint16_t flags, FileFlag flag) { return (flags & flag) != 0; }

}  // namespace

const BlockCodecs& TInstallWizard::Codecs() {
  if (!FCodecs) {
    FCodecs = std::make_unique<BlockCodecs>();
    FCodecs->Register(2, std::make_shared<ZipLibCodec>(ZipLib, SevenZipLibraryPath));
  }
  return *FCodecs;
}

void TInstallWizard::Install() {
  FRandom.seed(uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
  if (Trailer.Method == 2) ZipLib.LoadZipLibrary(ZipLibraryPath);
  ResolvePaths();
  RunComponents(0);
  PrepareFirstPass();
  {
    std::shared_ptr<ByteSource> source = OpenPayloadSource(1);
    PrepareSecondPass();
    CopyStep(source);
    source.reset();
    RegistryStep();
    ShortcutStep();
    PerFileActions();
    RunComponents(1);
  }
  if (CompileInfo.UninstallerEnabled()) WriteUninstaller();
  InstallDone = true;
}

void TInstallWizard::ResolvePaths() {
  const TPathAliases aliases = Aliases();
  for (TCOMPILE_FILE_DATA& record : CompileInfo.FileList) {
    if (record.Kind != kProductFile && record.Kind != kProductFolder) continue;
    const std::string old = record.Path;
    const std::string name = record.Kind == kProductFile ? FileNameOf(old) : std::string();
    record.Path = JoinPath(aliases.ExpandFolder(record.Folder), "") + "\\" + name;
    for (TCOMPILE_SHOTCUT_DATA& shortcut : CompileInfo.ShortcutList) {
      if (shortcut.Target == old) shortcut.Target = record.Path;
      if (!shortcut.IconFile.empty() && shortcut.IconFile == old) shortcut.IconFile = record.Path;
    }
    for (const char* key : {names::kKeyRunApp, names::kKeyReadme}) {
      std::vector<std::string> items =
          SplitList(CompileInfo.GetValue(names::kSectionFinished, key));
      if (items.size() < 2 || !SameText(items[1], old)) continue;
      items[1] = record.Path;
      CompileInfo.SetValue(names::kSectionFinished, key, JoinList(items));
    }
  }
}

void TInstallWizard::PrepareFirstPass() {
  for (const TCOMPILE_FILE_DATA& record : CompileInfo.FileList) {
    if (record.Kind == kProductFile && Has(record.Flags, kFlagOverwrite) &&
        FPlatform.Exists(record.Path)) {
      SetFileAttributesFromFlags(FPlatform, record.Path, record.Flags, true);
      if (Has(record.Flags, kFlagRegister)) RegisterServer(FPlatform, record.Path, false);
      if (Has(record.Flags, kFlagSelfInstall)) CallSelfInstall(FPlatform, record.Path, false);
    } else if (record.Kind == kProductFolder) {
      SetFileAttributesFromFlags(FPlatform, record.Path, record.Flags, true);
    }
  }
}

void TInstallWizard::PrepareSecondPass() {
  for (const TCOMPILE_FILE_DATA& record : CompileInfo.FileList) {
    if (record.Kind == kProductFile && FPlatform.Exists(record.Path)) {
      if (Has(record.Flags, kFlagRegister)) RegisterServer(FPlatform, record.Path, false);
      if (Has(record.Flags, kFlagSelfInstall)) CallSelfInstall(FPlatform, record.Path, false);
      if (!Has(record.Flags, kFlagRegistryScript))
        SetFileAttributesFromFlags(FPlatform, record.Path, record.Flags, true);
    } else if (record.Kind == kProductFolder && FPlatform.FolderExists(record.Path)) {
      SetFileAttributesFromFlags(FPlatform, record.Path, record.Flags, true);
    }
  }
}

std::shared_ptr<ByteSource> TInstallWizard::OpenPayloadSource(uint32_t volume) {
  if (SplitPackage) {
    if (!PackageFileAccess) throw std::logic_error("split package without file access");
    return PackageFileAccess->OpenRead(DataFileName(DataFolder, volume));
  }
  if (!PackageStream) throw std::logic_error("no package stream");
  return PackageStream;
}

void TInstallWizard::CopyStep(std::shared_ptr<ByteSource>& source) {
  Done = 1;
  Total = 0;
  const std::string osText =
      std::to_string(OsVersionInfo.major) + "." + std::to_string(OsVersionInfo.minor);
  for (const TCOMPILE_FILE_DATA& record : CompileInfo.FileList) {
    if (record.Kind == kProductFile && Has(record.Flags, kFlagOverwrite))
      Total += record.Size;
    else if (record.Kind == kProductFolder && !FPlatform.FolderExists(record.Path))
      UnsLog.CreateFolders(record.Path);
  }
  for (TCOMPILE_FILE_DATA& record : CompileInfo.FileList) {
    if (record.Kind != kProductFile) continue;
    CurrentFile = record.Path;
    if (!Has(record.Flags, kFlagOverwrite) && FPlatform.Exists(record.Path)) continue;
    if (!record.OsVersions.empty() &&
        AsciiLowerCase(record.OsVersions).find(osText) == std::string::npos)
      continue;
    CopyFile(record, source);
    UnsLog.AddFile(record.Path, record.Flags, kProductFile);
  }
}

bool TInstallWizard::IsFileInUse(const std::string& path) {
  return FPlatform.OpenFile(path, FileAccess::Read, file_share::kNone, FileCreate::OpenExisting) ==
         nullptr;
}

void TInstallWizard::CopyFile(TCOMPILE_FILE_DATA& record, std::shared_ptr<ByteSource>& source) {
  const std::string dest = record.Path;
  const std::string dir = FolderOf(dest);
  if (!FPlatform.FolderExists(dir)) UnsLog.CreateFolders(dir);
  const std::string quoted = "\"" + dest + "\"";
  if (FPlatform.Exists(dest) && IsFileInUse(dest))
    ShowBox(quoted + kInUseRetry, MessageButtons::Ok);
  if (FPlatform.Exists(dest) && IsFileInUse(dest)) {
    ShowBox(quoted + kInUseSkipped, MessageButtons::Ok);
    Done += record.Size;
    return;
  }

  std::uniform_int_distribution<int> number(1000, 9998);
  const std::string temp = dir + "\\tz_" + std::to_string(number(FRandom)) + ".tmp";
  std::unique_ptr<File> out =
      FPlatform.OpenFile(temp, FileAccess::Write, file_share::kNone, FileCreate::CreateAlways);
  if (!out) throw PlatformError("cannot create " + temp, FPlatform.LastError());

  PieceReader reader(Trailer.Method, Codecs());
  reader.Done = uint64_t(Done);
  reader.Total = uint64_t(Total);
  reader.CurrentFile = CurrentFile;
  if (OnProgress)
    reader.OnProgress = [this](const std::string& file, uint64_t done, uint64_t total) {
      Done = int64_t(done);
      Total = int64_t(total);
      OnProgress(file, Done, Total);
    };
  const ByteSink sink = [&out](std::span<const uint8_t> bytes) {
    out->Write(bytes.data(), bytes.size());
  };
  const std::vector<FileTableEntry> pieces = PiecesOf(FileTable, record.Index);
  auto sync = [&] {
    Done = int64_t(reader.Done);
    Total = int64_t(reader.Total);
  };
  try {
    if (SplitPackage) {
      for (const FileTableEntry& piece : pieces) {
        source.reset();
        const std::string name = DataFileName(DataFolder, piece.Volume);
        while (!PackageFileAccess->Exists(name)) {
          if (ShowBox(std::string(kNextDisc1) + "\r\n" + kNextDisc2, MessageButtons::OkCancel) ==
              MessageAnswer::Cancel) {
            Terminated = true;
            throw TInstallAborted();
          }
        }
        source = PackageFileAccess->OpenRead(name);
        reader.ExtractPiece(*source, sink, piece);
      }
    } else if (!pieces.empty()) {
      reader.ExtractPiece(*source, sink, pieces.front());
    }
  } catch (...) {
    sync();
    throw;
  }
  sync();
  out.reset();
  if (FPlatform.Exists(dest)) FPlatform.RemoveFile(dest);
  FPlatform.RenameFile(temp, dest);
}

void TInstallWizard::RegistryStep() {
  const TPathAliases aliases = Aliases();
  for (TCOMPILE_REG_DATA& record : CompileInfo.RegList) {
    WriteRegistryValue(FPlatform, aliases, record);
    UnsLog.AddRegValue(record.Key, record.ValueName);
  }
}

void TInstallWizard::ShortcutStep() {
  const TShortcutContext context{FPlatform, UnsLog, Options, OsVersionInfo.major};
  for (const TCOMPILE_SHOTCUT_DATA& record : CompileInfo.ShortcutList)
    CreateShortcut(context, record);
}

void TInstallWizard::PerFileActions() {
  for (const TCOMPILE_FILE_DATA& record : CompileInfo.FileList) {
    if (record.Kind == kProductFolder) {
      SetFileAttributesFromFlags(FPlatform, record.Path, record.Flags, false);
      continue;
    }
    if (record.Kind != kProductFile) continue;
    const std::string& path = record.Path;
    if (Has(record.Flags, kFlagRunKey)) SetRunEntry(FPlatform, path, false);
    if (Has(record.Flags, kFlagRegister)) RegisterServer(FPlatform, path, true);
    if (Has(record.Flags, kFlagSelfInstall)) CallSelfInstall(FPlatform, path, true);
    if (Has(record.Flags, kFlagOpen)) OpenInstalledFile(FPlatform, path, OsVersionInfo.major);
    if (Has(record.Flags, kFlagRegistryScript)) {
      ImportRegistryScript(FPlatform, path);
      FPlatform.RemoveFile(path);
    } else {
      // The time first: a read-only file can no longer be opened to set it.
      SetFileTimeFromRecord(FPlatform, path, record.FileTime);
      SetFileAttributesFromFlags(FPlatform, path, record.Flags, false);
    }
  }
}

void TInstallWizard::RunComponents(uint8_t phase) {
  for (const TCOMPILE_COMPONENT_DATA& component : CompileInfo.ComponentList) {
    if (component.RunAfter != phase) continue;
    // Whole items: "Tool" must not run when only "ToolKit" was chosen.
    if (!ListContainsItem(Options.Components, component.Name)) continue;
    if (IsComponentInstalled(component)) continue;
    if (EndsWithText(component.ProgramPath, ".msi"))
      RunAndWait("msiexec.exe", "/i " + component.ProgramPath);
    else
      RunAndWait(component.ProgramPath, "");
  }
}

bool TInstallWizard::IsComponentInstalled(const TCOMPILE_COMPONENT_DATA& component) {
  if (component.RegKey.empty()) return false;
  static const std::pair<const char*, RootKey> kRoots[] = {
      {"HKEY_CLASSES_ROOT", RootKey::ClassesRoot},     {"HKEY_CURRENT_USER", RootKey::CurrentUser},
      {"HKEY_LOCAL_MACHINE", RootKey::LocalMachine},   {"HKEY_USERS", RootKey::Users},
      {"HKEY_CURRENT_CONFIG", RootKey::CurrentConfig},
  };
  std::vector<std::string> items = SplitList(component.RegKey, '\\');
  RootKey root = RootKey::CurrentUser;
  for (const auto& [name, key] : kRoots)
    if (!items.empty() && SameText(items.front(), name)) {
      root = key;
      break;
    }
  size_t slash = component.RegKey.find('\\');
  std::string subkey =
      slash == std::string::npos ? std::string() : component.RegKey.substr(slash + 1);
  std::unique_ptr<RegKey> key = FPlatform.OpenKey(root, subkey, false);
  return key && key->HasValue(component.RegValue);
}

void TInstallWizard::RunAndWait(const std::string& program, const std::string& parameters) {
  ExecuteRequest request;
  request.file = program;
  request.parameters = parameters;
  request.directory = FolderOf(program);
  request.show = WindowShow::Normal;
  request.wait.wait = true;
  request.wait.pollMilliseconds = 10;
  request.wait.stopWaiting = [this] { return Terminated; };
  FPlatform.Execute(request);
}

void TInstallWizard::WriteUninstaller() {
  const std::string name = CompileInfo.UninstallerName();
  const std::string folder = JoinPath(Aliases().ExpandFolder(CompileInfo.UninstallerPlace()), "");
  const std::string exePath = folder + "\\" + name + ".exe";
  const std::string logPath = folder + "\\" + name + ".log";
  if (!FPlatform.FolderExists(folder)) UnsLog.CreateFolders(folder);
  FPlatform.WriteFileBytes(exePath, UninstallerData.data(), UninstallerData.size());

  std::string caption = name;
  const bool languageChosen = LangTexts.HasLanguagePack();
  if (languageChosen && FindText(caption, kUninstallWord) != std::string::npos) {
    const std::string text = LangTexts.LangRawText("067");
    if (!text.empty()) caption = ReplaceFirstText(caption, kUninstallWord, text);
  }
  const TShortcutContext context{FPlatform, UnsLog, Options, OsVersionInfo.major};
  CreateShortcutRecord(context, CompileInfo.UninstallerShortcutPlace(), caption, exePath);

  UnsLog.RegisterUninstall(exePath, CompileInfo.ProductName(), CompileInfo.ProductVersion(),
                           CompileInfo.AuthorWebsite(), CompileInfo.AuthorName(),
                           CompileInfo.Header.UninstallKeyName, Options.InstallFolder);
  if (languageChosen) UnsLog.SetTexts(LangTexts.AllTexts());
  UnsLog.SaveToFile(logPath);
}

}  // namespace setupkit
