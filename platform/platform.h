#pragma once
// The seam between the installer core and the operating system. Every path and text that crosses
// it is a GBK byte string; each implementation converts at its own edge (UTF-16 for Win32, UTF-8
// host paths for the sandbox). Failures are reported Windows-style: a false, empty or null result
// and the Windows error number in LastError(), except where a method says it throws. Success
// results are [[nodiscard]]: a caller that ignores one on purpose says so with a (void) cast.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/bytes.h"
#include "common/guid.h"

namespace setupkit {

// Windows error numbers; the sandbox reports the same ones.
namespace os_error {
inline constexpr uint32_t kSuccess = 0;
inline constexpr uint32_t kFileNotFound = 2;
inline constexpr uint32_t kPathNotFound = 3;
inline constexpr uint32_t kAccessDenied = 5;
inline constexpr uint32_t kSharingViolation = 32;
inline constexpr uint32_t kBadNetPath = 53;
inline constexpr uint32_t kDiskFull = 112;
inline constexpr uint32_t kFileExists = 80;
inline constexpr uint32_t kInvalidParameter = 87;
inline constexpr uint32_t kInvalidName = 123;
inline constexpr uint32_t kDirNotEmpty = 145;
inline constexpr uint32_t kAlreadyExists = 183;
inline constexpr uint32_t kCancelled = 1223;
}  // namespace os_error

// ---- files ------------------------------------------------------------------------------------

// Attribute bits as Windows numbers them.
namespace file_attr {
inline constexpr uint32_t kReadOnly = 0x01;
inline constexpr uint32_t kHidden = 0x02;
inline constexpr uint32_t kSystem = 0x04;
inline constexpr uint32_t kDirectory = 0x10;
inline constexpr uint32_t kArchive = 0x20;
inline constexpr uint32_t kNormal = 0x80;
inline constexpr uint32_t kReparsePoint = 0x400;  // a junction or symbolic link
}  // namespace file_attr

// 100-nanosecond intervals since 1601-01-01 (a Windows FILETIME).
using FileTime = uint64_t;

enum class FileAccess { Read, Write, ReadWrite };

// Share bits: what other openers of the same file are still allowed to do.
namespace file_share {
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kRead = 1;
inline constexpr uint32_t kWrite = 2;
inline constexpr uint32_t kDelete = 4;
inline constexpr uint32_t kAll = 7;
}  // namespace file_share

// The Windows creation dispositions.
enum class FileCreate {
  OpenExisting,  // fails when missing
  CreateAlways,  // creates or truncates
  OpenAlways,    // opens or creates
  CreateNew,     // fails when present
  // Opens or creates, for writing at the end only, and only a plain file at that very path: never
  // through a link, a junction on the way or a second name of another file. For an elevated run's
  // log in a place somebody else may write.
  AppendPlain,
};

// An open file; closed when destroyed. Read, Write and Seek throw PlatformError on failure.
class File {
 public:
  virtual ~File() = default;
  // Up to size bytes; 0 only at the end of the file.
  virtual size_t Read(void* buffer, size_t size) = 0;
  // All bytes, or a PlatformError.
  virtual void Write(const void* data, size_t size) = 0;
  virtual void Seek(uint64_t position) = 0;
  virtual uint64_t Position() = 0;
  virtual uint64_t Size() = 0;
  // Only the last-write time changes; the file must be open for writing.
  [[nodiscard]] virtual bool SetLastWriteTime(FileTime utc) = 0;
  virtual std::optional<FileTime> LastWriteTime() = 0;
  // The attributes, as Platform::SetAttributes sets them by path, without opening the file again;
  // the file must be open for writing.
  [[nodiscard]] virtual bool SetAttributes(uint32_t attributes) = 0;
};

struct FolderEntry {
  std::string name;
  uint32_t attributes = 0;
  uint64_t size = 0;
  FileTime lastWriteTime = 0;
};

// GetDriveType's numbers.
enum class DriveType : uint32_t {
  Unknown = 0,
  NoRootDir = 1,
  Removable = 2,
  Fixed = 3,
  Remote = 4,
  CdRom = 5,
  RamDisk = 6,
};

// ---- registry ---------------------------------------------------------------------------------

enum class RootKey { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };

// "HKEY_LOCAL_MACHINE" and so on.
const char* RootKeyName(RootKey root);
// The root a name such as "HKEY_LOCAL_MACHINE" names, without regard to case; none for another.
std::optional<RootKey> RootKeyFromName(std::string_view name);

namespace reg_type {
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kSz = 1;
inline constexpr uint32_t kExpandSz = 2;
inline constexpr uint32_t kBinary = 3;
inline constexpr uint32_t kDword = 4;
inline constexpr uint32_t kMultiSz = 7;
inline constexpr uint32_t kQword = 11;
}  // namespace reg_type

// A value as the registry holds it. For the text types (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) data
// is the GBK text without the final terminator (REG_MULTI_SZ: each item followed by a zero byte);
// every other type keeps its raw bytes (REG_DWORD: four little-endian bytes).
struct RegValue {
  uint32_t type = reg_type::kNone;
  Bytes data;

