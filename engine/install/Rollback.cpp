// The install run's undo journal.
#include "engine/install/Rollback.h"

#include <cctype>

#include "common/text.h"

namespace setupkit {

namespace {

std::string ToHex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  for (char c : hex)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  const Bytes bytes = HexToBytes(hex);
  return std::string(bytes.begin(), bytes.end());
}

std::string Folded(const std::string& path) { return AsciiLowerCase(path); }

// The key's path and each of its parents, outermost first.
std::vector<std::string> KeyLevels(const std::string& subkey) {
  std::vector<std::string> levels;
  std::string level;
  for (const std::string& part : SplitPath(subkey, "\\")) {
    if (part.empty()) continue;
    level += (level.empty() ? "" : "\\") + part;
    levels.push_back(level);
  }
  return levels;
}

void RemoveWritable(Platform& machine, const std::string& path) {
  (void)machine.SetAttributes(path, file_attr::kNormal);
  (void)machine.RemoveFile(path);
}

// A key handed out while the journal is open: each value it changes is journaled first.
class JournaledKey : public RegKey {
 public:
  JournaledKey(TRollback& owner, RootKey root, std::string subkey, std::unique_ptr<RegKey> key)
      : owner_(owner), root_(root), subkey_(std::move(subkey)), key_(std::move(key)) {}
  bool SetValue(const std::string& name, const RegValue& value) override {
    if (owner_.Active()) owner_.NoteValue(root_, subkey_, name, key_->GetValue(name));
    return key_->SetValue(name, value);
  }
  std::optional<RegValue> GetValue(const std::string& name) override {
    return key_->GetValue(name);
  }
  bool DeleteValue(const std::string& name) override {
    if (owner_.Active()) owner_.NoteValue(root_, subkey_, name, key_->GetValue(name));
    return key_->DeleteValue(name);
  }
  std::vector<std::string> ValueNames() override { return key_->ValueNames(); }
  std::vector<std::string> SubkeyNames() override { return key_->SubkeyNames(); }

 private:
  TRollback& owner_;
  RootKey root_;
  std::string subkey_;
  std::unique_ptr<RegKey> key_;
};

// A journal found on disk is only as trustworthy as the folder it lies in: whoever could write
// there could have written it. So it may only undo files below that folder and in the shell
// folders the run puts shortcuts in, a kept file only back into its own folder; entries that reach
// elsewhere (other folders, the registry) are left, and the new run, which writes them again,
// undoes them from its own journal if it fails.
bool MayUndoFromDisk(const TRollbackEntry& e, const std::vector<std::string>& places) {
  using Kind = TRollbackEntry::Kind;
  auto below = [&](const std::string& path) {
    for (const std::string& place : places)
      if (!place.empty() && LiesBelow(path, place)) return true;
    return false;
  };
  switch (e.What) {
    case Kind::NewKey:
    case Kind::Value:
      return false;
    case Kind::Backup:
    case Kind::Renamed:
      return below(e.Path) && Folded(FolderOf(e.Path)) == Folded(FolderOf(e.Other));
    default:
      return below(e.Path);
  }
}

}  // namespace

std::string FormatRollbackEntry(const TRollbackEntry& e) {
  // Appended piece by piece: mingw's GCC 12 warns falsely about "|" + text.
  std::vector<std::string> fields{
      std::string(1, char(e.What)), ToHex(e.Path),     ToHex(e.Other),
      std::to_string(e.Number),     e.Old ? "1" : "0", e.Old ? std::to_string(e.Old->type) : "0"};
  fields.push_back(e.Old ? ToHex(std::string_view(reinterpret_cast<const char*>(e.Old->data.data()),
                                                  e.Old->data.size()))
                         : std::string());
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += '|';
    line += fields[i];
  }
  line += "\r\n";
  return line;
}

