#pragma once
// A simulated Windows 7 machine (32-bit, Simplified Chinese, user "Administrator") inside a host
// folder, for native tests and for previewing a setup on Linux.
//
//   <root>/C/...           drive C:, and one folder per further drive letter
//   <root>/registry.reg    the registry, "Windows Registry Editor Version 5.00" text in UTF-16LE
//                          with a byte-order mark as regedit writes it; read back on the next run
//                          (a file without the mark is read as UTF-8)
//   <root>/attributes.txt  attributes a host file cannot hold (read-only, hidden, system)
//
// Names are found without regard to ASCII case, like on Windows. The five registry roots are
// independent trees (HKEY_CURRENT_USER is no view into HKEY_USERS here). Shell links are written as
// small
// "[ShellLink]" text files that ReadShellLink reads back. Programs are never run: starts, links,
// shortcuts, verbs, restarts and message boxes go to a journal the caller reads, and message-box
// answers come from a script the caller fills. The sandbox must outlive the files and keys it
// opened. Saving happens in the destructor and in Save().
#include <deque>
#include <filesystem>
#include <map>
#include <set>

#include "platform/platform.h"

namespace setupkit {

enum class JournalKind { Execute, StartProcess, ShellLink, UrlShortcut, Verb, Restart, MessageBox };

struct JournalEntry {
  JournalKind kind = JournalKind::Execute;
  // Execute: the file; StartProcess: the command line; ShellLink, UrlShortcut: the file written;
  // Verb: the file whose verb was invoked.
  std::string path;
  std::string verb;        // Execute: the shell verb; Verb: the verb's name
  std::string parameters;  // Execute: the parameters; UrlShortcut: the address
  std::string directory;   // Execute: the working folder
  WindowShow show = WindowShow::Normal;
  bool waited = false;
  bool idlePriority = false;                                     // StartProcess
  std::vector<std::pair<std::string, std::string>> environment;  // StartProcess
  bool asDesktopUser = false;                                    // Execute
  ShellLink link;                                                // ShellLink
  // MessageBox
  std::string text;
  std::string caption;
  MessageButtons buttons = MessageButtons::Ok;
  MessageIcon icon = MessageIcon::None;
  MessageAnswer answer = MessageAnswer::Ok;

  // One line of GBK text for logs and the preview.
  std::string Describe() const;
};

class SandboxPlatform : public Platform {
 public:
  // Opens the machine in root, making a fresh Windows 7 folder tree when drive C: is missing.
  // Throws DataError when registry.reg cannot be read.
  explicit SandboxPlatform(std::filesystem::path root);
  ~SandboxPlatform() override;
  SandboxPlatform(const SandboxPlatform&) = delete;
  SandboxPlatform& operator=(const SandboxPlatform&) = delete;

  // ---- configuration (every default can be overridden) ----
  void SetEnvironmentVariable(const std::string& name, const std::string& value);
  void RemoveEnvironmentVariable(const std::string& name);
  void SetSpecialFolder(int folderId, const std::string& path);
  void SetOsVersion(const OsVersion& version) { osVersion_ = version; }
  void SetDecimalSeparator(const std::string& separator) { decimalSeparator_ = separator; }
  // Whether the program runs elevated, as a setup does (the default): its private folders then
  // lie in the Windows folder's Temp, not in the user's temporary folder.
  void SetElevated(bool elevated) { elevated_ = elevated; }
  bool Elevated() const { return elevated_; }
  // Where CreatePrivateFolder makes its folders, with a trailing backslash.
  std::string PrivateFolderParent();
  void SetProgramPath(const std::string& path) { programPath_ = path; }
  // The next NewGuid calls return these, in order; random ones after.
  void QueueGuids(std::vector<Guid> guids) {
    guids_.insert(guids_.end(), guids.begin(), guids.end());
  }
  // Minutes to add to UTC for local time; China Standard Time (480) by default.
  void SetUtcOffsetMinutes(int minutes) { utcOffsetMinutes_ = minutes; }
  // Makes the drive's folder; freeSpace nullopt means the host's free space.
  void SetDrive(char letter, DriveType type, std::optional<uint64_t> freeSpace = std::nullopt);
  // Shell verbs named as an English system names them, so no Chinese verb matches.
  void SetEnglishShellVerbs(bool english) { englishVerbs_ = english; }
  // Decides the result of every Execute and StartProcess; by default a start succeeds with exit
  // code 0, except an Execute of a missing "X:\..." file, which fails with "file not found".
  void SetStartHandler(std::function<StartResult(const JournalEntry&)> handler) {
    startHandler_ = std::move(handler);
  }
  // Answers for the next message boxes, in order; with none left a box gets its first button.
  void QueueMessageAnswer(MessageAnswer answer) { answers_.push_back(answer); }