  static RegValue String(const std::string& text);
  static RegValue Dword(uint32_t value);
  static RegValue Binary(Bytes bytes);
  bool IsText() const;
  std::string Text() const;  // data as text; meaningful for the text types
  std::optional<uint32_t> AsDword() const;
  bool operator==(const RegValue&) const = default;
};

// An open key; closed when destroyed. The value name "" is the key's default value.
class RegKey {
 public:
  virtual ~RegKey() = default;
  [[nodiscard]] virtual bool SetValue(const std::string& name, const RegValue& value) = 0;
  virtual std::optional<RegValue> GetValue(const std::string& name) = 0;
  [[nodiscard]] virtual bool DeleteValue(const std::string& name) = 0;
  virtual std::vector<std::string> ValueNames() = 0;
  virtual std::vector<std::string> SubkeyNames() = 0;

  [[nodiscard]] bool HasValue(const std::string& name) { return GetValue(name).has_value(); }
  [[nodiscard]] bool SetString(const std::string& name, const std::string& text) {
    return SetValue(name, RegValue::String(text));
  }
  [[nodiscard]] bool SetDword(const std::string& name, uint32_t v) {
    return SetValue(name, RegValue::Dword(v));
  }
  [[nodiscard]] bool SetBinary(const std::string& name, Bytes b) {
    return SetValue(name, RegValue::Binary(std::move(b)));
  }
  // The value's text when it is REG_SZ or REG_EXPAND_SZ.
  std::optional<std::string> GetString(const std::string& name);
};

// ---- shell and processes ----------------------------------------------------------------------

enum class WindowShow { Hidden, Normal, Minimized, Maximized };

// Waiting for a started program. The wait keeps the calling thread's window messages flowing; it
// ends when the program ends, when stopWaiting (asked after every wake) says so, or when a quit
// message arrives (which is posted again for the caller's own loop).
struct WaitOptions {
  bool wait = false;
  // 0: wake only for window messages; else also every pollMilliseconds.
  uint32_t pollMilliseconds = 0;
  std::function<bool()> stopWaiting;
};

// A start through the shell (ShellExecuteEx).
struct ExecuteRequest {
  std::string verb;  // "" for the default verb, "open", "runas", ...
  std::string file;  // a program, a document or an address
  std::string parameters;
  std::string directory;  // working folder; "" for none
  WindowShow show = WindowShow::Normal;
  bool noErrorUi = false;    // the shell shows no error box of its own
  bool noZoneCheck = false;  // no security-zone prompt for downloaded files
  bool ddeWait = false;      // wait for a DDE conversation to finish before returning
  // For the user rather than for the setup: when this process runs elevated, the desktop's shell
  // starts it, with the rights the user has without elevation (no wait then); where there is no
  // such shell it starts as any other request.
  bool asDesktopUser = false;
  WaitOptions wait;
};

// A start of a command line (CreateProcess).
struct ProcessRequest {
  std::string commandLine;
  // Variables set for the program on top of ours: the way to hand it a text that its command
  // line would have to escape.
  std::vector<std::pair<std::string, std::string>> environment;
  WindowShow show = WindowShow::Normal;
  bool idlePriority = false;
  WaitOptions wait;
};

struct StartResult {
  bool started = false;
  uint32_t error = os_error::kSuccess;  // why it did not start
  bool waited = false;                  // the wait ran until the program ended
  uint32_t exitCode = 0;                // meaningful when waited
};

struct ShellLink {
  std::string target;
  std::string arguments;
  std::string workingFolder;
  std::string description;
  std::string iconFile;  // "" for the target's own icon
  int iconIndex = 0;
  WindowShow show = WindowShow::Normal;
  bool operator==(const ShellLink&) const = default;
};

// Folder ids of the shell (CSIDL numbers).
namespace folder_id {
inline constexpr int kDesktop = 0x00;
inline constexpr int kPrograms = 0x02;
inline constexpr int kPersonal = 0x05;
inline constexpr int kFavorites = 0x06;
inline constexpr int kStartup = 0x07;
inline constexpr int kRecent = 0x08;
inline constexpr int kSendTo = 0x09;
inline constexpr int kStartMenu = 0x0B;
inline constexpr int kDesktopDirectory = 0x10;
inline constexpr int kFonts = 0x14;
inline constexpr int kTemplates = 0x15;
inline constexpr int kCommonStartMenu = 0x16;
inline constexpr int kCommonPrograms = 0x17;
inline constexpr int kCommonStartup = 0x18;
inline constexpr int kCommonDesktopDirectory = 0x19;
inline constexpr int kAppData = 0x1A;
inline constexpr int kLocalAppData = 0x1C;
inline constexpr int kCommonAppData = 0x23;
inline constexpr int kWindows = 0x24;
inline constexpr int kSystem = 0x25;
inline constexpr int kProgramFiles = 0x26;
inline constexpr int kProfile = 0x28;
inline constexpr int kProgramFilesCommon = 0x2B;
inline constexpr int kCommonDocuments = 0x2E;
}  // namespace folder_id

// The exact bytes of a ".url" file: "[InternetShortcut]", "URL=" + url and, with an icon,
// "IconFile=" + iconFile and "IconIndex=0"; every line ended by CR LF, texts in GBK as given.
std::string UrlShortcutText(const std::string& url, const std::string& iconFile);

// ---- system and dialogs -----------------------------------------------------------------------

struct OsVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t platformId = 0;  // 2 for the NT family
  std::string servicePack;  // "Service Pack 1"; "" for none
};

