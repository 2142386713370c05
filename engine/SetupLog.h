#pragma once
// The install log of a setup run: a UTF-8 text file, one event a line, each stamped with the
// local time; and the view of the machine through which the run's every change is logged and
// every message box is answered when no person is there.
#include <functional>
#include <memory>
#include <string>

#include "engine/install/InstallLogSink.h"
#include "platform/platform.h"

namespace setupkit {

// Appends to the file; lines of a second setup started meanwhile follow ours instead of
// overwriting them. A log that cannot be written costs the run nothing: the first failure is
// reported once through OnFault and the lines are dropped from then on.
class TSetupLog : public TInstallLogSink {
 public:
  TSetupLog(Platform& machine, std::string path, std::function<void(const std::string&)> onFault);
  void Line(std::string_view text) override;
  const std::string& Path() const { return FPath; }

 private:
  void Fail(const std::string& why);

  Platform& FMachine;
  std::string FPath;
  std::function<void(const std::string&)> FOnFault;
  std::unique_ptr<File> FFile;
  bool FFailed = false;
};

// "2026-03-15 12:00:00.123" from a local FILETIME.
std::string FormatLogTime(FileTime local);

// Forwards everything to the machine and logs what changes it: folders, registry values and
// keys, shortcuts, programs started, restarts, message boxes and their answers. Unattended, a
// box is not shown: it gets its safe answer (OK, Cancel, No).
class TLoggingPlatform : public Platform {
 public:
  TLoggingPlatform(Platform& machine, TInstallLogSink* log, bool unattended)
      : FMachine(machine), FLog(log), FUnattended(unattended) {}

  uint32_t LastError() const override { return FMachine.LastError(); }
  std::unique_ptr<File> OpenFile(const std::string& path, FileAccess access, uint32_t share,
                                 FileCreate create) override {
    return FMachine.OpenFile(path, access, share, create);
  }
  std::optional<uint32_t> Attributes(const std::string& path) override {
    return FMachine.Attributes(path);
  }
  bool SetAttributes(const std::string& path, uint32_t attributes) override {
    return FMachine.SetAttributes(path, attributes);
  }
  bool CreateFolder(const std::string& path) override;
  bool RemoveFolder(const std::string& path) override { return FMachine.RemoveFolder(path); }
  bool RemoveFile(const std::string& path) override { return FMachine.RemoveFile(path); }
  bool RenameFile(const std::string& from, const std::string& to) override {
    return FMachine.RenameFile(from, to);
  }
  bool CopyFileTo(const std::string& from, const std::string& to, bool failIfExists) override {
    return FMachine.CopyFileTo(from, to, failIfExists);
  }
  std::vector<FolderEntry> ListFolder(const std::string& folder) override {
    return FMachine.ListFolder(folder);
  }
  std::optional<uint64_t> FreeSpace(const std::string& path) override {
    return FMachine.FreeSpace(path);
  }
  DriveType DriveTypeOf(const std::string& root) override { return FMachine.DriveTypeOf(root); }
  uint32_t LogicalDrives() override { return FMachine.LogicalDrives(); }
  FileTime LocalToUtc(FileTime local) override { return FMachine.LocalToUtc(local); }
  FileTime UtcToLocal(FileTime utc) override { return FMachine.UtcToLocal(utc); }
  std::unique_ptr<RegKey> OpenKey(RootKey root, const std::string& subkey, bool create) override;
  bool DeleteKeyTree(RootKey root, const std::string& subkey) override;
  StartResult Execute(const ExecuteRequest& request) override;
  StartResult StartProcess(const ProcessRequest& request) override;
  std::string SpecialFolder(int folderId) override { return FMachine.SpecialFolder(folderId); }
  std::string DisplayName(const std::string& path) override { return FMachine.DisplayName(path); }
  bool CreateShellLink(const std::string& linkPath, const ShellLink& link) override;
  std::optional<ShellLink> ReadShellLink(const std::string& linkPath) override {
    return FMachine.ReadShellLink(linkPath);
  }
  void WriteUrlShortcut(const std::string& path, const std::string& url,
                        const std::string& iconFile) override;
  int InvokeVerbs(const std::string& path, const std::string& nameContains) override {
    return FMachine.InvokeVerbs(path, nameContains);
  }
  std::string EnvironmentVariable(const std::string& name) override {
    return FMachine.EnvironmentVariable(name);
  }
  OsVersion GetOsVersion() override { return FMachine.GetOsVersion(); }
  std::string TempFolder() override { return FMachine.TempFolder(); }
  std::string CreatePrivateFolder() override { return FMachine.CreatePrivateFolder(); }
  bool IsPrivateFolder(const std::string& path) override { return FMachine.IsPrivateFolder(path); }
  std::string ProtectedDataFolder(const std::string& name) override {
    return FMachine.ProtectedDataFolder(name);
  }
  Guid NewGuid() override { return FMachine.NewGuid(); }
  std::string ProgramPath() override { return FMachine.ProgramPath(); }
  std::unique_ptr<File> OpenProgramFile() override { return FMachine.OpenProgramFile(); }
  bool RestartWindows() override;
  MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                            MessageButtons buttons, MessageIcon icon) override;

 private:
  void Log(const std::string& text) { LogLine(FLog, text); }

  Platform& FMachine;
  TInstallLogSink* FLog;
  bool FUnattended;
};

}  // namespace setupkit
