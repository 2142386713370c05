// The install run: files, folders, registry values, shortcuts, per-file actions, components and
// the uninstaller.
#include "engine/install/InstallRun.h"

#include <stdexcept>
#include <unordered_map>

#include "common/text.h"
#include "engine/install/Shortcuts.h"
#include "engine/install/SystemChanges.h"
#include "package/byte_source.h"
#include "package/parallel_extract.h"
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

bool Has(uint16_t flags, FileFlag flag) { return (flags & flag) != 0; }

uint64_t ProductBytes(const TCompileInfo& info) {
  uint64_t bytes = 0;
  for (const TCOMPILE_FILE_DATA& record : info.FileList)
    if (record.Kind == kProductFile && record.Size > 0) bytes += uint64_t(record.Size);
  return bytes;
}

}  // namespace

TInstallRun::TInstallRun(TInstallContext& context) : c_(context), machine_(context.Machine) {}

void TInstallRun::Run() {
  ResolvePaths();
  RefuseRelativeDestinations();
  const std::string& key = c_.Info.Header.UninstallKeyName;
  std::string journalFolder = c_.Options.InstallFolder;
  if (!IsFullPath(journalFolder)) journalFolder = machine_.EnvironmentVariable("WINDIR");
  TRollbackScope rollback(c_.Rollback, journalFolder, (key.empty() ? "setup" : key) + ".rollback");
  RunComponents(0);
  PrepareFirstPass();
  PrepareSecondPass();
  CopyStep();
  RegistryStep();
  ShortcutStep();
  PerFileActions();
  RunComponents(1);
  if (c_.Info.UninstallerEnabled()) WriteUninstaller();
  rollback.Commit();
}

void TInstallRun::RefuseRelativeDestinations() {
  // A relative path would land in whatever folder the elevated process happens to be in.
  for (const TCOMPILE_FILE_DATA& record : c_.Info.FileList)
    if ((record.Kind == kProductFile || record.Kind == kProductFolder) && !IsFullPath(record.Path))
      throw PlatformError(
          "the destination " + record.Path + " is no full path; nothing was installed",
          os_error::kInvalidName);
  if (c_.Info.UninstallerEnabled()) {
    const std::string folder = c_.Aliases.ExpandFolder(c_.Info.UninstallerPlace());
    if (!IsFullPath(folder))
      throw PlatformError(
          "the uninstaller's folder " + folder + " is no full path; nothing was installed",
          os_error::kInvalidName);
  }
}

void TInstallRun::ResolvePaths() {
  TCompileInfo& info = c_.Info;
  for (TCOMPILE_FILE_DATA& record : info.FileList) {
    if (record.Kind != kProductFile && record.Kind != kProductFolder) continue;
    const std::string old = record.Path;
    const std::string name = record.Kind == kProductFile ? FileNameOf(old) : std::string();
    record.Path = JoinPath(c_.Aliases.ExpandFolder(record.Folder), "") + "\\" + name;
    for (TCOMPILE_SHOTCUT_DATA& shortcut : info.ShortcutList) {
      if (shortcut.Target == old) shortcut.Target = record.Path;
      if (!shortcut.IconFile.empty() && shortcut.IconFile == old) shortcut.IconFile = record.Path;
    }
    for (const char* key : {names::kKeyRunApp, names::kKeyReadme}) {
      std::vector<std::string> items = SplitList(info.GetValue(names::kSectionFinished, key));
      if (items.size() < 2 || !SameText(items[1], old)) continue;
      items[1] = record.Path;
      info.SetValue(names::kSectionFinished, key, JoinList(items));
    }
  }
}

void TInstallRun::PrepareFirstPass() {
  for (const TCOMPILE_FILE_DATA& record : c_.Info.FileList) {
    if (record.Kind == kProductFile && Has(record.Flags, kFlagOverwrite) &&
        machine_.Exists(record.Path)) {
      SetFileAttributesFromFlags(machine_, record.Path, record.Flags, true);
      if (Has(record.Flags, kFlagRegister)) RegisterServer(machine_, record.Path, false);
      if (Has(record.Flags, kFlagSelfInstall)) CallSelfInstall(machine_, record.Path, false);
    } else if (record.Kind == kProductFolder) {
      SetFileAttributesFromFlags(machine_, record.Path, record.Flags, true);
    }
  }
}