enum class MessageButtons { Ok, OkCancel, YesNo };
enum class MessageIcon { None, Information, Question, Warning, Error };
enum class MessageAnswer { Ok, Cancel, Yes, No };

// The names CreatePrivateFolder gives: the prefix and 16 lowercase hexadecimal digits.
inline constexpr char kPrivateFolderPrefix[] = "setup-";
bool IsPrivateFolderName(std::string_view name);

// ---- the platform -----------------------------------------------------------------------------

class Platform {
 public:
  virtual ~Platform() = default;

  // The Windows error number of the last failed call.
  virtual uint32_t LastError() const = 0;

  // Files and folders. Paths are absolute ("C:\..."); a folder path may end with a backslash.
  virtual std::unique_ptr<File> OpenFile(const std::string& path, FileAccess access, uint32_t share,
                                         FileCreate create) = 0;
  // nullopt when the file or folder does not exist.
  virtual std::optional<uint32_t> Attributes(const std::string& path) = 0;
  [[nodiscard]] virtual bool SetAttributes(const std::string& path, uint32_t attributes) = 0;
  // One level; fails when the parent is missing or the name exists.
  [[nodiscard]] virtual bool CreateFolder(const std::string& path) = 0;
  // An empty folder only.
  [[nodiscard]] virtual bool RemoveFolder(const std::string& path) = 0;
  [[nodiscard]] virtual bool RemoveFile(const std::string& path) = 0;
  // Fails when to exists.
  [[nodiscard]] virtual bool RenameFile(const std::string& from, const std::string& to) = 0;
  [[nodiscard]] virtual bool CopyFileTo(const std::string& from, const std::string& to,
                                        bool failIfExists) = 0;
  // Every entry of the folder, hidden and system ones included, without "." and "..".
  virtual std::vector<FolderEntry> ListFolder(const std::string& folder) = 0;
  // Bytes available to the caller on the drive that holds path; nullopt when it cannot be asked.
  virtual std::optional<uint64_t> FreeSpace(const std::string& path) = 0;
  // root is "X:\".
  virtual DriveType DriveTypeOf(const std::string& root) = 0;
  // Bit 0 for A: up to bit 25 for Z:.
  virtual uint32_t LogicalDrives() = 0;
  // Local time (as the machine's time zone has it) to UTC and back.
  virtual FileTime LocalToUtc(FileTime local) = 0;
  virtual FileTime UtcToLocal(FileTime utc) = 0;

  // Registry. subkey may start or end with a backslash; names are compared without case.
  // nullptr when the key is missing (create false) or cannot be opened or made.
  virtual std::unique_ptr<RegKey> OpenKey(RootKey root, const std::string& subkey, bool create) = 0;
  // The key with all its subkeys and values.
  [[nodiscard]] virtual bool DeleteKeyTree(RootKey root, const std::string& subkey) = 0;

