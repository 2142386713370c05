#pragma once
// What a manifest may hold, in one place: the keys of its root and of each record table, the
// settings of the setup data with the values each takes, the wizard's pages, the file flags,
// the shortcut kinds and locations, the registry types and the folder aliases. The manifest
// loader checks against these tables, the checks of setup data read them, and `setupkit
// reference` prints them as the manifest reference. Names of settings and pages are GBK, as the
// setup data stores them; everything else is ASCII.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace setupkit::schema {

// One word a key may take, with what it means; Code is what the setup data stores for it.
struct Word {
  std::string_view Name;
  std::string_view Meaning;
  int Code = 0;
};

enum class FieldType {
  Text,           // a string
  Path,           // a string naming a file or folder, relative to the manifest
  Integer,        // an integer within [Min, Max]
  Boolean,        // true or false
  Word,           // one of Words
  Words,          // a list of Words
  TextList,       // a string, or a list of strings
  Pages,          // a list of page captions
  Table,          // a table of settings
  PageTables,     // a table of tables of settings, one per page
  Records,        // an array of tables ([[name]])
  RegistryValue,  // a string, an integer or a list of integers, by the value's type
};

struct Field {
  std::string_view Name;
  FieldType Type;
  bool Required;
  std::string_view Default;  // what an absent key means
  std::string_view Effect;
  std::string_view Example;  // a TOML value; texts other than ASCII in GBK
  std::span<const Word> Words = {};
  int64_t Min = 0, Max = 0;
};

// A table of the manifest: its root, or one kind of [[record]].
struct Record {
  std::string_view Name;  // "" for the root
  std::string_view Summary;
  std::span<const Field> Fields;
};

const Record& Root();
// The fields of the locate rule's table, in the order of the rule's nine-field text.
const Record& LocateRule();
// The [package_manager] table.
const Record& PackageManager();
// [[file]], [[folder]], [[registry]], [[shortcut]], [[component]], in that order.
std::span<const Record> Records();
const Record& RecordNamed(std::string_view name);
const Field* FindField(const Record& record, std::string_view name);

// What a setting's value is, and so which manifest values it takes.
enum class ValueKind {
  Text,             // any text
  Address,          // a web address
  YesNo,            // "是" or "否"; true or false
  Enabled,          // "启用" or "禁用"; true or false
  Picture,          // { file = "..." }, packed for the wizard
  Music,            // { file = "..." }, packed for the wizard
  Document,         // { file = "..." }, packed for the wizard
  FinishOption,     // { caption = "...", target = "..." }
  InstallPath,      // a folder with %VARIABLE% parts
  LocateRule,       // a table of the rule's fields, or its nine-field text
  NameText,         // a text in which every %产品名称% becomes the product name
  DestinationPath,  // a folder alias and the rest of the path
  ShortcutPlace,    // a shortcut location word and subfolders
  LanguageList,     // a list of language names
};

struct ValueKindInfo {
  ValueKind Kind;
  std::string_view Name;     // as the reference's tables show it
  std::string_view Accepts;  // the manifest values it takes
};
std::span<const ValueKindInfo> ValueKinds();
const ValueKindInfo& KindInfo(ValueKind kind);

// Sections of settings as the setup data names them.
inline constexpr std::string_view kGlobalSection = "";
inline constexpr std::string_view kCompileSection = "Compile";

struct Setting {
  std::string_view Section;  // kGlobalSection, a page caption or kCompileSection
  std::string_view Key;      // GBK
  ValueKind Kind;
  std::string_view Default;
  std::string_view Effect;
  std::string_view Example;  // a TOML value; GBK
};
std::span<const Setting> Settings();
// The setting of that section and key (ASCII letters without regard to case); null for none.
const Setting* FindSetting(std::string_view section, std::string_view key);

struct Page {
  std::string_view Caption;  // GBK; the name in `pages` and the section of its settings
  std::string_view English;
  std::string_view Shows;
};
// The ten pages in the wizard's order.
std::span<const Page> Pages();
const Page* FindPage(std::string_view caption);
inline constexpr std::string_view kProgressPage = "\xB0\xB2\xD7\xB0\xBD\xF8\xB3\xCC";  // 安装进程
inline constexpr std::string_view kFolderPage =
    "\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0";  // 安装文件夹

// Words of the setup data's enumerations, with their stored codes.
std::span<const Word> FileFlags();
std::span<const Word> FileKinds();
std::span<const Word> ShortcutKinds();
std::span<const Word> RegistryTypes();
std::span<const Word> PackageForms();
std::span<const Word> Methods();
const Word* FindWord(std::span<const Word> words, std::string_view name);

// Shortcut locations: the first part of a shortcut's location (GBK).
struct ShortcutLocation {
  std::string_view Word;
  std::string_view MadeWhen;
  std::string_view Folder;
};
std::span<const ShortcutLocation> ShortcutLocations();
// Whether the first part of a location names one of them (ASCII letters without regard to case).
bool IsShortcutLocation(std::string_view location);

// Folder aliases: the start of a destination folder (GBK) and what it stands for.
struct FolderAlias {
  std::string_view Alias;
  std::string_view Base;
};
std::span<const FolderAlias> FolderAliases();
// Value aliases inside registry texts.
std::span<const FolderAlias> ValueAliases();
// The registry's root names, and the short forms a manifest may use for them.
std::span<const Word> RegistryRoots();

// The name among candidates nearest to given (UTF-8, counted in characters), when it is near
// enough to be a likely slip of the keyboard; empty otherwise.
std::string NearestName(std::string_view given, const std::vector<std::string>& candidates);

// The manifest reference in Markdown (UTF-8), made from these tables.
std::string ReferenceMarkdown();

}  // namespace setupkit::schema