std::optional<TRollbackEntry> ParseRollbackEntry(const std::string& line) {
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == '\r' || c == '\n') continue;
    if (c == '|')
      fields.emplace_back();
    else
      fields.back() += c;
  }
  if (fields.size() != 7 || fields[0].size() != 1) return std::nullopt;
  TRollbackEntry e;
  const std::string kinds = "FBRDAKV";
  if (kinds.find(fields[0][0]) == std::string::npos) return std::nullopt;
  e.What = TRollbackEntry::Kind(fields[0][0]);
  auto path = FromHex(fields[1]);
  auto other = FromHex(fields[2]);
  auto data = FromHex(fields[6]);
  if (!path || !other || !data) return std::nullopt;
  e.Path = *path;
  e.Other = *other;
  try {
    e.Number = uint32_t(std::stoul(fields[3]));
    if (fields[4] == "1")
      e.Old = RegValue{uint32_t(std::stoul(fields[5])), Bytes(data->begin(), data->end())};
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return e;
}

TRollback::~TRollback() { Undo(); }

void TRollback::UndoLeftJournal(const std::string& path, const std::vector<std::string>* places) {
  if (!m_.FileExists(path)) return;
  std::vector<TRollbackEntry> entries;
  try {
    const Bytes bytes = m_.ReadFileBytes(path);
    std::string line;
    for (uint8_t b : bytes) {
      line += char(b);
      if (b != '\n') continue;
      if (auto entry = ParseRollbackEntry(line);
          entry && (!places || MayUndoFromDisk(*entry, *places)))
        entries.push_back(*entry);
      line.clear();
    }
  } catch (const PlatformError&) {
  }
  UndoEntries(m_, entries);
  RemoveWritable(m_, path);
}

void TRollback::Begin(const std::string& folder, const std::string& name) {
  Undo();
  Changing();
  // Elevated, the journal lies where only administrators may write, so a journal found there is
  // the killed run's own and is undone whole; elsewhere it is read as its folder's writer could
  // have written it.
  const std::string trusted = m_.ProtectedDataFolder(kJournalFolderName);
  // The folder and each of its parents, innermost first; a drive's root as "X:\".
  std::vector<std::string> dirs;
  for (std::string dir = folder; !dir.empty(); dir = FolderOf(dir)) {
    if (dir.size() == 2 && dir[1] == ':') dir += '\\';
    dirs.push_back(dir);
    if (dir.size() <= 3 && dir.ends_with('\\')) break;
  }
  // A journal left by a killed run without that folder lies in the innermost folder that existed
  // when it began.
  std::vector<std::string> places{
      "", m_.SpecialFolder(folder_id::kPrograms), m_.SpecialFolder(folder_id::kDesktop),
      m_.SpecialFolder(folder_id::kAppData), m_.SpecialFolder(folder_id::kCommonStartup)};
  if (!trusted.empty()) {
    UndoLeftJournal(JoinPath(trusted, name), nullptr);
  } else if (const std::string data = m_.SpecialFolder(folder_id::kCommonAppData); !data.empty()) {
    // An earlier elevated run's place that cannot be trusted now (or where nothing keeps access
    // lists): read as a journal in the product's folder is.
    places[0] = folder;
    UndoLeftJournal(JoinPath(JoinPath(data, kJournalFolderName), name), &places);
  }
  for (const std::string& dir : dirs) {
    places[0] = dir;
    UndoLeftJournal(JoinPath(dir, name), &places);
  }
  if (!trusted.empty()) dirs.insert(dirs.begin(), trusted);
  for (const std::string& dir : dirs) {
    if (!m_.FolderExists(dir)) continue;
    journalPath_ = JoinPath(dir, name);
    journal_ =
        m_.OpenFile(journalPath_, FileAccess::Write, file_share::kRead, FileCreate::CreateAlways);
    if (!journal_) throw PlatformError("cannot write to \"" + dir + "\"", m_.LastError());
    entries_.clear();
    made_.clear();
    return;
  }
  throw PlatformError("cannot find a folder for the journal of " + folder, os_error::kPathNotFound);
}

