#include "tools/setup_checks.h"

#include <map>
#include <set>

#include "common/encoding.h"
#include "common/text.h"
#include "engine/AutoLocate.h"
#include "engine/install/PathAliases.h"
#include "package/setting_names.h"
#include "package/support_files.h"
#include "platform/platform.h"
#include "tools/manifest_schema.h"

namespace setupkit {
namespace {

using schema::ValueKind;

constexpr char kDisabled[] = "\xBD\xFB\xD3\xC3";  // 禁用
constexpr char kNo[] = "\xB7\xF1";                // 否
constexpr char kAllowPathChange[] =
    "\xD4\xCA\xD0\xED\xD3\xC3\xBB\xA7\xD0\xDE\xB8\xC4\xB0\xB2\xD7\xB0\xC2\xB7\xBE\xB6";  // 允许用户修改安装路径
constexpr char kInstallFolderAlias[] =
    "\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\\xC4\xAC\xC8\xCF\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC"
    "\xD0";  // 操作系统\默认安装文件夹
constexpr char kAbsoluteAlias[] =
    "\xD6\xB8\xB6\xA8\xB0\xB2\xD7\xB0\xCE\xBB\xD6\xC3\\";  // 指定安装位置\ (a full path follows)

// A GBK name for a message.
std::string U(std::string_view gbk) { return ForMessage(std::string(gbk)); }

// The section as a manifest writes it.
std::string SectionName(const std::string& section, uint8_t kind) {
  if (kind == kGlobalSetting) return "[settings]";
  if (kind == kBuildSetting) return "[compile]";
  return "[page.\"" + ForMessage(section) + "\"]";
}

bool IsHexText(std::string_view text) {
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Expands destination folders as a typical machine would: every variable set, the installation
// folder chosen. What is no full path there is none anywhere.
const TPathAliases& TypicalMachine() {
  static const TPathAliases aliases{"C:\\Program Files\\Product", [](std::string_view name) {
                                      if (name == "SYSTEMDRIVE") return std::string("C:");
                                      return "C:\\" + std::string(name);
                                    }};
  return aliases;
}

class Checker {
 public:
  explicit Checker(const TCompileInfo& info) : info_(info) {}

  std::vector<Finding> Run() {
    for (size_t i = 0; i < info_.InfoList.size(); ++i) SettingRecord(i);
    for (size_t i = 0; i < info_.FileList.size(); ++i) FileRecord(i);
    for (size_t i = 0; i < info_.RegList.size(); ++i) RegistryRecord(i);
    for (size_t i = 0; i < info_.ShortcutList.size(); ++i) ShortcutRecord(i);
    for (size_t i = 0; i < info_.ComponentList.size(); ++i) ComponentRecord(i);
    WholePackage();
    return std::move(findings_);
  }

 private:
  void Add(Severity level, Subject about, size_t index, std::string message) {
    findings_.push_back({level, about, index, std::move(message)});
  }

  // The setting record of section and key, for a finding about it; the package when none.
  void AddForSetting(Severity level, std::string_view section, std::string_view key,
                     std::string message) {
    for (size_t i = 0; i < info_.InfoList.size(); ++i) {
      const TCOMPILE_INFO_DATA& r = info_.InfoList[i];
      if (r.Kind != kPageEntry && SameText(r.Section, section) && SameText(r.Key, key))
        return Add(level, Subject::Setting, i, std::move(message));
    }
    Add(level, Subject::Package, 0, std::move(message));
  }

  size_t FirstPageEntry() const {
    for (size_t i = 0; i < info_.InfoList.size(); ++i)
      if (info_.InfoList[i].Kind == kPageEntry) return i;
    return 0;
  }

  bool IsPageShown(std::string_view caption) const {
    for (const TCOMPILE_INFO_DATA& r : info_.InfoList)
      if (r.Kind == kPageEntry && SameText(r.Section, caption)) return true;
    return false;
  }

  // A target or icon the install run points at an installed product file, or that means the
  // same on any machine.
  bool NamesInstalledFileOrFullPath(const std::string& text) const {
    if (IsFullPath(text)) return true;
    for (const TCOMPILE_FILE_DATA& f : info_.FileList)
      if (f.Kind == kProductFile && f.Path == text) return true;
    return false;
  }

  void SettingRecord(size_t index) {
    const TCOMPILE_INFO_DATA& r = info_.InfoList[index];
    if (r.Kind == kPageEntry) {
      if (!schema::FindPage(r.Section))
        Add(Severity::Error, Subject::Setting, index,
            "pages: \"" + ForMessage(r.Section) + "\" is no page of the wizard" +
                Suggestion(r.Section, PageNames()));
      return;
    }
    if (r.Kind != kGlobalSetting && r.Kind != kPageSetting && r.Kind != kBuildSetting) {
      Add(Severity::Error, Subject::Setting, index,
          "setting " + ForMessage(r.Key) + " has a kind the setup does not know (" +
              std::to_string(r.Kind) + ")");
      return;
    }
    const std::string where = SectionName(r.Section, r.Kind);
    if (r.Kind == kPageSetting && !schema::FindPage(r.Section)) {
      Add(Severity::Error, Subject::Setting, index,
          where + ": no page of the wizard is called so" + Suggestion(r.Section, PageNames()));
      return;
    }
    const schema::Setting* known = schema::FindSetting(r.Section, r.Key);
    if (!known) {
      Add(Severity::Error, Subject::Setting, index,
          where + " " + ForMessage(r.Key) + ": the setup reads no such setting" +
              KeySuggestion(r.Section, r.Key));
      return;
    }
    const std::string name = where + " " + ForMessage(r.Key);
    switch (known->Kind) {
      case ValueKind::YesNo:
        if (r.Value != names::kYes && r.Value != kNo && !r.Value.empty())
          Add(Severity::Error, Subject::Setting, index,
              name + " = \"" + ForMessage(r.Value) + "\": must be true or false (" +
                  U(names::kYes) + " or " + U(kNo) + "); the setup reads any other text as no");
        break;
      case ValueKind::Enabled:
        if (r.Value != names::kEnabled && r.Value != kDisabled && !r.Value.empty())
          Add(Severity::Error, Subject::Setting, index,
              name + " = \"" + ForMessage(r.Value) + "\": must be true or false (" +
                  U(names::kEnabled) + " or " + U(kDisabled) +
                  "); the setup reads any other text as off");
        break;
      case ValueKind::FinishOption: {
        const std::vector<std::string> items = SplitList(r.Value);
        if (items.size() < 2 || items[0].empty() || items[1].empty())
          Add(Severity::Error, Subject::Setting, index,
              name + ": needs a caption and a target; the finish page offers nothing without both");
        else if (r.Key != std::string_view(names::kKeyStartPage) &&
                 items[1].find("://") == std::string::npos &&
                 !NamesInstalledFileOrFullPath(items[1]))
          Add(Severity::Error, Subject::Setting, index,
              name + ": the target \"" + ForMessage(items[1]) +
                  "\" is no packed product file, full path or web address");
        break;
      }
      case ValueKind::LocateRule: {
        const TInsSearchRule rule = ParseInsSearchRule(r.Value);
        if (!rule.Error.empty()) {
          Add(Severity::Error, Subject::Setting, index, name + ": " + ForMessage(rule.Error));
          break;
        }
        const TCOMPILE_INSSEARCH_PARMS& p = rule.Parms;
        if ((p.ShowMessageIfMissing || p.ExitIfMissing) && p.Message.empty())
          Add(Severity::Warning, Subject::Setting, index,
              name +
                  ": show_message or exit_if_missing without a message: when no folder is "
                  "found the user sees an empty box" +
                  (p.ExitIfMissing ? " and the setup ends without a word of why" : ""));
        if (p.SearchDisks && SplitList(p.MarkerFiles).empty())
          Add(Severity::Error, Subject::Setting, index,
              name + ": search_disks without marker_files finds nothing");
        break;
      }
      case ValueKind::InstallPath: {
        const std::string path = info_.DefaultInstallPath([](std::string_view variable) {
          return variable == "SYSTEMDRIVE" ? std::string("C:") : "C:\\" + std::string(variable);
        });
        if (!r.Value.empty() && !IsFullPath(path))
          Add(Severity::Error, Subject::Setting, index,
              name + " = \"" + ForMessage(r.Value) +
                  "\": no full path (write a drive, or start with %PROGRAMFILES%, %WINDIR% or "
                  "%SYSTEMDRIVE%)");
        break;
      }
      case ValueKind::DestinationPath:
        if (!r.Value.empty() && !IsFullPath(TypicalMachine().ExpandFolder(r.Value)))
          Add(Severity::Error, Subject::Setting, index,
              name + " = \"" + ForMessage(r.Value) + "\": " + NoFullPathAdvice(r.Value));
        break;
      case ValueKind::ShortcutPlace:
        if (!r.Value.empty() && !schema::IsShortcutLocation(r.Value))
          Add(Severity::Error, Subject::Setting, index,
              name + " = \"" + ForMessage(r.Value) + "\": " + LocationAdvice());
        LocationParts(Subject::Setting, index, name, r.Value);
        break;
      default:
        break;
    }
  }

  void FileRecord(size_t index) {
    const TCOMPILE_FILE_DATA& f = info_.FileList[index];
    const std::string what = (f.Kind == kProductFolder ? "folder " : "file ") +
                             ForMessage(f.Kind == kProductFolder ? f.Folder : f.Path);
    if (f.Kind > kLanguageFile) {
      Add(Severity::Error, Subject::File, index,
          what + ": kind " + std::to_string(f.Kind) + " is unknown to the setup");
      return;
    }
    if (f.Kind == kProductFile || f.Kind == kProductFolder) {
      if (!IsFullPath(TypicalMachine().ExpandFolder(f.Folder)))
        Add(Severity::Error, Subject::File, index,
            what + ": the destination folder \"" + ForMessage(f.Folder) + "\" " +
                NoFullPathAdvice(f.Folder));
      for (const std::string& version : SplitList(f.OsVersions)) {
        const size_t dot = version.find('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 == version.size() ||
            version.find_first_not_of("0123456789.") != std::string::npos ||
            version.find('.', dot + 1) != std::string::npos)
          Add(Severity::Error, Subject::File, index,
              what + ": os_versions \"" + ForMessage(version) +
                  "\" is no Windows version such as 6.1");
      }
    }
    uint16_t known = 0;
    for (const schema::Word& flag : schema::FileFlags()) known |= uint16_t(flag.Code);
    if (f.Flags & ~known)
      Add(Severity::Error, Subject::File, index, what + ": flags the setup does not know");
    // The wizard's files go to one folder under their own names.
    if (f.Kind == kWizardResource || f.Kind == kLanguageFile) {
      const std::string name = AsciiLowerCase(FileNameOf(f.Path));
      auto [it, fresh] = supportNames_.emplace(name, f.Path);
      if (!fresh && it->second != f.Path)
        Add(Severity::Error, Subject::File, index,
            what + ": the wizard's files " + ForMessage(it->second) + " and " + ForMessage(f.Path) +
                " share the name " + ForMessage(FileNameOf(f.Path)) +
                "; the setup would write one over the other");
    }
    if (f.Kind == kComponentProgram) {
      std::string folder = f.Folder;
      if (EndsWithBackslash(folder)) folder.pop_back();
      auto [it, fresh] = componentFolders_.emplace(AsciiLowerCase(FileNameOf(folder)), folder);
      if (!fresh && !SameText(it->second, folder))
        Add(Severity::Error, Subject::File, index,
            what + ": the components' folders " + ForMessage(it->second) + " and " +
                ForMessage(folder) +
                " end in the same name; the setup unpacks both into one folder");
      try {
        (void)SupportFilePath(f, "C:\\run\\");
      } catch (const std::exception&) {
        Add(Severity::Error, Subject::File, index,
            what + ": lies outside its component's folder " + ForMessage(f.Folder));
      }
    }
  }

  void RegistryRecord(size_t index) {
    const TCOMPILE_REG_DATA& r = info_.RegList[index];
    const std::string what = "registry " + ForMessage(r.Key) + " " + ForMessage(r.ValueName);
    const std::vector<std::string> parts = SplitList(r.Key, '\\');
    if (parts.size() < 3 || !parts[0].empty() || !RootKeyFromName(parts[1]) || parts[2].empty())
      Add(Severity::Error, Subject::Registry, index,
          what +
              ": the key must be a root (such as HKEY_LOCAL_MACHINE) and a subkey; an "
              "unknown root writes under HKEY_CURRENT_USER");
    switch (r.ValueType) {
      case kRegString:
        break;
      case kRegDword:
        if (r.Value.empty() || r.Value.size() > 8 || !IsHexText(r.Value))
          Add(Severity::Error, Subject::Registry, index,
              what + ": the dword \"" + ForMessage(r.Value) + "\" is no number");
        break;
      case kRegBinary:
        if (r.Value.size() % 2 || !IsHexText(r.Value))
          Add(Severity::Error, Subject::Registry, index,
              what + ": the binary data \"" + ForMessage(r.Value) +
                  "\" is no sequence of hexadecimal byte pairs");
        break;
      default:
        Add(Severity::Error, Subject::Registry, index,
            what + ": type " + std::to_string(r.ValueType) + " writes nothing");
    }
  }

  void ShortcutRecord(size_t index) {
    const TCOMPILE_SHOTCUT_DATA& s = info_.ShortcutList[index];
    const std::string what = "shortcut " + ForMessage(s.Name);
    if (!schema::IsShortcutLocation(s.Location))
      Add(Severity::Error, Subject::Shortcut, index,
          what + ": the location \"" + ForMessage(s.Location) + "\" makes nothing; " +
              LocationAdvice());
    LocationParts(Subject::Shortcut, index, what + ": the location", s.Location);
    if (s.Name.empty()) Add(Severity::Error, Subject::Shortcut, index, what + "needs a name");
    if (s.Kind > 2) {
      Add(Severity::Error, Subject::Shortcut, index,
          what + ": kind " + std::to_string(s.Kind) + " makes nothing");
      return;
    }
    if (s.Target.empty()) {
      Add(Severity::Error, Subject::Shortcut, index, what + ": needs a target");
    } else if (s.Kind != 1 && !NamesInstalledFileOrFullPath(s.Target)) {
      Add(Severity::Error, Subject::Shortcut, index,
          what + ": the target \"" + ForMessage(s.Target) +
              "\" is no packed product file and no full path on the user's machine");
    }
    if (!s.IconFile.empty() && !NamesInstalledFileOrFullPath(s.IconFile))
      Add(Severity::Error, Subject::Shortcut, index,
          what + ": the icon \"" + ForMessage(s.IconFile) +
              "\" is no packed product file and no full path on the user's machine");
  }

  void ComponentRecord(size_t index) {
    const TCOMPILE_COMPONENT_DATA& c = info_.ComponentList[index];
    const std::string what = "component " + ForMessage(c.Name);
    if (c.Name.empty()) Add(Severity::Error, Subject::Component, index, "a component needs a name");
    for (size_t i = 0; i < index; ++i)
      if (SameText(info_.ComponentList[i].Name, c.Name))
        Add(Severity::Error, Subject::Component, index,
            what + ": two components of one name cannot be told apart");
    bool packed = false;
    for (const TCOMPILE_FILE_DATA& f : info_.FileList)
      packed |= f.Kind == kComponentProgram && f.Path == c.ProgramPath;
    if (!packed)
      Add(Severity::Error, Subject::Component, index,
          what + ": its program " + ForMessage(c.ProgramPath) + " is not packed");
    if (!c.RegKey.empty()) {
      const std::vector<std::string> parts = SplitList(c.RegKey, '\\');
      if (parts.size() < 2 || !RootKeyFromName(parts[0]) || parts[1].empty())
        Add(Severity::Error, Subject::Component, index,
            what + ": reg_key \"" + ForMessage(c.RegKey) +
                "\" must be a root (such as HKEY_LOCAL_MACHINE) and a subkey");
    }
  }

  void WholePackage() {
    std::vector<std::string> pages;
    info_.EnabledPages(pages);
    std::set<std::string> seen;
    for (const std::string& page : pages)
      if (!seen.insert(AsciiLowerCase(page)).second)
        Add(Severity::Warning, Subject::Package, 0,
            "pages: \"" + ForMessage(page) + "\" is listed twice");
    if (info_.ProductName().empty())
      Add(Severity::Warning, Subject::Package, 0,
          "[settings] " + U(names::kKeyProductName) +
              " (the product name) is not set: window titles and the Uninstall entry stay empty");
    if (!pages.empty() && !IsPageShown(schema::kProgressPage))
      Add(Severity::Warning, Subject::Setting, FirstPageEntry(),
          "pages: the list has no " + U(schema::kProgressPage) +
              " (progress) page, so the wizard never installs anything");
    FolderPageLock();
    Uninstaller();
    Languages();
  }

  // Next refused for ever: a folder with characters other than ASCII that the user cannot change.
  void FolderPageLock() {
    if (!IsPageShown(schema::kFolderPage)) return;
    if (info_.GetValue(schema::kFolderPage, names::kKeyNoChinesePath) != names::kYes) return;
    // The user can type another folder.
    if (info_.GetValue(schema::kFolderPage, kAllowPathChange) == names::kYes) return;
    const std::string path =
        info_.DefaultInstallPath([](std::string_view) { return std::string("C:\\X"); });
    for (unsigned char c : path)
      if (c >= 127) {
        AddForSetting(Severity::Warning, schema::kFolderPage, names::kKeyNoChinesePath,
                      "[page.\"" + U(schema::kFolderPage) + "\"] " + U(names::kKeyNoChinesePath) +
                          " refuses the default folder \"" + ForMessage(path) +
                          "\" and the user may not change it (no " + U(kAllowPathChange) +
                          "): the folder page can never be left with Next");
        return;
      }
  }

  void Uninstaller() {
    if (!info_.UninstallerEnabled()) return;
    if (info_.UninstallerName().empty())
      AddForSetting(Severity::Error, schema::kCompileSection, names::kKeyUninstaller,
                    "[compile] the uninstaller is on but " + U(names::kKeyUninstallerName) +
                        " (its name) is not set; for example \"" +
                        U(std::string("\xD0\xB6\xD4\xD8") + names::kProductNameVariable) + "\"");
    if (info_.UninstallerPlace().empty())
      AddForSetting(Severity::Error, schema::kCompileSection, names::kKeyUninstaller,
                    "[compile] the uninstaller is on but " + U(names::kKeyUninstallerPlace) +
                        " (its folder) is not set; for example '" + U(kInstallFolderAlias) + "'");
  }

  void Languages() {
    if (info_.IsMultiLanguage() && info_.LanguageFile().empty())
      AddForSetting(Severity::Warning, schema::kCompileSection, names::kKeyLanguagePacks,
                    "[compile] several languages but no language pack (a [[file]] of kind "
                    "\"language\"): every language shows the built-in texts");
  }

  // The setup splits a location at backslashes and blanks and joins the parts again quoting any
  // that holds a blank: a quoted subfolder becomes a name with quotes, which Windows refuses.
  void LocationParts(Subject about, size_t index, const std::string& what,
                     const std::string& location) {
    if (location.find('"') != std::string::npos)
      Add(Severity::Error, about, index,
          what + " \"" + ForMessage(location) +
              "\" holds a double quote: no folder name can (and a blank cannot be kept in one)");
    else if (location.find(' ') != std::string::npos)
      Add(Severity::Warning, about, index,
          what + " \"" + ForMessage(location) + "\": a blank separates subfolders, so it makes \"" +
              ForMessage(JoinList(SplitList(location, '\\'), '\\')) + "\"");
  }

  static std::vector<std::string> PageNames() {
    std::vector<std::string> out;
    for (const schema::Page& page : schema::Pages())
      out.push_back(ForMessage(std::string(page.Caption)));
    return out;
  }

  static std::string Suggestion(const std::string& given, const std::vector<std::string>& names) {
    const std::string near = schema::NearestName(ForMessage(given), names);
    return near.empty() ? std::string() : "; did you mean \"" + near + "\"?";
  }

  // A near key of the same section, or the section the key belongs to.
  static std::string KeySuggestion(const std::string& section, const std::string& key) {
    std::vector<std::string> keys;
    for (const schema::Setting& s : schema::Settings())
      if (SameText(s.Section, section)) keys.push_back(ForMessage(std::string(s.Key)));
    if (std::string near = schema::NearestName(ForMessage(key), keys); !near.empty())
      return "; did you mean \"" + near + "\"?";
    for (const schema::Setting& s : schema::Settings())
      if (SameText(s.Key, key))
        return "; it belongs in " +
               SectionName(std::string(s.Section), s.Section.empty() ? kGlobalSetting
                                                   : s.Section == schema::kCompileSection
                                                       ? kBuildSetting
                                                       : kPageSetting);
    return {};
  }

  static std::string NoFullPathAdvice(const std::string& folder) {
    if (StartsWithText(folder, kAbsoluteAlias))
      return "is no full path: " + U(kAbsoluteAlias) +
             " must be followed by one (such as D:\\Tools); for the folder the user chooses "
             "write " +
             U(kInstallFolderAlias);
    return "is no full path on the user's machine: start it with a folder alias such as " +
           U(kInstallFolderAlias) + " (the installation folder) or with a drive";
  }

  static std::string LocationAdvice() {
    std::string words;
    for (const schema::ShortcutLocation& l : schema::ShortcutLocations())
      words += (words.empty() ? "" : ", ") + ForMessage(std::string(l.Word));
    return "it must start with one of " + words;
  }

  const TCompileInfo& info_;
  std::vector<Finding> findings_;
  std::map<std::string, std::string> supportNames_;
  std::map<std::string, std::string> componentFolders_;
};

}  // namespace

std::string ForMessage(const std::string& gbk) {
  try {
    return GbkToUtf8(gbk);
  } catch (const EncodingError&) {
    return gbk;
  }
}

std::vector<Finding> CheckSetupData(const TCompileInfo& info) { return Checker(info).Run(); }

}  // namespace setupkit
