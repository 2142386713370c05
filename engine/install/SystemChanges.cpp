#include "engine/install/SystemChanges.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "uninstall/UnsLib.h"

namespace setupkit {

namespace {

constexpr char kRunKey[] = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kStartPageKey[] = "SoftWare\\MicroSoft\\Internet Explorer\\Main";

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Started and left running; a failed start is not reported.
void StartCommand(Platform& platform, const std::string& commandLine, bool wait) {
  ProcessRequest request;
  request.commandLine = commandLine;
  request.show = WindowShow::Normal;
  request.wait.wait = wait;
  platform.StartProcess(request);
}

// regedit sits in the Windows folder; some systems have it in the system folder too, and there a
// 32-bit setup gets the 32-bit one, as it would by name.
std::string RegeditPath(Platform& platform) {
  const std::string inSystem = platform.SystemProgram("regedit.exe");
  if (!inSystem.empty() && platform.FileExists(inSystem)) return inSystem;
  const std::string windows = platform.SpecialFolder(folder_id::kWindows);
  return windows.empty() ? std::string() : windows + "\\regedit.exe";
}

// A system tool started by its full path; without one it is not started at all.
void StartSystemTool(Platform& platform, const std::string& tool, const std::string& arguments,
                     bool wait) {
  if (tool.empty()) return;
  StartCommand(platform, Quoted(tool) + " " + arguments, wait);
}

}  // namespace

void WriteRegistryValue(Platform& platform, const TPathAliases& aliases,
                        TCOMPILE_REG_DATA& record) {
  auto [root, subkey] = SplitRegistryKey(record.Key);
  // A key without a subkey names a root itself, where a setup has nothing to write.
  if (subkey.find_first_not_of('\\') == std::string::npos) return;
  std::unique_ptr<RegKey> key = platform.OpenKey(root, subkey, true);
  if (!key || record.ValueName.empty()) return;
  // A value that cannot be written is not reported; the log lists it all the same.
  switch (record.ValueType) {
    case kRegString: {
      record.ValueName = aliases.ExpandValueAliases(record.ValueName);
      record.Value = aliases.ExpandValueAliases(record.Value);
      (void)key->SetString(record.ValueName == "@" ? std::string() : record.ValueName,
                           record.Value);
      break;
    }
    case kRegDword:
      (void)key->SetDword(record.ValueName, uint32_t(HexToNumber(record.Value)));
      break;
    case kRegBinary:
      (void)key->SetBinary(record.ValueName, HexToBytes(record.Value));
      break;
    default:
      break;
  }
}

void SetRunEntry(Platform& platform, const std::string& path, bool remove) {
  std::unique_ptr<RegKey> key = platform.OpenKey(RootKey::LocalMachine, kRunKey, true);
  if (!key) return;
  const std::string name = FileNameOf(path);
  // Registry failures are not reported.
  if (remove) {
    (void)key->DeleteValue(name);
    return;
  }
  // Unquoted, a blank lets Windows try "C:\Program.exe" first.
  (void)key->SetString(name, path.find(' ') == std::string::npos ? path : Quoted(path));
}

void RegisterServer(Platform& platform, const std::string& path, bool doRegister) {
  StartSystemTool(platform, platform.SystemProgram("regsvr32.exe"),
                  (doRegister ? "/s " : "/s/u ") + Quoted(path), false);
}

void CallSelfInstall(Platform& platform, const std::string& path, bool install) {
  StartCommand(platform, Quoted(path) + (install ? " -Install" : " -unInstall"), false);
}

void OpenInstalledFile(Platform& platform, const std::string& path, uint32_t osMajor) {
  ExecuteRequest request;
  request.file = path;
  request.show = WindowShow::Normal;
  if (osMajor >= 6) {
    request.verb = "runas";
    request.noErrorUi = true;
    request.noZoneCheck = true;
    request.wait.wait = true;
    StartResult result = platform.Execute(request);
    if (!result.started && result.error == os_error::kCancelled) throw TInstallAborted();
    return;
  }
  request.verb = "Open";
  request.directory = FolderOf(path);
  platform.Execute(request);
}

void ImportRegistryScript(Platform& platform, const std::string& path) {
  StartSystemTool(platform, RegeditPath(platform), "/s " + Quoted(path), true);
}

uint32_t FileAttributesFromFlags(uint16_t flags, bool resetOnly) {
  uint32_t attributes = file_attr::kNormal;
  if (!resetOnly) {
    if (flags & kFlagReadOnly) attributes |= file_attr::kReadOnly;
    if (flags & kFlagHidden) attributes |= file_attr::kHidden;
    // "Normal" is only valid alone.
    if (attributes != file_attr::kNormal) attributes &= ~file_attr::kNormal;
  }
  return attributes;
}

void SetFileAttributesFromFlags(Platform& platform, const std::string& path, uint16_t flags,
                                bool resetOnly) {
  (void)platform.SetAttributes(path, FileAttributesFromFlags(flags, resetOnly));  // not reported
}

std::optional<FileTime> FileTimeFromRecord(Platform& platform, double fileTime) {
  constexpr int64_t kDaysFrom1601To1899 = 109205;
  constexpr uint64_t kTicksPerSecond = 10000000;
  // Times a DOS date cannot hold (before 1980, after 2107) are clamped to its range: the file
  // then shows the nearest date it can carry rather than the moment of the installation.
  constexpr double kFirstDay = 29221;                    // 1980-01-01
  constexpr double kLastTime = 75971 + 86398.0 / 86400;  // 2107-12-31 23:59:58
  if (!std::isfinite(fileTime)) return std::nullopt;
  fileTime = std::clamp(fileTime, kFirstDay, kLastTime);
  double days = std::floor(fileTime);
  auto milliseconds = int64_t(std::llround((fileTime - days) * 86400000.0));
  int64_t seconds = milliseconds / 1000;
  seconds -= seconds % 2;  // DOS times keep two-second steps
  int64_t total = (int64_t(days) + kDaysFrom1601To1899) * 86400 + seconds;
  return platform.LocalToUtc(FileTime(total) * kTicksPerSecond);
}

void SetFileTimeFromRecord(Platform& platform, const std::string& path, double fileTime) {
  const std::optional<FileTime> utc = FileTimeFromRecord(platform, fileTime);
  if (!utc) return;
  std::unique_ptr<File> file = platform.OpenFile(
      path, FileAccess::Write, file_share::kRead | file_share::kWrite, FileCreate::OpenExisting);
  if (file) (void)file->SetLastWriteTime(*utc);  // not reported
}

void OpenFile(Platform& platform, const std::string& path) {
  if (path.empty()) return;
  ExecuteRequest request;
  request.asDesktopUser = true;
  request.verb = "Open";
  request.file = path;
  request.directory = FolderOf(path);
  platform.Execute(request);
}

void ApplyStartPage(Platform& platform, const std::string& url) {
  std::unique_ptr<RegKey> key = platform.OpenKey(RootKey::CurrentUser, kStartPageKey, true);
  if (key) (void)key->SetString("Start Page", url);
}

void OpenLink(Platform& platform, const std::string& url) {
  ExecuteRequest request;
  request.asDesktopUser = true;
  request.verb = "open";
  request.file = url;
  request.show = WindowShow::Maximized;
  platform.Execute(request);
}

// A restart the system refuses leaves the machine running; there is nobody left to tell.
void RestartWindows(Platform& platform) { (void)platform.RestartWindows(); }

}  // namespace setupkit