void TInstallRun::PrepareSecondPass() {
  for (const TCOMPILE_FILE_DATA& record : c_.Info.FileList) {
    if (record.Kind == kProductFile && machine_.Exists(record.Path)) {
      if (Has(record.Flags, kFlagRegister)) RegisterServer(machine_, record.Path, false);
      if (Has(record.Flags, kFlagSelfInstall)) CallSelfInstall(machine_, record.Path, false);
      if (!Has(record.Flags, kFlagRegistryScript))
        SetFileAttributesFromFlags(machine_, record.Path, record.Flags, true);
    } else if (record.Kind == kProductFolder && machine_.FolderExists(record.Path)) {
      SetFileAttributesFromFlags(machine_, record.Path, record.Flags, true);
    }
  }
}

namespace {

// One product file on its way: written under a temporary name beside its destination and renamed
// once complete, so a failed run never leaves a destination half-written.
struct PendingFile {
  // Already there from an earlier record: neither written nor logged. In use: skipped after the
  // user was told, but logged as the product's.
  enum class State { Write, Present, InUse };
  TCOMPILE_FILE_DATA* Record = nullptr;
  State What = State::Write;
  // Something was at the destination when the file began.
  bool Replaces = false;
  std::string Temp;
  std::unique_ptr<File> Out;
};

}  // namespace