void TRollback::Commit() {
  Changing();
  if (!Active()) return;
  // Kept files first: a journal that outlives them still undoes the rest correctly.
  for (const TRollbackEntry& e : entries_)
    if (e.What == TRollbackEntry::Kind::Backup && m_.FileExists(e.Other))
      RemoveWritable(m_, e.Other);
  journal_.reset();
  RemoveWritable(m_, journalPath_);
  entries_.clear();
  made_.clear();
}

void TRollback::Undo() noexcept {
  Changing();
  if (!Active()) return;
  journal_.reset();
  try {
    UndoEntries(m_, entries_);
    RemoveWritable(m_, journalPath_);
  } catch (...) {
    // What cannot be undone now stays in the journal for the next run.
  }
  entries_.clear();
  made_.clear();
}

void TRollback::UndoEntries(Platform& m, const std::vector<TRollbackEntry>& entries) {
  using Kind = TRollbackEntry::Kind;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const TRollbackEntry& e = *it;
    try {
      switch (e.What) {
        case Kind::NewFile:
          if (m.FileExists(e.Path)) RemoveWritable(m, e.Path);
          break;
        case Kind::Backup:
          if (!m.FileExists(e.Other)) break;
          if (m.FileExists(e.Path)) RemoveWritable(m, e.Path);
          (void)m.RenameFile(e.Other, e.Path);
          break;
        case Kind::Renamed:
          if (m.Exists(e.Other) && !m.Exists(e.Path)) (void)m.RenameFile(e.Other, e.Path);
          break;
        case Kind::NewFolder:
          (void)m.RemoveFolder(e.Path);
          break;
        case Kind::Attributes:
          if (m.Exists(e.Path)) (void)m.SetAttributes(e.Path, e.Number);
          break;
        case Kind::NewKey: {
          auto key = m.OpenKey(RootKey(e.Number), e.Path, false);
          if (key && key->ValueNames().empty() && key->SubkeyNames().empty()) {
            key.reset();
            (void)m.DeleteKeyTree(RootKey(e.Number), e.Path);
          }
          break;
        }
        case Kind::Value: {
          auto key = m.OpenKey(RootKey(e.Number), e.Path, false);
          if (!key) break;
          if (e.Old)
            (void)key->SetValue(e.Other, *e.Old);
          else
            (void)key->DeleteValue(e.Other);
          break;
        }
      }
    } catch (...) {
      // One entry that cannot be undone does not stop the others.
    }
  }
}

void TRollback::Note(TRollbackEntry entry) {
  entries_.push_back(entry);
  const std::string line = FormatRollbackEntry(entry);
  journal_->Write(line.data(), line.size());
}

void TRollback::NoteValue(RootKey root, const std::string& subkey, const std::string& name,
                          std::optional<RegValue> old) {
  Note({TRollbackEntry::Kind::Value, subkey, name, uint32_t(root), std::move(old)});
}

std::string TRollback::KeepAside(const std::string& path) {
  const std::string dir = FolderOf(path);
  // A random name, so that nobody can put a file or a link there first; the copy and the rename
  // that make it both fail on a taken name.
  std::string kept;
  for (int attempt = 0; attempt < 16; ++attempt) {
    kept = dir + "\\" + m_.RandomName("tz_", ".bak");
    if (!m_.Exists(kept)) break;
  }
  return kept;
}

void TRollback::Forget(const std::string& kept) {
  // A name taken meanwhile holds someone else's file: undoing must not move it.
  if (!entries_.empty() && entries_.back().Other == kept) entries_.pop_back();
}

