#pragma once
// The install run's undo journal. The run reaches the machine through this platform; while a
// journal is open, every change is written to the journal file before it is made, and a file the
// run replaces or removes is kept beside it under a temporary name until the run completes. A run
// that fails is undone from the journal in memory; a run that was killed leaves its journal file,
// which the next run finds and undoes before it starts.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace setupkit {

struct TRollbackEntry {
  enum class Kind : char {
    NewFile = 'F',     // Path made by the run
    Backup = 'B',      // Path kept as Other until the run completes
    Renamed = 'R',     // Path renamed to Other
    NewFolder = 'D',   // Path made by the run
    Attributes = 'A',  // Path had the attributes Number
    NewKey = 'K',      // the key Path under root Number made by the run
    Value = 'V',       // the value Other of key Path under root Number, which was Old (or none)
  };
  Kind What = Kind::NewFile;
  std::string Path;
  std::string Other;
  uint32_t Number = 0;
  std::optional<RegValue> Old;
  bool operator==(const TRollbackEntry&) const = default;
};

// One journal line, and back; nullopt for a line that holds no entry.
std::string FormatRollbackEntry(const TRollbackEntry& entry);
std::optional<TRollbackEntry> ParseRollbackEntry(const std::string& line);

// The folder in the machine's program data that holds the journals of elevated runs. Made once
// and kept: removing it when empty would race with another product's run about to write there.
inline constexpr char kJournalFolderName[] = "setupkit";

class TRollback : public Platform {
 public:
  explicit TRollback(Platform& machine) : m_(machine) {}
  ~TRollback() override;

  // Undoes the journal named name that a killed run left in the protected program-data folder,
  // or in folder or one of its parents, then starts a journal of that name in the protected
  // folder (elevated) or else in the innermost folder of folder's path that exists. Throws
  // PlatformError when the journal cannot be made.
  void Begin(const std::string& folder, const std::string& name);
  // The run is complete: the kept files and the journal go.
  void Commit();
  // The run failed: everything journaled is undone, newest first, as far as the machine lets.
  void Undo() noexcept;
  bool Active() const { return journal_ != nullptr; }
  const std::vector<TRollbackEntry>& Entries() const { return entries_; }