void TInstallRun::CopyStep() {
  TProgress& progress = c_.Progress;
  progress.Done = 1;
  progress.Total = 0;
  const std::string osText = std::to_string(c_.Os.major) + "." + std::to_string(c_.Os.minor);
  for (const TCOMPILE_FILE_DATA& record : c_.Info.FileList) {
    if (record.Kind == kProductFile && Has(record.Flags, kFlagOverwrite))
      progress.Total += record.Size;
    else if (record.Kind == kProductFolder && !machine_.FolderExists(record.Path))
      c_.UnsLog.CreateFolders(record.Path);
  }

  // A destination that only one record writes gets its time and attributes through the handle
  // that wrote it (unless an action may touch the file before they are set): two opens less per
  // file.
  std::unordered_map<std::string, int> writers;
  for (const TCOMPILE_FILE_DATA& record : c_.Info.FileList)
    if (record.Kind == kProductFile) ++writers[AsciiLowerCase(record.Path)];
  auto timeThroughHandle = [&](const TCOMPILE_FILE_DATA& record) {
    constexpr uint16_t kActions =
        kFlagRegister | kFlagSelfInstall | kFlagOpen | kFlagRegistryScript;
    return (record.Flags & kActions) == 0 && writers[AsciiLowerCase(record.Path)] == 1;
  };

  std::vector<TCOMPILE_FILE_DATA*> records;
  std::vector<uint32_t> indexes;
  for (TCOMPILE_FILE_DATA& record : c_.Info.FileList) {
    if (record.Kind != kProductFile) continue;
    if (!Has(record.Flags, kFlagOverwrite) && machine_.Exists(record.Path)) {
      LogLine(c_.Log, "file skipped, present and not to be overwritten: " + record.Path);
      continue;
    }
    if (!record.OsVersions.empty() &&
        AsciiLowerCase(record.OsVersions).find(osText) == std::string::npos) {
      LogLine(c_.Log, "file skipped, for Windows " + record.OsVersions + " only: " + record.Path);
      continue;
    }
    records.push_back(&record);
    indexes.push_back(record.Index);
  }

  auto report = [&] {
    if (c_.OnProgress) c_.OnProgress(progress);
  };
  PendingFile pending;
  ExtractCallbacks callbacks;
  callbacks.Begin = [&](size_t file) {
    pending = PendingFile{records[file]};
    const TCOMPILE_FILE_DATA& record = *pending.Record;
    const std::string& dest = record.Path;
    progress.CurrentFile = dest;
    // One look answers every question below for a destination that is not there, the usual case.
    const std::optional<uint32_t> found = machine_.Attributes(dest);
    pending.Replaces = found.has_value();
    // An earlier record may have written the same destination.
    if (!Has(record.Flags, kFlagOverwrite) && found) {
      pending.What = PendingFile::State::Present;
      LogLine(c_.Log, "file skipped, written by an earlier record: " + dest);
      return;
    }
    const std::string dir = FolderOf(dest);
    if (!machine_.FolderExists(dir)) c_.UnsLog.CreateFolders(dir);
    const std::string quoted = "\"" + dest + "\"";
    // No program holds a folder open so that closing it would help: the run cannot go on.
    if (found && (*found & file_attr::kDirectory))
      throw PlatformError(quoted + " is a folder; the file cannot be written there",
                          os_error::kAccessDenied);
    auto inUse = [&] {
      return machine_.Exists(dest) && machine_.OpenFile(dest, FileAccess::Read, file_share::kNone,
                                                        FileCreate::OpenExisting) == nullptr;
    };
    if (found && c_.Unattended && inUse())
      throw PlatformError("file in use by another program: " + dest, os_error::kSharingViolation);
    if (found && inUse()) c_.ShowBox(quoted + kInUseRetry, MessageButtons::Ok);
    if (found && inUse()) {
      c_.ShowBox(quoted + kInUseSkipped, MessageButtons::Ok);
      progress.Done += record.Size;
      pending.What = PendingFile::State::InUse;
      LogLine(c_.Log, "file skipped, in use by another program: " + dest);
      return;
    }
    // Written under a fresh random name, never one that exists: a planted file or link there
    // would take the product's bytes somewhere else.
    pending.Out = machine_.CreateUniqueFile(dir, "tz_", ".tmp", pending.Temp);
    if (!pending.Out) throw PlatformError("cannot write \"" + dest + "\"", machine_.LastError());
  };
  callbacks.Write = [&](size_t, std::span<const uint8_t> bytes) {
    if (pending.What != PendingFile::State::Write) return;
    pending.Out->Write(bytes.data(), bytes.size());
    progress.Done += int64_t(bytes.size());
    if (progress.Total == 0) progress.Total = progress.Done;
    report();
  };
  callbacks.Finish = [&](size_t, std::exception_ptr error) {
    const TCOMPILE_FILE_DATA& record = *pending.Record;
    if (pending.What == PendingFile::State::Present) return;
    if (pending.What == PendingFile::State::Write) {
      bool timeSet = false;
      bool attributesSet = false;
      if (!error && timeThroughHandle(record)) {
        // The time first: a read-only file can no longer be opened to set it.
        if (const std::optional<FileTime> utc = FileTimeFromRecord(machine_, record.FileTime))
          timeSet = pending.Out->SetLastWriteTime(*utc);
        attributesSet =
            timeSet && pending.Out->SetAttributes(FileAttributesFromFlags(record.Flags, false));
      }
      pending.Out.reset();
      if (error) {
        (void)machine_.RemoveFile(pending.Temp);
        try {
          std::rethrow_exception(error);
        } catch (const PlatformError& e) {
          throw PlatformError("cannot write \"" + record.Path + "\": " + e.what(), e.code());
        }
      }
      // The old file stays until the new one is complete, and a failure is the run's failure.
      if ((pending.Replaces && machine_.Exists(record.Path) && !machine_.RemoveFile(record.Path)) ||
          !machine_.RenameFile(pending.Temp, record.Path)) {
        const uint32_t reason = machine_.LastError();
        // A read-only file cannot be removed.
        if (attributesSet) (void)machine_.SetAttributes(pending.Temp, file_attr::kNormal);
        (void)machine_.RemoveFile(pending.Temp);
        throw PlatformError("cannot replace \"" + record.Path + "\"", reason);
      }
      LogLine(c_.Log, "file written: " + record.Path);
      if (timeSet) timeWritten_.insert(&record);
      if (attributesSet) attributesWritten_.insert(&record);
    }
    c_.UnsLog.AddFile(record.Path, record.Flags, kProductFile);
  };
  callbacks.OpenVolume = [&](uint32_t volume) -> std::shared_ptr<ByteSource> {
    if (c_.Sources.IsSplit()) {
      while (!c_.Sources.HasVolume(volume)) {
        if (c_.ShowBox(std::string(kNextDisc1) + "\r\n" + kNextDisc2, MessageButtons::OkCancel) ==
            MessageAnswer::Cancel) {
          c_.Terminated = true;
          throw TInstallAborted();
        }
      }
    }
    return c_.Sources.OpenPayloadSource(volume);
  };
  ParallelExtractOptions options;
  options.Threads = c_.Threads;
  // Any failure ends the run and the rollback undoes it, so a group need not be checked whole
  // before its files are written.
  options.Streaming = true;
  ExtractFiles(PayloadIndex(c_.Files, c_.Info.FileList), c_.Method, c_.Sources, c_.Codecs, indexes,
               callbacks, options);
}