  // Shell and processes.
  virtual StartResult Execute(const ExecuteRequest& request) = 0;
  virtual StartResult StartProcess(const ProcessRequest& request) = 0;
  // The folder without a trailing backslash; "" when the shell has none.
  virtual std::string SpecialFolder(int folderId) = 0;
  // The name the shell shows for a folder or a drive root (a drive's label, a special folder's
  // own name in the user's language). Here: the last part of the path, "X:" for a drive root.
  virtual std::string DisplayName(const std::string& path);
  // Throws PlatformError when the shell-link object cannot be made; false when saving fails.
  [[nodiscard]] virtual bool CreateShellLink(const std::string& linkPath,
                                             const ShellLink& link) = 0;
  virtual std::optional<ShellLink> ReadShellLink(const std::string& linkPath) = 0;
  // Writes UrlShortcutText, replacing any file of that name; throws PlatformError on failure.
  virtual void WriteUrlShortcut(const std::string& path, const std::string& url,
                                const std::string& iconFile) = 0;
  // Invokes every shell verb of the file whose name contains nameContains (byte match on the GBK
  // name, "&" included as the shell spells it); returns how many. Throws PlatformError when the
  // shell's automation object, the folder or the item cannot be had. On a real machine only where
  // programs may pin to the taskbar (Windows 7 to 8.1), and in an elevated process only through the
  // desktop user's own shell (none there: nothing is invoked).
  virtual int InvokeVerbs(const std::string& path, const std::string& nameContains) = 0;

  // System.
  virtual std::string EnvironmentVariable(const std::string& name) = 0;  // "" when undefined
  virtual OsVersion GetOsVersion() = 0;
  // What the user's settings put between the whole and the decimal part of a number shown to
  // them (GBK). Here: ".".
  virtual std::string DecimalSeparator();
  // As the system reports it, with its trailing backslash.
  virtual std::string TempFolder() = 0;
  // A new folder with a random name, made by this call (an existing name is never reused), that
  // only administrators and the system may write to when the process runs elevated; it then lies
  // in the system's temporary folder, where nobody else may rename or remove it, and otherwise in
  // TempFolder(). It stays held (nobody can rename or replace it) until RemoveFolder removes it or
  // the platform goes. Files the runtime later loads or runs go there. Its full path without a
  // trailing backslash; "" on failure.
  virtual std::string CreatePrivateFolder() = 0;
  // The runtime's own folder of that name in the machine's program data, for records a later run
  // trusts (the journal of a killed install run). Made with a private folder's access list when
  // missing; an existing one serves only when nobody but administrators and the system may write
  // to it or change who may. Only an elevated process has one: without elevation there is nobody
  // to keep out. Its full path without a trailing backslash; "" when there is none.
  virtual std::string ProtectedDataFolder(const std::string& name) = 0;
  virtual Guid NewGuid() = 0;
  // The running program's own file.
  virtual std::string ProgramPath() = 0;
  // That file, open for reading with only reading shared, and the very file the process was
  // started from (a file put in its place since is refused). Null, with LastError, when it cannot
  // be opened.
  virtual std::unique_ptr<File> OpenProgramFile() = 0;
  // Enables the shutdown privilege and asks for a restart.
  [[nodiscard]] virtual bool RestartWindows() = 0;

  // A modal message box owned by the active window.
  virtual MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                                    MessageButtons buttons, MessageIcon icon) = 0;

  // Conveniences over the calls above.
  [[nodiscard]] bool Exists(const std::string& path) { return Attributes(path).has_value(); }
  [[nodiscard]] bool FileExists(const std::string& path);
  [[nodiscard]] bool FolderExists(const std::string& path);
  // Whether path (with or without a trailing backslash) is a folder CreatePrivateFolder made:
  // named as it names folders, in the place it makes them, and (on a real machine) one that only
  // administrators may change when the process runs elevated. Here: directly inside TempFolder().
  [[nodiscard]] virtual bool IsPrivateFolder(const std::string& path);
  // Creates the folder and every missing parent.
  [[nodiscard]] bool CreateFolderTree(const std::string& path);
  // prefix + 16 random hex digits + suffix: a name nobody can guess ahead of us.
  std::string RandomName(const std::string& prefix, const std::string& suffix);
  // A new file of a random name in folder, created exclusively (a name already taken is never
  // opened, another is drawn); path receives its full name. Null, with LastError, when the
  // folder refuses it or every name drawn was taken.
  std::unique_ptr<File> CreateUniqueFile(const std::string& folder, const std::string& prefix,
                                         const std::string& suffix, std::string& path);
  // A tool of the system folder by its full path ("regsvr32.exe"); "" when there is none. A bare
  // name would be looked for in the program's own folder first.
  std::string SystemProgram(const std::string& name);
  // Whole-file helpers: reading lets others read and write meanwhile; writing replaces the file
  // and shares nothing. Both throw PlatformError on failure.
  Bytes ReadFileBytes(const std::string& path);
  void WriteFileBytes(const std::string& path, const void* data, size_t size);
  void WriteFileBytes(const std::string& path, const std::string& text) {
    WriteFileBytes(path, text.data(), text.size());
  }
};

}  // namespace setupkit
