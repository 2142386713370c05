#pragma once
// The real machine: wide-character Win32 calls, GBK converted with code page 936 at each call.
// Free of <windows.h> so module entry points can hold one without pulling the API in.
#include <vector>

#include "platform/platform.h"
#include "platform/win32/private_folder.h"

namespace setupkit {

class Win32Platform : public Platform {
 public:
  // ownerWindow (an HWND) owns the shell's windows started through Execute and the special-folder
  // lookups; message boxes are owned by whatever window is active.
  explicit Win32Platform(void* ownerWindow = nullptr) : owner_(ownerWindow) {}
  void SetOwnerWindow(void* ownerWindow) { owner_ = ownerWindow; }

  uint32_t LastError() const override { return lastError_; }
  std::unique_ptr<File> OpenFile(const std::string& path, FileAccess access, uint32_t share,
                                 FileCreate create) override;
  std::optional<uint32_t> Attributes(const std::string& path) override;
  [[nodiscard]] bool SetAttributes(const std::string& path, uint32_t attributes) override;
  [[nodiscard]] bool CreateFolder(const std::string& path) override;
  [[nodiscard]] bool RemoveFolder(const std::string& path) override;
  [[nodiscard]] bool RemoveFile(const std::string& path) override;
  [[nodiscard]] bool RenameFile(const std::string& from, const std::string& to) override;
  [[nodiscard]] bool CopyFileTo(const std::string& from, const std::string& to,
                                bool failIfExists) override;
  std::vector<FolderEntry> ListFolder(const std::string& folder) override;
  std::optional<uint64_t> FreeSpace(const std::string& path) override;
  DriveType DriveTypeOf(const std::string& root) override;
  uint32_t LogicalDrives() override;
  FileTime LocalToUtc(FileTime local) override;
  FileTime UtcToLocal(FileTime utc) override;
  std::unique_ptr<RegKey> OpenKey(RootKey root, const std::string& subkey, bool create) override;
  [[nodiscard]] bool DeleteKeyTree(RootKey root, const std::string& subkey) override;
  StartResult Execute(const ExecuteRequest& request) override;
  StartResult StartProcess(const ProcessRequest& request) override;
  std::string SpecialFolder(int folderId) override;
  std::string DisplayName(const std::string& path) override;
  [[nodiscard]] bool CreateShellLink(const std::string& linkPath, const ShellLink& link) override;
  std::optional<ShellLink> ReadShellLink(const std::string& linkPath) override;
  void WriteUrlShortcut(const std::string& path, const std::string& url,
                        const std::string& iconFile) override;
  int InvokeVerbs(const std::string& path, const std::string& nameContains) override;
  std::string EnvironmentVariable(const std::string& name) override;
  OsVersion GetOsVersion() override;
  std::string DecimalSeparator() override;
  std::string TempFolder() override;
  std::string CreatePrivateFolder() override;
  bool IsPrivateFolder(const std::string& path) override;
  std::string ProtectedDataFolder(const std::string& name) override;
  Guid NewGuid() override;
  std::string ProgramPath() override;
  std::unique_ptr<File> OpenProgramFile() override;
  // A file of ours for a handle someone else opened (it is duplicated; the owner keeps its own).
  // Null, with LastError, when it cannot be duplicated.
  std::unique_ptr<File> FileFromHandle(void* handle);
  [[nodiscard]] bool RestartWindows() override;
  MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                            MessageButtons buttons, MessageIcon icon) override;

 private:
  bool Check(bool ok);

  void* owner_;
  uint32_t lastError_ = 0;
  // The private folders made, held until removed.
  std::vector<PrivateFolder> heldFolders_;
};

}  // namespace setupkit