  // ---- faults: what a run leaves when the machine fails under it ----
  // File writes past this many more bytes fail with "disk full" after writing what fits.
  void SetDiskFullAfter(uint64_t bytes) { diskRoom_ = bytes; }
  // Nothing below folder may be made, written, renamed or removed: a folder the user may only read.
  void SetReadOnlyFolder(const std::string& folder);
  // The program dies at its n-th change from now (1: the next). That change and every later one
  // fail, so the machine keeps what was done before. A change: a file made, opened for writing,
  // written, renamed, copied or removed, attributes or a time set, a folder made or removed, a key
  // opened for creation, a value set or deleted, a key tree deleted.
  void KillAtChange(uint64_t n) { killAt_ = changes_ + n; }
  // A new program starts on the machine the dead one left.
  void Revive() {
    killed_ = false;
    killAt_ = 0;
  }
  uint64_t Changes() const { return changes_; }
  bool Killed() const { return killed_; }

  // ---- what happened ----
  const std::vector<JournalEntry>& Journal() const { return journal_; }
  void ClearJournal() { journal_.clear(); }
  bool IsPinned(const std::string& linkPath);
  // The host path a Windows path maps to (existing names matched without case).
  std::filesystem::path HostPath(const std::string& path);
  const std::filesystem::path& Root() const { return root_; }
  // Writes registry.reg and attributes.txt now.
  void Save();
  // The registry as registry.reg would hold it, before the UTF-16 encoding (GBK text).
  std::string RegistryText() const;

  // ---- Platform ----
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
  [[nodiscard]] bool CreateShellLink(const std::string& linkPath, const ShellLink& link) override;
  std::optional<ShellLink> ReadShellLink(const std::string& linkPath) override;
  void WriteUrlShortcut(const std::string& path, const std::string& url,
                        const std::string& iconFile) override;
  int InvokeVerbs(const std::string& path, const std::string& nameContains) override;
  std::string EnvironmentVariable(const std::string& name) override;
  OsVersion GetOsVersion() override { return osVersion_; }
  std::string DecimalSeparator() override { return decimalSeparator_; }
  std::string TempFolder() override;
  // Held like the real machine's: the folder cannot be renamed until RemoveFolder removes it.
  std::string CreatePrivateFolder() override;
  bool IsPrivateFolder(const std::string& path) override;
  // Below the program-data folder; the machine has no access lists, so an existing folder serves.
  std::string ProtectedDataFolder(const std::string& name) override;
  Guid NewGuid() override;
  std::string ProgramPath() override { return programPath_; }
  std::unique_ptr<File> OpenProgramFile() override;
  [[nodiscard]] bool RestartWindows() override;
  MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                            MessageButtons buttons, MessageIcon icon) override;

  // Internal pieces, public so the file and key objects of the implementation can reach them.
  struct Resolved;
  struct OpenHandle {
    FileAccess access;
    uint32_t share;
  };
  struct RegNode;
  void Release(const std::string& key, const OpenHandle* handle);
  // Counts a change; false once the program is dead.
  bool Change();
  // How many of size bytes still fit on the disk; takes them.
  uint64_t TakeRoom(uint64_t size);
  // Sets the attributes of what is at the host key, an existing file or folder.
  bool StoreAttributes(const std::string& key, bool folder, uint32_t attributes);

 private:
  bool Resolve(const std::string& path, Resolved& out);
  bool Fail(uint32_t error) {
    lastError_ = error;
    return false;
  }
  static char AsciiUpperDrive(char c);
  bool SharingAllows(const std::string& key, FileAccess access, uint32_t share) const;
  // A change below a read-only folder: fails with access denied.
  bool Denied(const std::string& key);
  bool HeldWithout(const std::string& key, uint32_t shareBit) const;
  // The folder at key is a held private folder, or holds one: Windows refuses to rename it.
  bool HeldBelow(const std::string& key) const;
  uint32_t StoredAttributes(const std::string& key, bool folder) const;
  void MoveAttributes(const std::string& fromKey, const std::string& toKey);
  void MakeDefaultMachine();
  void LoadRegistry();
  void LoadAttributes();
  std::vector<std::string> VerbsOf(const std::string& path);
  StartResult Started(const JournalEntry& entry);

  std::filesystem::path root_;
  uint32_t lastError_ = 0;
  std::map<std::string, std::string> environment_;  // by folded name
  std::map<int, std::string> specialFolders_;
  OsVersion osVersion_{6, 1, 7601, 2, "Service Pack 1"};
  std::string decimalSeparator_ = ".";
  std::string programPath_ = "C:\\setup.exe";
  int utcOffsetMinutes_ = 480;
  std::map<char, DriveType> driveTypes_;
  std::map<char, uint64_t> freeSpace_;
  bool englishVerbs_ = false;
  bool elevated_ = true;
  std::set<std::string> heldFolders_;  // host keys of private folders made
  std::function<StartResult(const JournalEntry&)> startHandler_;
  std::deque<MessageAnswer> answers_;
  std::deque<Guid> guids_;
  std::vector<JournalEntry> journal_;
  std::set<std::string> pinned_;                  // host keys of pinned links
  std::multimap<std::string, OpenHandle*> open_;  // host key -> open handles
  std::map<std::string, uint32_t> attributes_;    // host key -> attributes set explicitly
  std::map<RootKey, std::shared_ptr<RegNode>> registry_;
  std::optional<uint64_t> diskRoom_;
  std::vector<std::string> readOnlyFolders_;  // host keys
  uint64_t changes_ = 0;
  uint64_t killAt_ = 0;  // 0: never
  bool killed_ = false;
};

}  // namespace setupkit