void TInstallRun::RegistryStep() {
  for (TCOMPILE_REG_DATA& record : c_.Info.RegList) {
    WriteRegistryValue(machine_, c_.Aliases, record);
    c_.UnsLog.AddRegValue(record.Key, record.ValueName);
  }
}

void TInstallRun::ShortcutStep() {
  const TShortcutContext context{machine_, c_.UnsLog, c_.Options, c_.Os.major};
  for (const TCOMPILE_SHOTCUT_DATA& record : c_.Info.ShortcutList) CreateShortcut(context, record);
}

void TInstallRun::PerFileActions() {
  for (const TCOMPILE_FILE_DATA& record : c_.Info.FileList) {
    if (record.Kind == kProductFolder) {
      SetFileAttributesFromFlags(machine_, record.Path, record.Flags, false);
      continue;
    }
    if (record.Kind != kProductFile) continue;
    const std::string& path = record.Path;
    if (Has(record.Flags, kFlagRunKey)) SetRunEntry(machine_, path, false);
    if (Has(record.Flags, kFlagRegister)) RegisterServer(machine_, path, true);
    if (Has(record.Flags, kFlagSelfInstall)) CallSelfInstall(machine_, path, true);
    if (Has(record.Flags, kFlagOpen)) OpenInstalledFile(machine_, path, c_.Os.major);
    if (Has(record.Flags, kFlagRegistryScript)) {
      ImportRegistryScript(machine_, path);
      (void)machine_.RemoveFile(path);
    } else {
      // The time first: a read-only file can no longer be opened to set it.
      if (!timeWritten_.count(&record)) SetFileTimeFromRecord(machine_, path, record.FileTime);
      if (!attributesWritten_.count(&record))
        SetFileAttributesFromFlags(machine_, path, record.Flags, false);
    }
  }
}

void TInstallRun::RunComponents(uint8_t phase) {
  for (const TCOMPILE_COMPONENT_DATA& component : c_.Info.ComponentList) {
    if (component.RunAfter != phase) continue;
    // Whole items: "Tool" must not run when only "ToolKit" was chosen.
    if (!ListContainsItem(c_.Options.Components, component.Name)) continue;
    if (IsComponentInstalled(component)) continue;
    // Unattended, the component's silent command line, and then no window of its own.
    const bool silentLine = c_.Unattended && !component.SilentArguments.empty();
    const std::string& arguments = silentLine ? component.SilentArguments : component.Arguments;
    std::string program = component.ProgramPath;
    std::string parameters = arguments;
    const bool msi = EndsWithText(component.ProgramPath, ".msi");
    if (msi) {
      program = machine_.SystemProgram("msiexec.exe");
      if (program.empty()) continue;
      // Unattended, the package's install shows nothing and leaves the restart to the setup.
      parameters = "/i \"" + component.ProgramPath + "\"" +
                   (c_.Unattended ? " /qn /norestart" : "") +
                   (arguments.empty() ? "" : " " + arguments);
    }
    const StartResult result =
        RunAndWait(program, parameters, FolderOf(component.ProgramPath),
                   silentLine || (msi && c_.Unattended) ? WindowShow::Hidden : WindowShow::Normal);
    ComponentEnded(component, result);
  }
}