  // ---- Platform: read calls pass through; changes are journaled first while active ----
  uint32_t LastError() const override { return m_.LastError(); }
  std::unique_ptr<File> OpenFile(const std::string& path, FileAccess access, uint32_t share,
                                 FileCreate create) override;
  std::optional<uint32_t> Attributes(const std::string& path) override;
  bool SetAttributes(const std::string& path, uint32_t attributes) override;
  bool CreateFolder(const std::string& path) override;
  bool RemoveFolder(const std::string& path) override {
    Changing();
    return m_.RemoveFolder(path);
  }
  bool RemoveFile(const std::string& path) override;
  bool RenameFile(const std::string& from, const std::string& to) override;
  bool CopyFileTo(const std::string& from, const std::string& to, bool failIfExists) override;
  std::vector<FolderEntry> ListFolder(const std::string& folder) override {
    return m_.ListFolder(folder);
  }
  std::optional<uint64_t> FreeSpace(const std::string& path) override { return m_.FreeSpace(path); }
  DriveType DriveTypeOf(const std::string& root) override { return m_.DriveTypeOf(root); }
  uint32_t LogicalDrives() override { return m_.LogicalDrives(); }
  FileTime LocalToUtc(FileTime local) override { return m_.LocalToUtc(local); }
  FileTime UtcToLocal(FileTime utc) override { return m_.UtcToLocal(utc); }
  std::unique_ptr<RegKey> OpenKey(RootKey root, const std::string& subkey, bool create) override;
  bool DeleteKeyTree(RootKey root, const std::string& subkey) override {
    return m_.DeleteKeyTree(root, subkey);
  }
  StartResult Execute(const ExecuteRequest& request) override {
    Changing();
    return m_.Execute(request);
  }
  StartResult StartProcess(const ProcessRequest& request) override {
    Changing();
    return m_.StartProcess(request);
  }
  std::string SpecialFolder(int folderId) override { return m_.SpecialFolder(folderId); }
  bool CreateShellLink(const std::string& linkPath, const ShellLink& link) override;
  std::optional<ShellLink> ReadShellLink(const std::string& linkPath) override {
    return m_.ReadShellLink(linkPath);
  }
  void WriteUrlShortcut(const std::string& path, const std::string& url,
                        const std::string& iconFile) override;
  int InvokeVerbs(const std::string& path, const std::string& nameContains) override {
    Changing();
    return m_.InvokeVerbs(path, nameContains);
  }
  std::string EnvironmentVariable(const std::string& name) override {
    return m_.EnvironmentVariable(name);
  }
  OsVersion GetOsVersion() override { return m_.GetOsVersion(); }
  std::string TempFolder() override { return m_.TempFolder(); }
  std::string CreatePrivateFolder() override {
    Changing();
    return m_.CreatePrivateFolder();
  }
  bool IsPrivateFolder(const std::string& path) override { return m_.IsPrivateFolder(path); }
  std::string ProtectedDataFolder(const std::string& name) override {
    return m_.ProtectedDataFolder(name);
  }
  Guid NewGuid() override { return m_.NewGuid(); }
  std::string ProgramPath() override { return m_.ProgramPath(); }
  std::unique_ptr<File> OpenProgramFile() override { return m_.OpenProgramFile(); }
  bool RestartWindows() override {
    Changing();
    return m_.RestartWindows();
  }
  MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                            MessageButtons buttons, MessageIcon icon) override {
    Changing();  // the person may change the machine meanwhile
    return m_.ShowMessage(text, caption, buttons, icon);
  }

  // Journals a change of the value of an open key; used by the keys this platform hands out.
  void NoteValue(RootKey root, const std::string& subkey, const std::string& name,
                 std::optional<RegValue> old);

 private:
  // Writes the entry to the journal before its change is made; throws when it cannot.
  void Note(TRollbackEntry entry);
  // Whatever comes next may change the machine: a path found absent may be there now.
  void Changing() { lastAbsent_.clear(); }
  // A file about to be made or replaced at path: a new one is noted, an existing one kept aside.
  void BeforeWriting(const std::string& path, bool keepOldAside);
  // A free random name beside path for the old file.
  std::string KeepAside(const std::string& path);
  // Drops the last entry when it kept a file aside as kept and that failed.
  void Forget(const std::string& kept);
  static void UndoEntries(Platform& machine, const std::vector<TRollbackEntry>& entries);
  // Undoes and removes the journal a killed run left at path, if any: every entry, or with
  // places only those MayUndoFromDisk allows.
  void UndoLeftJournal(const std::string& path, const std::vector<std::string>* places);

  Platform& m_;
  std::unique_ptr<File> journal_;
  std::string journalPath_;
  std::vector<TRollbackEntry> entries_;
  std::set<std::string> made_;  // files made by the run, by lower-cased path
  // The path the last call found absent, when nothing that could have made it came since: the
  // look before a new file is made (on Wine a search of its folder) is not done twice.
  std::string lastAbsent_;
};

// Begins a journal (when there is a rollback) and undoes it unless committed.
class TRollbackScope {
 public:
  TRollbackScope(TRollback* rollback, const std::string& folder, const std::string& name)
      : rollback_(rollback) {
    if (rollback_) rollback_->Begin(folder, name);
  }
  ~TRollbackScope() {
    if (rollback_) rollback_->Undo();
  }
  TRollbackScope(const TRollbackScope&) = delete;
  TRollbackScope& operator=(const TRollbackScope&) = delete;
  void Commit() {
    if (rollback_) rollback_->Commit();
  }

 private:
  TRollback* rollback_;
};

}  // namespace setupkit
