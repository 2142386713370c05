#include "package/compile_info.h"

#include <bit>
#include <limits>

#include "common/text.h"
#include "package/setting_names.h"

namespace setupkit {
namespace {

// Smallest stream size of each record: its strings empty.
constexpr size_t kMinInfoRecord = 3 * 4 + 1;
constexpr size_t kMinFileRecord = 4 + 3 * 4 + 8 + 8 + 1 + 2;
constexpr size_t kMinRegRecord = 4 * 4 + 1;
constexpr size_t kMinShortcutRecord = 6 * 4 + 1;
constexpr size_t kMinComponentRecord = 7 * 4 + 1 + 4;

SetupListInfo ReadListInfo(ByteReader& r) {
  SetupListInfo l;
  l.Count = r.u32();
  l.Offset = r.u32();
  l.Size = r.u32();
  return l;
}

// Positions r at the list and checks that its count can fit in the bytes after it, so no
// allocation follows a count the data cannot hold.
void SeekList(ByteReader& r, const SetupListInfo& list, size_t minRecord, const char* name) {
  if (list.Offset > r.size())
    throw DamagedPackage(std::string("setup data: the ") + name + " offset " +
                         std::to_string(list.Offset) + " is past the end (" +
                         std::to_string(r.size()) + " bytes)");
  r.seek(list.Offset);
  if (list.Count > r.remaining() / minRecord)
    throw DamagedPackage(std::string("setup data: the ") + name + " count " +
                         std::to_string(list.Count) + " is too large for the " +
                         std::to_string(r.remaining()) + " bytes after it");
}

// Header: two format words, five (count, offset, size) triples, three short texts.
TSetupDataHeader ReadHeader(ByteReader& r) {
  if (r.size() < kSetupDataHeaderSize)
    throw DamagedPackage("setup data of " + std::to_string(r.size()) +
                         " bytes is shorter than its 836-byte header");
  TSetupDataHeader h;
  h.FormatWord = r.u32();
  h.FormatWord2 = r.u32();
  h.InfoList = ReadListInfo(r);
  h.FileList = ReadListInfo(r);
  h.RegList = ReadListInfo(r);
  h.ShortcutList = ReadListInfo(r);
  h.ComponentList = ReadListInfo(r);
  h.Reserved68 = r.fixedText(kShortTextSize);
  h.Reserved324 = r.fixedText(kShortTextSize);
  h.UninstallKeyName = r.fixedText(kShortTextSize);
  return h;
}

// TCOMPILE_INFO_DATA: Section, Key, Value, Kind.
TCOMPILE_INFO_DATA ReadInfo(ByteReader& r) {
  TCOMPILE_INFO_DATA d;
  d.Section = r.countedString();
  d.Key = r.countedString();
  d.Value = r.countedString();
  d.Kind = r.u8();
  return d;
}

// TCOMPILE_FILE_DATA: Index, Path, Folder, OsVersions, Size, FileTime, Kind, Flags.
TCOMPILE_FILE_DATA ReadFile(ByteReader& r) {
  TCOMPILE_FILE_DATA d;
  d.Index = r.u32();
  d.Path = r.countedString();
  d.Folder = r.countedString();
  d.OsVersions = r.countedString();
  d.Size = r.i64();
  d.FileTime = std::bit_cast<double>(r.u64());
  d.Kind = r.u8();
  d.Flags = r.u16();
  return d;
}

// TCOMPILE_REG_DATA: Key, ValueName, Value, reserved, ValueType.
TCOMPILE_REG_DATA ReadReg(ByteReader& r) {
  TCOMPILE_REG_DATA d;
  d.Key = r.countedString();
  d.ValueName = r.countedString();
  d.Value = r.countedString();
  d.Reserved = r.countedString();
  d.ValueType = r.u8();
  return d;
}

// TCOMPILE_SHOTCUT_DATA: Location, Name, Target, Arguments, Description, IconFile, Kind.
TCOMPILE_SHOTCUT_DATA ReadShortcut(ByteReader& r) {
  TCOMPILE_SHOTCUT_DATA d;
  d.Location = r.countedString();
  d.Name = r.countedString();
  d.Target = r.countedString();
  d.Arguments = r.countedString();
  d.Description = r.countedString();
  d.IconFile = r.countedString();
  d.Kind = r.u8();
  return d;
}

// TCOMPILE_COMPONENT_DATA: Name, Arguments, ProgramPath, RegKey, RegValue, SilentArguments,
// Options, RunAfter, Size.
TCOMPILE_COMPONENT_DATA ReadComponent(ByteReader& r) {
  TCOMPILE_COMPONENT_DATA d;
  d.Name = r.countedString();
  d.Arguments = r.countedString();
  d.ProgramPath = r.countedString();
  d.RegKey = r.countedString();
  d.RegValue = r.countedString();
  d.SilentArguments = r.countedString();
  d.Options = r.countedString();
  d.RunAfter = r.u8();
  d.Size = r.u32();
  return d;
}

template <typename Record, typename ReadRecord>
void ReadList(ByteReader& r, const SetupListInfo& list, size_t minRecord, const char* name,
              ReadRecord read, std::vector<Record>& out) {
  SeekList(r, list, minRecord, name);
  out.clear();
  out.reserve(list.Count);
  for (uint32_t i = 0; i < list.Count; ++i) out.push_back(read(r));
}

void WriteInfo(ByteWriter& w, const TCOMPILE_INFO_DATA& d) {
  w.countedString(d.Section);
  w.countedString(d.Key);
  w.countedString(d.Value);
  w.u8(d.Kind);
}

void WriteFile(ByteWriter& w, const TCOMPILE_FILE_DATA& d) {
  w.u32(d.Index);
  w.countedString(d.Path);
  w.countedString(d.Folder);
  w.countedString(d.OsVersions);
  w.i64(d.Size);
  w.u64(std::bit_cast<uint64_t>(d.FileTime));
  w.u8(d.Kind);
  w.u16(d.Flags);
}

void WriteReg(ByteWriter& w, const TCOMPILE_REG_DATA& d) {
  w.countedString(d.Key);
  w.countedString(d.ValueName);
  w.countedString(d.Value);
  w.countedString(d.Reserved);
  w.u8(d.ValueType);
}

void WriteShortcut(ByteWriter& w, const TCOMPILE_SHOTCUT_DATA& d) {
  w.countedString(d.Location);
  w.countedString(d.Name);
  w.countedString(d.Target);
  w.countedString(d.Arguments);
  w.countedString(d.Description);
  w.countedString(d.IconFile);
  w.u8(d.Kind);
}

void WriteComponent(ByteWriter& w, const TCOMPILE_COMPONENT_DATA& d) {
  w.countedString(d.Name);
  w.countedString(d.Arguments);
  w.countedString(d.ProgramPath);
  w.countedString(d.RegKey);
  w.countedString(d.RegValue);
  w.countedString(d.SilentArguments);
  w.countedString(d.Options);
  w.u8(d.RunAfter);
  w.u32(d.Size);
}

template <typename Record, typename WriteRecord>
SetupListInfo WriteList(ByteWriter& w, const std::vector<Record>& list, WriteRecord write) {
  SetupListInfo info;
  info.Count = uint32_t(list.size());
  info.Offset = uint32_t(w.size());
  for (const Record& record : list) write(w, record);
  info.Size = uint32_t(w.size() - info.Offset);
  return info;
}

void PatchListInfo(ByteWriter& w, size_t pos, const SetupListInfo& info) {
  w.patchU32(pos, info.Count);
  w.patchU32(pos + 4, info.Offset);
  w.patchU32(pos + 8, info.Size);
}

struct PathVariable {
  std::string_view written;
  std::string_view name;
};
constexpr PathVariable kPathVariables[] = {
    {"%PROGRAMFILES%", "PROGRAMFILES"},
    {"%WINDIR%", "WINDIR"},
    {"%SYSTEMDRIVE%", "SYSTEMDRIVE"},
};

}  // namespace

void TCompileInfo::Parse() {
  ByteReader r(DataStream, "damaged package: setup data");
  Header = ReadHeader(r);
  ReadList(r, Header.InfoList, kMinInfoRecord, "settings list", ReadInfo, InfoList);
  ReadList(r, Header.FileList, kMinFileRecord, "file list", ReadFile, FileList);
  ReadList(r, Header.RegList, kMinRegRecord, "registry list", ReadReg, RegList);
  ReadList(r, Header.ShortcutList, kMinShortcutRecord, "shortcut list", ReadShortcut, ShortcutList);
  ReadList(r, Header.ComponentList, kMinComponentRecord, "component list", ReadComponent,
           ComponentList);
}

Bytes TCompileInfo::Serialize() const {
  ByteWriter w;
  w.u32(Header.FormatWord);
  w.u32(Header.FormatWord2);
  w.zeros(5 * 12);  // list triples, patched below
  w.fixedText(Header.Reserved68, kShortTextSize);
  w.fixedText(Header.Reserved324, kShortTextSize);
  w.fixedText(Header.UninstallKeyName, kShortTextSize);
  SetupListInfo lists[] = {
      WriteList(w, InfoList, WriteInfo),
      WriteList(w, FileList, WriteFile),
      WriteList(w, RegList, WriteReg),
      WriteList(w, ShortcutList, WriteShortcut),
      WriteList(w, ComponentList, WriteComponent),
  };
  for (size_t i = 0; i < 5; ++i) PatchListInfo(w, 8 + 12 * i, lists[i]);
  return w.take();
}

std::string TCompileInfo::GetValue(std::string_view section, std::string_view key) const {
  for (const TCOMPILE_INFO_DATA& d : InfoList)
    if (SameText(d.Section, section) && SameText(d.Key, key)) return d.Value;
  return {};
}

void TCompileInfo::SetValue(std::string_view section, std::string_view key,
                            std::string_view value) {
  for (TCOMPILE_INFO_DATA& d : InfoList)
    if (SameText(d.Section, section) && SameText(d.Key, key)) {
      d.Value = value;
      return;
    }
}

void TCompileInfo::EnabledPages(std::vector<std::string>& pages) const {
  pages.clear();
  for (const TCOMPILE_INFO_DATA& d : InfoList)
    if (d.Kind == kPageEntry) pages.push_back(d.Section);
}

void TCompileInfo::ComponentNames(std::vector<std::string>& names) const {
  names.clear();
  for (const TCOMPILE_COMPONENT_DATA& c : ComponentList) names.push_back(c.Name);
}

std::string TCompileInfo::LanguageFile() const {
  for (const TCOMPILE_FILE_DATA& f : FileList)
    if (f.Kind == kLanguageFile) return f.Path;
  return {};
}

namespace {

// Recorded sizes come from the package: a negative one (folders carry -1) adds nothing, and a sum
// past the largest size stays there, "more than any disk", instead of wrapping round.
void AddSize(int64_t& sum, int64_t size) {
  if (size <= 0) return;
  sum = sum > std::numeric_limits<int64_t>::max() - size ? std::numeric_limits<int64_t>::max()
                                                         : sum + size;
}

}  // namespace

int64_t TCompileInfo::BaseFilesSize() const {
  int64_t sum = 0;
  for (const TCOMPILE_FILE_DATA& f : FileList)
    if (f.Kind == kProductFile) AddSize(sum, f.Size);
  return sum;
}

int64_t TCompileInfo::SupportFilesSize() const {
  int64_t sum = 0;
  for (const TCOMPILE_FILE_DATA& f : FileList)
    if (f.Kind == kWizardResource || f.Kind == kComponentProgram || f.Kind == kLanguageFile)
      AddSize(sum, f.Size);
  return sum;
}

void TCompileInfo::ReplaceComponentProgram(std::string_view oldPath, std::string_view newPath) {
  for (TCOMPILE_COMPONENT_DATA& c : ComponentList)
    if (c.ProgramPath == oldPath) {
      c.ProgramPath = newPath;
      return;
    }
}

std::string TCompileInfo::SecondItem(std::string_view text) {
  std::vector<std::string> items = SplitList(text);
  return items.size() >= 2 ? items[1] : std::string();
}

bool TCompileInfo::IsYes(std::string_view section, std::string_view key) const {
  return GetValue(section, key) == names::kYes;
}

std::string TCompileInfo::ProductName() const { return GetValue("", names::kKeyProductName); }
std::string TCompileInfo::ProductVersion() const { return GetValue("", names::kKeyProductVersion); }
std::string TCompileInfo::AuthorName() const { return GetValue("", names::kKeyAuthorName); }
std::string TCompileInfo::AuthorWebsite() const { return GetValue("", names::kKeyAuthorWebsite); }
bool TCompileInfo::ShowLoadProgress() const { return IsYes("", names::kKeyShowLoadProgress); }
std::string TCompileInfo::BackgroundPicture() const {
  return GetValue("", names::kKeyBackgroundPicture);
}
std::string TCompileInfo::BackgroundMusic() const {
  return GetValue("", names::kKeyBackgroundMusic);
}
std::string TCompileInfo::MessageBefore() const { return GetValue("", names::kKeyMessageBefore); }
bool TCompileInfo::RebootAfterFinish() const { return IsYes("", names::kKeyRebootAfterFinish); }
std::string TCompileInfo::MessageAfter() const { return GetValue("", names::kKeyMessageAfter); }
std::string TCompileInfo::LinkAfter() const { return GetValue("", names::kKeyLinkAfter); }

std::string TCompileInfo::StartMenuFolderName() const {
  std::string value = GetValue(names::kSectionStartMenuFolder, names::kKeyDefaultFolderName);
  return value == names::kProductNameVariable ? ProductName() : value;
}

std::string TCompileInfo::DefaultInstallPath(const EnvironmentLookup& environment) const {
  std::string value = GetValue(names::kSectionInstallFolder, names::kKeyDefaultInstallPath);
  std::string path;
  for (const std::string& part : SplitPath(value, "\\")) {
    std::string replaced = part;
    for (const auto& [written, variable] : kPathVariables)
      if (SameText(part, written)) replaced = environment(variable);
    if (SameText(part, names::kProductNameVariable)) replaced = ProductName();
    if (!path.empty()) path += '\\';
    path += replaced;
  }
  return path;
}

std::string TCompileInfo::AutoLocateRule() const {
  return GetValue(names::kSectionInstallFolder, names::kKeyAutoLocate);
}
bool TCompileInfo::DesktopShortcut() const {
  return IsYes(names::kSectionAdditionalTasks, names::kKeyDesktopShortcut);
}
bool TCompileInfo::QuickLaunchShortcut() const {
  return IsYes(names::kSectionAdditionalTasks, names::kKeyQuickLaunchShortcut);
}
std::string TCompileInfo::RunAppValue() const {
  return GetValue(names::kSectionFinished, names::kKeyRunApp);
}
std::string TCompileInfo::StartPageValue() const {
  return GetValue(names::kSectionFinished, names::kKeyStartPage);
}
std::string TCompileInfo::ReadmeValue() const {
  return GetValue(names::kSectionFinished, names::kKeyReadme);
}

bool TCompileInfo::UninstallerEnabled() const {
  return GetValue(names::kSectionCompile, names::kKeyUninstaller) == names::kEnabled;
}

// Left to right; text a replacement inserted is not scanned again.
std::string TCompileInfo::WithProductName(std::string_view text) const {
  const std::string_view variable = names::kProductNameVariable;
  const std::string product = ProductName();
  std::string out;
  size_t from = 0;
  for (size_t at; (at = FindText(text, variable, from)) != std::string::npos;
       from = at + variable.size()) {
    out.append(text.substr(from, at - from));
    out += product;
  }
  out.append(text.substr(from));
  return out;
}

std::string TCompileInfo::UninstallerName() const {
  return WithProductName(GetValue(names::kSectionCompile, names::kKeyUninstallerName));
}
std::string TCompileInfo::UninstallerPlace() const {
  return GetValue(names::kSectionCompile, names::kKeyUninstallerPlace);
}
std::string TCompileInfo::UninstallerShortcutPlace() const {
  return WithProductName(GetValue(names::kSectionCompile, names::kKeyUninstallerShortcutPlace));
}

std::string TCompileInfo::DefaultLanguage() const {
  std::string value = GetValue(names::kSectionCompile, names::kKeyLanguagePacks);
  if (value.empty()) return names::kSimplifiedChinese;
  std::vector<std::string> items = SplitList(value);
  return items.empty() ? std::string() : items.front();
}

bool TCompileInfo::IsMultiLanguage() const {
  return GetValue(names::kSectionCompile, names::kKeyLanguagePacks).find(',') != std::string::npos;
}

void ReplaceInfoValue(TCompileInfo& info, std::string_view oldPath, std::string_view newPath) {
  for (TCOMPILE_INFO_DATA& d : info.InfoList)
    if (SameText(d.Value, oldPath)) d.Value = newPath;
}

}  // namespace setupkit