void TRollback::BeforeWriting(const std::string& path, bool keepOldAside) {
  const bool knownAbsent = !lastAbsent_.empty() && lastAbsent_ == path;
  Changing();
  if (made_.count(Folded(path))) return;
  if (knownAbsent || !m_.Exists(path)) {
    Note({TRollbackEntry::Kind::NewFile, path});
    made_.insert(Folded(path));
    return;
  }
  if (!keepOldAside) return;
  const std::string kept = KeepAside(path);
  Note({TRollbackEntry::Kind::Backup, path, kept});
  if (!m_.CopyFileTo(path, kept, true)) {
    Forget(kept);
    throw PlatformError("cannot keep a copy of " + path, m_.LastError());
  }
}

std::optional<uint32_t> TRollback::Attributes(const std::string& path) {
  std::optional<uint32_t> found = m_.Attributes(path);
  if (found)
    Changing();
  else
    lastAbsent_ = path;
  return found;
}

std::unique_ptr<File> TRollback::OpenFile(const std::string& path, FileAccess access,
                                          uint32_t share, FileCreate create) {
  if (Active() && create != FileCreate::OpenExisting)
    BeforeWriting(path, create == FileCreate::CreateAlways);
  Changing();
  return m_.OpenFile(path, access, share, create);
}

bool TRollback::SetAttributes(const std::string& path, uint32_t attributes) {
  Changing();
  if (Active() && !made_.count(Folded(path))) {
    if (auto old = m_.Attributes(path)) {
      uint32_t kept = *old & ~(file_attr::kDirectory | file_attr::kNormal);
      if (kept == 0) kept = file_attr::kNormal;
      Note({TRollbackEntry::Kind::Attributes, path, "", kept});
    }
  }
  return m_.SetAttributes(path, attributes);
}

bool TRollback::CreateFolder(const std::string& path) {
  Changing();
  if (Active() && !m_.Exists(path)) Note({TRollbackEntry::Kind::NewFolder, path});
  return m_.CreateFolder(path);
}

bool TRollback::RemoveFile(const std::string& path) {
  Changing();
  if (!Active() || made_.erase(Folded(path)) || !m_.FileExists(path)) return m_.RemoveFile(path);
  // Kept under another name until the run completes.
  const std::string kept = KeepAside(path);
  Note({TRollbackEntry::Kind::Backup, path, kept});
  if (m_.RenameFile(path, kept)) return true;
  Forget(kept);  // LastError stays the rename's
  return false;
}

bool TRollback::RenameFile(const std::string& from, const std::string& to) {
  Changing();
  if (Active()) {
    Note({TRollbackEntry::Kind::Renamed, from, to});
    if (made_.erase(Folded(from))) made_.insert(Folded(to));
  }
  return m_.RenameFile(from, to);
}

bool TRollback::CopyFileTo(const std::string& from, const std::string& to, bool failIfExists) {
  Changing();
  if (Active()) BeforeWriting(to, !failIfExists);
  return m_.CopyFileTo(from, to, failIfExists);
}

std::unique_ptr<RegKey> TRollback::OpenKey(RootKey root, const std::string& subkey, bool create) {
  if (!Active()) return m_.OpenKey(root, subkey, create);
  if (create) {
    for (const std::string& level : KeyLevels(subkey))
      if (!m_.OpenKey(root, level, false))
        Note({TRollbackEntry::Kind::NewKey, level, "", uint32_t(root)});
  }
  std::unique_ptr<RegKey> key = m_.OpenKey(root, subkey, create);
  if (!key) return nullptr;
  return std::make_unique<JournaledKey>(*this, root, subkey, std::move(key));
}

bool TRollback::CreateShellLink(const std::string& linkPath, const ShellLink& link) {
  Changing();
  if (Active()) BeforeWriting(linkPath, true);
  return m_.CreateShellLink(linkPath, link);
}

void TRollback::WriteUrlShortcut(const std::string& path, const std::string& url,
                                 const std::string& iconFile) {
  Changing();
  if (Active()) BeforeWriting(path, true);
  m_.WriteUrlShortcut(path, url, iconFile);
}

}  // namespace setupkit
