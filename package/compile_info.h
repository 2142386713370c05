#pragma once
// The setup data: a header and five lists of records carrying every choice the package author
// made, and the reader TCompileInfo that answers settings by section and key.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace setupkit {

inline constexpr size_t kSetupDataHeaderSize = 836;
inline constexpr size_t kShortTextSize = 256;

// Kind of a TCOMPILE_INFO_DATA record.
enum InfoKind : uint8_t {
  kGlobalSetting = 0,
  kPageSetting = 1,
  kBuildSetting = 2,
  kPageEntry = 3,
};

// Kind of a TCOMPILE_FILE_DATA record.
enum FileKind : uint8_t {
  kProductFile = 0,
  kProductFolder = 1,
  kWizardResource = 2,
  kComponentProgram = 3,
  kLanguageFile = 4,
};

// Bits of TCOMPILE_FILE_DATA::Flags.
enum FileFlag : uint16_t {
  kFlagRunKey = 0x0001,
  kFlagKeep = 0x0002,
  kFlagOverwrite = 0x0004,
  kFlagRegister = 0x0008,
  kFlagSelfInstall = 0x0010,
  kFlagOpen = 0x0020,
  kFlagRunAtUninstall = 0x0080,
  kFlagReadOnly = 0x0100,
  kFlagHidden = 0x0200,
  kFlagRegistryScript = 0x0400,
};

struct TCOMPILE_INFO_DATA {
  std::string Section;
  uint8_t Kind = kGlobalSetting;
  std::string Key;
  std::string Value;
  bool operator==(const TCOMPILE_INFO_DATA&) const = default;
};

struct TCOMPILE_FILE_DATA {
  uint32_t Index = 0;
  std::string Path;
  std::string Folder;
  std::string OsVersions;
  int64_t Size = 0;
  double FileTime = 0;  // days since 30 December 1899, local time
  uint8_t Kind = kProductFile;
  uint16_t Flags = 0;
  bool operator==(const TCOMPILE_FILE_DATA&) const = default;
};

// TCOMPILE_REG_DATA::ValueType; other values are kept as read and write nothing.
enum RegValueType : uint8_t { kRegString = 0, kRegDword = 1, kRegBinary = 2 };

struct TCOMPILE_REG_DATA {
  std::string Key;
  std::string ValueName;
  std::string Value;
  std::string Reserved;
  uint8_t ValueType = 0;
  bool operator==(const TCOMPILE_REG_DATA&) const = default;
};

struct TCOMPILE_SHOTCUT_DATA {
  std::string Location;
  std::string Name;
  std::string Target;
  uint8_t Kind = 0;
  std::string Arguments;
  std::string Description;
  std::string IconFile;
  bool operator==(const TCOMPILE_SHOTCUT_DATA&) const = default;
};

// TCOMPILE_COMPONENT_DATA::Options word: an exit code other than success only goes to the log.
inline constexpr char kComponentMayFail[] = "may_fail";

struct TCOMPILE_COMPONENT_DATA {
  std::string Name;
  uint32_t Size = 0;
  // The three texts after Name and RegValue, empty in older packages: the installer's command
  // line, the one for unattended runs, and a comma list of option words.
  std::string Arguments;
  std::string ProgramPath;
  uint8_t RunAfter = 0;
  std::string RegKey;
  std::string RegValue;
  std::string SilentArguments;
  std::string Options;
  bool operator==(const TCOMPILE_COMPONENT_DATA&) const = default;
};

struct SetupListInfo {
  uint32_t Count = 0;
  uint32_t Offset = 0;
  uint32_t Size = 0;
  bool operator==(const SetupListInfo&) const = default;
};

struct TSetupDataHeader {
  uint32_t FormatWord = 6;
  uint32_t FormatWord2 = 0;
  SetupListInfo InfoList, FileList, RegList, ShortcutList, ComponentList;
  std::string Reserved68;
  std::string Reserved324;
  std::string UninstallKeyName;
  bool operator==(const TSetupDataHeader&) const = default;
};

// Looks up an environment variable by name (without percent signs); empty when unset.
using EnvironmentLookup = std::function<std::string(std::string_view)>;

class TCompileInfo {
 public:
  TSetupDataHeader Header;
  std::vector<TCOMPILE_INFO_DATA> InfoList;
  std::vector<TCOMPILE_FILE_DATA> FileList;
  std::vector<TCOMPILE_REG_DATA> RegList;
  std::vector<TCOMPILE_SHOTCUT_DATA> ShortcutList;
  std::vector<TCOMPILE_COMPONENT_DATA> ComponentList;
  Bytes DataStream;

  // Reads Header and the five lists from DataStream; DataError when the data is damaged.
  void Parse();
  // The setup data bytes of Header's UninstallKeyName and reserved texts and the five lists;
  // list counts, offsets and sizes are computed.
  Bytes Serialize() const;

  std::string GetValue(std::string_view section, std::string_view key) const;
  void SetValue(std::string_view section, std::string_view key, std::string_view value);
  void EnabledPages(std::vector<std::string>& pages) const;
  void ComponentNames(std::vector<std::string>& names) const;
  std::string LanguageFile() const;
  int64_t BaseFilesSize() const;
  int64_t SupportFilesSize() const;
  void ReplaceComponentProgram(std::string_view oldPath, std::string_view newPath);
  static std::string SecondItem(std::string_view text);

  // Global settings.
  std::string ProductName() const;
  std::string ProductVersion() const;
  std::string AuthorName() const;
  std::string AuthorWebsite() const;
  bool ShowLoadProgress() const;
  std::string BackgroundPicture() const;
  std::string BackgroundMusic() const;
  std::string MessageBefore() const;
  bool RebootAfterFinish() const;
  std::string MessageAfter() const;
  std::string LinkAfter() const;

  // Page settings.
  std::string StartMenuFolderName() const;
  std::string DefaultInstallPath(const EnvironmentLookup& environment) const;
  std::string AutoLocateRule() const;
  bool DesktopShortcut() const;
  bool QuickLaunchShortcut() const;
  std::string RunAppValue() const;
  std::string StartPageValue() const;
  std::string ReadmeValue() const;

  // Build settings.
  bool UninstallerEnabled() const;
  std::string UninstallerName() const;
  std::string UninstallerPlace() const;
  std::string UninstallerShortcutPlace() const;
  std::string DefaultLanguage() const;
  bool IsMultiLanguage() const;

 private:
  bool IsYes(std::string_view section, std::string_view key) const;
  std::string WithProductName(std::string_view text) const;
};

// Points every setting whose value names oldPath (ASCII case ignored) at newPath; used by the
// wizard when support files move to the temporary folder.
void ReplaceInfoValue(TCompileInfo& info, std::string_view oldPath, std::string_view newPath);

}  // namespace setupkit