void TInstallRun::ComponentEnded(const TCOMPILE_COMPONENT_DATA& component,
                                 const StartResult& result) {
  constexpr uint32_t kRestartNeeded = 3010, kRestartStarted = 1641;
  const bool mayFail = ListContainsItem(component.Options, kComponentMayFail);
  const std::string name = "the component " + component.Name;
  std::string failure;
  if (!result.started) {
    failure = name + " could not be started (system error " + std::to_string(result.error) + ")";
  } else if (!result.waited) {
    return;  // the setup is ending; nobody waits for the code
  } else if (result.exitCode == 0) {
    LogLine(c_.Log, name + " ended with exit code 0");
    return;
  } else if (result.exitCode == kRestartNeeded || result.exitCode == kRestartStarted) {
    LogLine(c_.Log, name + " ended with exit code " + std::to_string(result.exitCode) +
                        ": installed, a restart completes it");
    c_.RestartNeeded = true;
    return;
  } else {
    failure = name + " ended with exit code " + std::to_string(result.exitCode);
  }
  if (mayFail) {
    LogLine(c_.Log, failure + " (it may fail: the setup goes on)");
    return;
  }
  LogLine(c_.Log, failure);
  throw std::runtime_error(failure + "; nothing was installed");
}

bool TInstallRun::IsComponentInstalled(const TCOMPILE_COMPONENT_DATA& component) {
  // Written with the leading backslash of a registry record, or without it.
  std::string_view regKey = component.RegKey;
  while (!regKey.empty() && regKey.front() == '\\') regKey.remove_prefix(1);
  if (regKey.empty()) return false;
  std::vector<std::string> items = SplitList(regKey, '\\');
  const RootKey root = items.empty()
                           ? RootKey::CurrentUser
                           : RootKeyFromName(items.front()).value_or(RootKey::CurrentUser);
  size_t slash = regKey.find('\\');
  std::string subkey =
      slash == std::string::npos ? std::string() : std::string(regKey.substr(slash + 1));
  std::unique_ptr<RegKey> key = machine_.OpenKey(root, subkey, false);
  return key && key->HasValue(component.RegValue);
}

StartResult TInstallRun::RunAndWait(const std::string& program, const std::string& parameters,
                                    const std::string& directory, WindowShow show) {
  ExecuteRequest request;
  request.file = program;
  request.parameters = parameters;
  request.directory = directory;
  request.show = show;
  request.wait.wait = true;
  request.wait.pollMilliseconds = 10;
  request.wait.stopWaiting = [this] { return c_.Terminated; };
  return machine_.Execute(request);
}

void TInstallRun::WriteUninstaller() {
  const std::string name = c_.Info.UninstallerName();
  const std::string folder = JoinPath(c_.Aliases.ExpandFolder(c_.Info.UninstallerPlace()), "");
  const std::string exePath = folder + "\\" + name + ".exe";
  const std::string logPath = folder + "\\" + name + ".log";
  if (!machine_.FolderExists(folder)) c_.UnsLog.CreateFolders(folder);
  machine_.WriteFileBytes(exePath, c_.UninstallerData.data(), c_.UninstallerData.size());
  LogLine(c_.Log, "uninstaller written: " + exePath);

  std::string caption = name;
  if (!c_.UninstallWord.empty() && FindText(caption, kUninstallWord) != std::string::npos)
    caption = ReplaceFirstText(caption, kUninstallWord, c_.UninstallWord);
  const TShortcutContext context{machine_, c_.UnsLog, c_.Options, c_.Os.major};
  CreateShortcutRecord(context, c_.Info.UninstallerShortcutPlace(), caption, exePath);

  c_.UnsLog.RegisterUninstall(exePath, c_.Info.ProductName(), c_.Info.ProductVersion(),
                              c_.Info.AuthorWebsite(), c_.Info.AuthorName(),
                              c_.Info.Header.UninstallKeyName, c_.Options.InstallFolder);
  c_.UnsLog.RegisterSizeAndDate(ProductBytes(c_.Info) + c_.UninstallerData.size());
  if (c_.UninstallTexts) c_.UnsLog.SetTexts(*c_.UninstallTexts);
  c_.UnsLog.SaveToFile(logPath);
  LogLine(c_.Log, "uninstall log written: " + logPath);
}

}  // namespace setupkit
