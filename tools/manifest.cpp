#include "tools/manifest.h"

#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <map>

#include "common/encoding.h"
#include "common/guid.h"
#include "common/text.h"
#include "package/byte_source.h"
#include "package/setting_names.h"
#include "package/solid.h"
#include "platform/platform.h"
#include "tools/manifest_schema.h"
#include "tools/setup_checks.h"
#include "tools/release.h"

namespace setupkit {
namespace {

namespace fs = std::filesystem;
using schema::Field;
using schema::FieldType;
using schema::ValueKind;

constexpr char kYes[] = "\xCA\xC7";               // 是
constexpr char kNo[] = "\xB7\xF1";                // 否
constexpr char kEnabled[] = "\xC6\xF4\xD3\xC3";   // 启用
constexpr char kDisabled[] = "\xBD\xFB\xD3\xC3";  // 禁用

std::string Utf8(std::string_view gbk) { return ForMessage(std::string(gbk)); }

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string WordList(std::span<const schema::Word> words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i)
    out += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + std::string(words[i].Name);
  return out;
}

std::string TypeName(FieldType type) {
  switch (type) {
    case FieldType::Text:
    case FieldType::Word:
      return "a text";
    case FieldType::Path:
      return "a path (a text)";
    case FieldType::Integer:
      return "a number";
    case FieldType::Boolean:
      return "true or false";
    case FieldType::Words:
    case FieldType::Pages:
      return "a list of texts";
    case FieldType::TextList:
      return "a text or a list of texts";
    case FieldType::Table:
      return "a table";
    case FieldType::PageTables:
      return "a table of [page.\"caption\"] tables";
    case FieldType::Records:
      return "an array of tables";
    case FieldType::RegistryValue:
      return "a text, a number or a list of numbers";
  }
  return "a value";
}

class Loader {
 public:
  Loader(fs::path manifest, Manifest& out)
      : manifest_(std::move(manifest)),
        base_(fs::absolute(manifest_).parent_path().lexically_normal()),
        out_(out) {}

  void Load(const toml::table& root) {
    CheckFields(root, schema::Root(), "");
    out_.Output = fs::absolute(manifest_).parent_path() / Text(root, "output", "Setup.exe", false);
    out_.Options.Form = ParseForm(Text(root, "form", "appended", false));
    out_.Options.Method = ParseMethod(Text(root, "method", "zlib", false));
    if (auto size = root["volume_size"].value<int64_t>()) out_.Options.VolumeSize = uint64_t(*size);
    TCompileInfo& info = out_.Contents.Setup;
    info.Header.UninstallKeyName = UninstallKey(root);
    out_.Options.LauncherImage = Program(root, "launcher");
    out_.Contents.Engine = Program(root, "engine");
    out_.Contents.ZipLib = Program(root, "compression_library");
    out_.Contents.SevenZipLib = Program(root, "sevenzip_library");
    out_.Contents.MusicLib = Program(root, "music_library");
    out_.Contents.Uninstaller = Program(root, "uninstaller");

    if (const toml::table* settings = root["settings"].as_table())
      Settings(*settings, schema::kGlobalSection, kGlobalSetting, "[settings]");
    if (const toml::array* pages = root["pages"].as_array())
      for (const toml::node& page : *pages) {
        if (!page.is_string()) Fail(page, "pages: a page is named by its caption, a text");
        AddSetting({Gbk(page), kPageEntry, "", ""}, page);
      }
    if (const toml::table* pages = root["page"].as_table())
      for (const auto& [caption, settings] : *pages) {
        if (!settings.is_table()) Fail(settings, "[page] holds one table per page");
        const std::string section = Gbk(std::string(caption.str()), settings);
        if (!schema::FindPage(section)) {
          std::vector<std::string> names;
          for (const schema::Page& p : schema::Pages()) names.push_back(Utf8(p.Caption));
          Fail(settings, "[page." + Quoted(caption.str()) +
                             "]: no page of the wizard is called so" +
                             Suggest(caption.str(), names));
        }
        Settings(*settings.as_table(), section, kPageSetting,
                 "[page." + Quoted(caption.str()) + "]");
      }
    if (const toml::table* compile = root["compile"].as_table())
      Settings(*compile, schema::kCompileSection, kBuildSetting, "[compile]");
    // Read again by the release steps; checked here with the rest.
    if (const toml::table* packageManager = root["package_manager"].as_table())
      CheckFields(*packageManager, schema::PackageManager(), "[package_manager]");

    for (const toml::table* file : Records(root, "file")) File(*file);
    for (const toml::table* folder : Records(root, "folder")) Folder(*folder);
    for (const toml::table* reg : Records(root, "registry")) Registry(*reg);
    for (const toml::table* shortcut : Records(root, "shortcut")) Shortcut(*shortcut);
    for (const toml::table* component : Records(root, "component")) Component(*component);

    // The same product gets the same key in every build, so a new version replaces the old one.
    if (info.Header.UninstallKeyName.empty())
      info.Header.UninstallKeyName = DefaultProductCode(info);
    Report(CheckSetupData(info));
  }

 private:
  [[noreturn]] void Fail(const toml::node& node, const std::string& what) const {
    throw ManifestError(Where(node.source().begin.line) + what);
  }
  std::string Where(size_t line) const {
    return manifest_.string() + (line ? ":" + std::to_string(line) : "") + ": ";
  }

  static std::string Suggest(std::string_view given, const std::vector<std::string>& names) {
    const std::string near = schema::NearestName(given, names);
    return near.empty() ? std::string() : "; did you mean " + Quoted(near) + "?";
  }

  // Unknown keys, values of the wrong type or out of range, missing keys.
  void CheckFields(const toml::table& t, const schema::Record& record, std::string_view where) {
    const std::string prefix = where.empty() ? std::string() : std::string(where) + " ";
    for (const auto& [key, value] : t) {
      const Field* field = schema::FindField(record, key.str());
      if (!field) {
        std::vector<std::string> names;
        for (const Field& f : record.Fields) names.emplace_back(f.Name);
        std::string also;
        for (const schema::Record& other : schema::Records())
          if (also.empty() && &other != &record && schema::FindField(other, key.str()))
            also = "; it is a key of [[" + std::string(other.Name) + "]]";
        Fail(value,
             prefix + Quoted(key.str()) + " is not a key " +
                 (where.empty() ? std::string("of the manifest") : "of " + std::string(where)) +
                 Suggest(key.str(), names) + also);
      }
      CheckType(value, *field, prefix + std::string(field->Name));
    }
    for (const Field& field : record.Fields)
      if (field.Required && !t.contains(field.Name))
        Fail(t,
             prefix + "needs " + std::string(field.Name) + " (" + std::string(field.Effect) + ")");
  }

  void CheckType(const toml::node& value, const Field& field, const std::string& name) {
    auto wrong = [&]() { Fail(value, name + " must be " + TypeName(field.Type)); };
    auto word = [&](const toml::node& node) {
      if (!node.is_string()) wrong();
      const std::string& text = **node.as_string();
      if (schema::FindWord(field.Words, text)) return;
      std::vector<std::string> names;
      for (const schema::Word& w : field.Words) names.emplace_back(w.Name);
      Fail(node, name + " " + Quoted(text) + " is not one of " + WordList(field.Words) +
                     Suggest(text, names));
    };
    auto texts = [&](const toml::node& node) {
      const toml::array* list = node.as_array();
      if (!list) wrong();
      for (const toml::node& item : *list)
        if (!item.is_string()) Fail(item, name + ": every item must be a text");
    };
    switch (field.Type) {
      case FieldType::Text:
      case FieldType::Path:
        if (!value.is_string()) wrong();
        break;
      case FieldType::Integer: {
        if (!value.is_integer()) wrong();
        const int64_t n = **value.as_integer();
        if (n < field.Min || n > field.Max)
          Fail(value, name + " = " + std::to_string(n) + " is out of range: from " +
                          std::to_string(field.Min) + " to " + std::to_string(field.Max));
        break;
      }
      case FieldType::Boolean:
        if (!value.is_boolean()) wrong();
        break;
      case FieldType::Word:
        word(value);
        break;
      case FieldType::Words:
        if (!value.is_array()) wrong();
        for (const toml::node& item : *value.as_array()) word(item);
        break;
      case FieldType::TextList:
        if (!value.is_string()) texts(value);
        break;
      case FieldType::Pages:
        texts(value);
        break;
      case FieldType::Table:
        if (!value.is_table()) wrong();
        break;
      case FieldType::PageTables:
        if (!value.is_table()) wrong();
        break;
      case FieldType::Records:
        if (!value.is_array_of_tables()) wrong();
        break;
      case FieldType::RegistryValue:
        if (!value.is_string() && !value.is_integer() && !value.is_array()) wrong();
        break;
    }
  }

  std::vector<const toml::table*> Records(const toml::table& root, std::string_view name) {
    std::vector<const toml::table*> tables;
    const toml::array* array = root[name].as_array();
    if (!array) return tables;
    for (const toml::node& item : *array) {
      const toml::table* t = item.as_table();
      CheckFields(*t, schema::RecordNamed(name), "[[" + std::string(name) + "]]");
      tables.push_back(t);
    }
    return tables;
  }

  std::string Gbk(const std::string& utf8, const toml::node& at) const {
    try {
      return Utf8ToGbk(utf8);
    } catch (const EncodingError& e) {
      Fail(at, e.what());
    }
  }
  std::string Gbk(const toml::node& node) const {
    if (!node.is_string()) Fail(node, "expected a text");
    return Gbk(**node.as_string(), node);
  }

  // A text of the table (types are checked already); GBK unless raw.
  std::string Text(const toml::table& t, std::string_view key, const char* fallback,
                   bool gbk) const {
    const toml::node* node = t.get(key);
    if (!node) return fallback;
    if (!node->is_string()) Fail(*node, std::string(key) + " must be a text");
    return gbk ? Gbk(*node) : **node->as_string();
  }

  std::string UninstallKey(const toml::table& root) {
    const toml::node* node = root.get("uninstall_key");
    if (!node) return "";
    const std::string key = Gbk(*node);
    if (key.empty() || key.size() > 255 || key.find('\\') != std::string::npos ||
        key.find('/') != std::string::npos)
      Fail(*node, "uninstall_key must be one key name of 1 to 255 bytes, without backslashes");
    return key;
  }

  fs::path Source(const toml::node& node) const {
    if (!node.is_string()) Fail(node, "expected a file path");
    fs::path path = (base_ / fs::path(**node.as_string())).lexically_normal();
    if (!fs::exists(path)) Fail(node, "no such file or folder: " + path.string());
    return path;
  }

  Bytes Program(const toml::table& root, const char* key) const {
    const toml::node* node = root.get(key);
    if (!node) return {};
    fs::path path = Source(*node);
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The build-machine path as the setup data records it, in GBK. Below the manifest's folder it
  // is recorded under a fixed root, so a build elsewhere records the same paths.
  std::string Recorded(const fs::path& path, const toml::node& at) const {
    const fs::path normal = path.lexically_normal();
    fs::path folder = fs::absolute(base_.empty() ? fs::path(".") : base_).lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    const fs::path relative = normal.lexically_relative(folder);
    if (!relative.empty() && *relative.begin() != "..") {
      std::string recorded = kRecordedManifestFolder;
      if (relative == ".")
        recorded.pop_back();
      else
        recorded += BuildMachinePath(relative.string());
      return Gbk(recorded, at);
    }
    return Gbk(BuildMachinePath(normal.string()), at);
  }

  // With SOURCE_DATE_EPOCH set, no time after it, and the clock time in UTC rather than the build
  // machine's zone: the same sources give the same package anywhere.
  double FileTimeOf(const fs::path& path) const {
    auto sys = std::chrono::file_clock::to_sys(fs::last_write_time(path));
    std::time_t t = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys));
    if (sourceDate_ && t > std::time_t(*sourceDate_)) t = std::time_t(*sourceDate_);
    std::tm local = sourceDate_ ? *std::gmtime(&t) : *std::localtime(&t);
    // Days since 30 December 1899, local time, via the days-from-civil rule.
    int y = local.tm_year + 1900, m = local.tm_mon + 1, d = local.tm_mday;
    y -= m <= 2;
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t daysSinceUnix = int64_t(era) * 146097 + doe - 719468;
    double seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return double(daysSinceUnix + 25569) + seconds / 86400.0;
  }

  void AddSetting(TCOMPILE_INFO_DATA record, const toml::node& at) {
    out_.Contents.Setup.InfoList.push_back(std::move(record));
    lines_[Subject::Setting].push_back(at.source().begin.line);
  }

  void AddRecord(TCOMPILE_FILE_DATA record, const toml::node& at) {
    record.Index = nextIndex_++;
    out_.Contents.Setup.FileList.push_back(std::move(record));
    lines_[Subject::File].push_back(at.source().begin.line);
  }

  // One packed file; its recorded path is returned for settings that name it.
  std::string AddFile(const fs::path& path, std::string folder, uint8_t kind, uint16_t flags,
                      std::string osVersions, const toml::node& at) {
    std::string recorded = Recorded(path, at);
    AddRecord({0, recorded, std::move(folder), std::move(osVersions), int64_t(fs::file_size(path)),
               FileTimeOf(path), kind, flags},
              at);
    out_.Contents.Payload[out_.Contents.Setup.FileList.back().Index] = [path] {
      return std::make_unique<FileSource>(path);
    };
    return recorded;
  }

  uint16_t Flags(const toml::table& t, uint16_t fallback) const {
    const toml::array* array = t["flags"].as_array();
    if (!array) return fallback;
    uint16_t flags = 0;
    for (const toml::node& item : *array)
      flags |= uint16_t(schema::FindWord(schema::FileFlags(), **item.as_string())->Code);
    return flags;
  }

  void File(const toml::table& file) {
    const toml::node& sourceNode = *file.get("source");
    fs::path source = Source(sourceNode);
    const uint8_t kind =
        uint8_t(schema::FindWord(schema::FileKinds(), Text(file, "kind", "product", false))->Code);
    const uint16_t flags = Flags(file, kind == kProductFile ? kFlagOverwrite : 0);
    std::string folder = Text(file, "folder", "", true);
    if (kind == kProductFile && !file.contains("folder"))
      Fail(file,
           "[[file]] of a product file needs folder, its destination: a folder alias and "
           "the rest, such as '" +
               Utf8(schema::FolderAliases()[0].Alias) + "'");
    if (kind != kProductFile)
      for (const char* key : {"folder", "os_versions"})
        if (const toml::node* node = file.get(key))
          Fail(*node, std::string("[[file]] ") + key + " applies to product files only");
    std::string osVersions;
    if (const toml::node* versions = file.get("os_versions"))
      osVersions = versions->is_string() ? Gbk(*versions) : JoinList(TextItems(*versions));
    if (!fs::is_directory(source)) {
      // A component program's folder is the one it lies in.
      if (kind == kComponentProgram) folder = ComponentFolder(source.parent_path(), sourceNode);
      AddFile(source, folder, kind, flags, osVersions, file);
      return;
    }
    // A folder: everything under it, keeping its subfolders below the destination folder.
    std::vector<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(source))
      if (!entry.is_directory()) entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    if (kind == kComponentProgram) folder = ComponentFolder(source, sourceNode);
    for (const fs::path& entry : entries) {
      std::string destination = folder;
      const fs::path sub = entry.parent_path().lexically_relative(source);
      if (kind != kComponentProgram && sub != ".") {
        const std::string part = Gbk(BuildMachinePath(sub.generic_string()), sourceNode);
        destination = destination.empty() ? part : JoinPath(destination, part);
      }
      AddFile(entry, destination, kind, flags, osVersions, file);
    }
  }

  // A component's folder travels whole and is unpacked under its last name.
  std::string ComponentFolder(const fs::path& folder, const toml::node& at) const {
    const std::string recorded = Recorded(folder, at);
    const std::string last = FileNameOf(recorded);
    if (last.empty() || last == "." || last == "..")
      Fail(at,
           "a component's program must lie in a folder of its own below the manifest's, "
           "such as redist/tool/setup.exe: its whole folder is packed");
    return recorded;
  }

  std::vector<std::string> TextItems(const toml::node& list) const {
    std::vector<std::string> items;
    for (const toml::node& item : *list.as_array()) items.push_back(Gbk(item));
    return items;
  }

  void Folder(const toml::table& t) {
    const uint16_t flags = Flags(t, kFlagOverwrite);
    if (flags & ~(kFlagReadOnly | kFlagHidden | kFlagOverwrite))
      Fail(*t.get("flags"), "[[folder]] flags: a folder takes read_only and hidden only");
    AddRecord({0, "", Text(t, "folder", "", true), "", -1, -1.0, kProductFolder, flags}, t);
  }

  // A key as the manifest writes it: a root by its full or short name, optionally after a
  // backslash, then the subkey. Returns root name and subkey.
  std::pair<std::string, std::string> RegistryKey(const toml::node& node) const {
    std::string key = Gbk(node);
    while (!key.empty() && key.front() == '\\') key.erase(0, 1);
    const size_t slash = key.find('\\');
    const std::string root = key.substr(0, slash);
    const std::string subkey = slash == std::string::npos ? "" : key.substr(slash + 1);
    std::vector<std::string> names;
    for (const schema::Word& r : schema::RegistryRoots()) {
      if (SameText(root, r.Name) || SameText(root, r.Meaning)) {
        if (subkey.find_first_not_of('\\') == std::string::npos)
          Fail(node, "the key " + Quoted(Utf8(key)) + " names a root alone; add the subkey");
        return {std::string(r.Name), subkey};
      }
      names.emplace_back(r.Name);
      names.emplace_back(r.Meaning);
    }
    Fail(node, "the key " + Quoted(Utf8(key)) +
                   " must start with a root: HKEY_LOCAL_MACHINE (HKLM), HKEY_CURRENT_USER "
                   "(HKCU), HKEY_CLASSES_ROOT (HKCR), HKEY_USERS (HKU) or HKEY_CURRENT_CONFIG "
                   "(HKCC)" +
                   Suggest(Utf8(root), names));
  }

  static std::string Hex(uint64_t value, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = digits - 1; i >= 0; --i) out += kDigits[(value >> (4 * i)) & 15];
    return out;
  }

  // The registry value as the setup data holds it: a text, or hexadecimal digits.
  std::string RegistryData(const toml::table& t, uint8_t type) const {
    const toml::node* node = t.get("value");
    if (type == kRegString) {
      if (!node) return {};
      if (!node->is_string())
        Fail(*node, "a string value is a text; for a number write type = \"dword\"");
      return Gbk(*node);
    }
    if (type == kRegDword) {
      if (!node) Fail(t, "a dword value needs value, a number such as 16 or 0x10");
      if (!node->is_integer())
        Fail(*node,
             "a dword value is a number, decimal or hexadecimal: value = 16 or value = "
             "0x10 (not a text)");
      const int64_t n = **node->as_integer();
      if (n < 0 || n > 0xFFFFFFFFll)
        Fail(*node,
             "a dword value runs from 0 to 4294967295 (0xFFFFFFFF), not " + std::to_string(n));
      // Without leading zeros, as the setup data has always held it.
      std::string hex = Hex(uint64_t(n), 8);
      return hex.substr(std::min(hex.find_first_not_of('0'), hex.size() - 1));
    }
    // Binary: a list of bytes, or a text of hexadecimal byte pairs with blanks or commas
    // between them.
    if (!node) return {};
    std::string hex;
    if (const toml::array* bytes = node->as_array()) {
      for (const toml::node& item : *bytes) {
        const std::optional<int64_t> b = item.value<int64_t>();
        if (!item.is_integer() || *b < 0 || *b > 255)
          Fail(item, "a binary value's bytes are numbers from 0 to 255 (0xff)");
        hex += Hex(uint64_t(*b), 2);
      }
      return hex;
    }
    if (!node->is_string())
      Fail(*node,
           "a binary value is a list of bytes ([1, 2, 0xff]) or a text of hexadecimal "
           "byte pairs (\"01 02 ff\")");
    for (const std::string& group : SplitList(**node->as_string(), ' ')) {
      for (const std::string& part : SplitList(group, ',')) {
        const bool pairs =
            part.size() % 2 == 0 && std::all_of(part.begin(), part.end(), [](char c) {
              return std::isxdigit(static_cast<unsigned char>(c)) != 0;
            });
        if (!pairs)
          Fail(*node, "a binary value's text is hexadecimal byte pairs such as \"01 02 ff\"; " +
                          Quoted(part) + " is not");
        hex += AsciiUpperCase(part);
      }
    }
    return hex;
  }

  void Registry(const toml::table& t) {
    const uint8_t type =
        uint8_t(schema::FindWord(schema::RegistryTypes(), Text(t, "type", "string", false))->Code);
    const auto [root, subkey] = RegistryKey(*t.get("key"));
    out_.Contents.Setup.RegList.push_back(
        {"\\" + root + "\\" + subkey, Text(t, "name", "@", true), RegistryData(t, type), "", type});
    lines_[Subject::Registry].push_back(t.source().begin.line);
  }

  // A target or icon that names a manifest file becomes its recorded path; anything else (a
  // full path on the user's machine, a web address) stays as it is.
  std::string PathOrText(const toml::node& node) {
    const std::string text = **node.as_string();
    if (text.empty() || text.find("://") != std::string::npos) return Gbk(text, node);
    std::error_code ec;
    const fs::path path = (base_ / fs::path(text)).lexically_normal();
    if (fs::exists(path, ec)) return Recorded(path, node);
    return Gbk(text, node);
  }
  std::string PathOrText(const toml::table& t, std::string_view key) {
    const toml::node* node = t.get(key);
    return node ? PathOrText(*node) : std::string();
  }

  void Shortcut(const toml::table& t) {
    const uint8_t kind =
        uint8_t(schema::FindWord(schema::ShortcutKinds(), Text(t, "kind", "link", false))->Code);
    out_.Contents.Setup.ShortcutList.push_back(
        {Text(t, "location", "", true), Text(t, "name", "", true), PathOrText(t, "target"), kind,
         Text(t, "arguments", "", true), Text(t, "description", "", true), PathOrText(t, "icon")});
    lines_[Subject::Shortcut].push_back(t.source().begin.line);
  }

  void Component(const toml::table& t) {
    const toml::node& program = *t.get("program");
    const fs::path path = Source(program);
    if (fs::is_directory(path)) Fail(program, "a component's program is a file, not a folder");
    // The component's folder travels whole, as component files recording it as their folder.
    const std::string recordedFolder = ComponentFolder(path.parent_path(), program);
    std::vector<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(path.parent_path()))
      if (!entry.is_directory()) entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    std::string recordedProgram;
    for (const fs::path& entry : entries) {
      const std::string recorded =
          AddFile(entry, recordedFolder, kComponentProgram, 0, "", program);
      if (entry == path) recordedProgram = recorded;
    }
    std::string regKey;
    if (const toml::node* key = t.get("reg_key")) {
      const auto [root, subkey] = RegistryKey(*key);
      regKey = root + "\\" + subkey;
    }
    TCOMPILE_COMPONENT_DATA c;
    c.Name = Text(t, "name", "", true);
    c.Size = uint32_t(t["size"].value_or(int64_t(0)));
    c.ProgramPath = recordedProgram;
    c.RunAfter = t["run_after"].value_or(false) ? 1 : 0;
    c.RegKey = regKey;
    c.RegValue = Text(t, "reg_value", "", true);
    c.Arguments = Text(t, "arguments", "", true);
    c.SilentArguments = Text(t, "silent_arguments", "", true);
    c.Options = t["may_fail"].value_or(false) ? kComponentMayFail : "";
    out_.Contents.Setup.ComponentList.push_back(std::move(c));
    lines_[Subject::Component].push_back(t.source().begin.line);
  }

  // A wizard file named by a setting; a file named again is packed once.
  std::string WizardFile(const toml::table& value, const std::string& name) {
    const toml::node* file = value.get("file");
    for (const auto& [key, node] : value)
      if (key.str() != "file") Fail(node, name + " takes { file = \"...\" } only");
    if (!file) Fail(value, name + " takes a file: { file = \"...\" }");
    const fs::path path = Source(*file);
    if (fs::is_directory(path)) Fail(*file, name + ": " + path.string() + " is a folder");
    auto [it, fresh] = wizardFiles_.emplace(path, std::string());
    if (fresh) it->second = AddFile(path, "", kWizardResource, 0, "", *file);
    return it->second;
  }

  std::string FinishOption(const toml::table& value, const std::string& name) {
    for (const auto& [key, node] : value)
      if (key.str() != "caption" && key.str() != "target")
        Fail(node, name + ": " + Quoted(key.str()) + " is not caption or target" +
                       Suggest(key.str(), {"caption", "target"}));
    for (const char* key : {"caption", "target"}) {
      const toml::node* node = value.get(key);
      if (!node) Fail(value, name + " needs " + key);
      if (!node->is_string()) Fail(*node, name + ": " + key + " must be a text");
    }
    return JoinList({Gbk(*value.get("caption")), PathOrText(*value.get("target"))});
  }

  // The locate rule's table as the nine fields the setup reads.
  std::string LocateRule(const toml::table& value, const std::string& name) {
    CheckFields(value, schema::LocateRule(), name);
    std::vector<std::string> fields;
    for (const Field& field : schema::LocateRule().Fields) {
      const toml::node* node = value.get(field.Name);
      if (field.Type == FieldType::Boolean) {
        fields.push_back(node && **node->as_boolean() ? "True" : "False");
      } else if (!node) {
        fields.emplace_back();
      } else if (field.Name == "reg_key") {
        const auto [root, subkey] = RegistryKey(*node);
        fields.push_back(root + "\\" + subkey);
      } else if (node->is_array()) {
        fields.push_back(JoinList(TextItems(*node)));
      } else {
        fields.push_back(Gbk(*node));
      }
    }
    return JoinList(fields);
  }

  // A setting's value in the form its kind takes.
  std::string SettingValue(const schema::Setting* setting, const toml::node& value,
                           const std::string& name) {
    const ValueKind kind = setting ? setting->Kind : ValueKind::Text;
    const std::string takes = name + " takes " + std::string(schema::KindInfo(kind).Accepts);
    switch (kind) {
      case ValueKind::YesNo:
      case ValueKind::Enabled:
        if (value.is_boolean()) {
          const bool on = **value.as_boolean();
          if (kind == ValueKind::YesNo) return on ? kYes : kNo;
          return on ? kEnabled : kDisabled;
        }
        break;
      case ValueKind::Picture:
      case ValueKind::Music:
      case ValueKind::Document:
        if (!value.is_table()) Fail(value, takes);
        return WizardFile(*value.as_table(), name);
      case ValueKind::FinishOption:
        if (!value.is_table()) Fail(value, takes);
        return FinishOption(*value.as_table(), name);
      case ValueKind::LocateRule:
        if (value.is_table()) return LocateRule(*value.as_table(), name);
        break;
      case ValueKind::LanguageList:
        if (value.is_array()) {
          for (const toml::node& item : *value.as_array())
            if (!item.is_string()) Fail(item, name + ": every language is a text");
          return JoinList(TextItems(value));
        }
        break;
      default:
        break;
    }
    if (!value.is_string()) Fail(value, takes);
    return Gbk(value);
  }

  void Settings(const toml::table& t, std::string_view section, uint8_t kind,
                const std::string& where) {
    for (const auto& [key, value] : t) {
      const std::string gbkKey = Gbk(std::string(key.str()), value);
      const schema::Setting* setting = schema::FindSetting(section, gbkKey);
      // An unknown key is stored as it is, for the checks below to name with a near key.
      const std::string stored =
          setting || value.is_string()
              ? SettingValue(setting, value, where + " " + std::string(key.str()))
              : std::string();
      AddSetting({std::string(section), kind, gbkKey, stored}, value);
    }
  }

  // Errors stop the build at the first of them by line; warnings go with the manifest.
  void Report(const std::vector<Finding>& findings) {
    const Finding* first = nullptr;
    size_t firstLine = 0;
    for (const Finding& f : findings) {
      const size_t line = LineOf(f);
      if (f.Level == Severity::Warning) {
        out_.Warnings.push_back(Where(line) + "warning: " + f.Message);
      } else if (!first || (line && (!firstLine || line < firstLine))) {
        first = &f;
        firstLine = line;
      }
    }
    if (first) throw ManifestError(Where(firstLine) + first->Message);
  }

  size_t LineOf(const Finding& f) const {
    const auto it = lines_.find(f.About);
    if (it == lines_.end() || f.Index >= it->second.size()) return 0;
    return it->second[f.Index];
  }

  fs::path manifest_;
  fs::path base_;
  Manifest& out_;
  std::optional<int64_t> sourceDate_ = SourceDateEpoch();
  uint32_t nextIndex_ = 1;
  // The manifest line of each record, by the list it went to.
  std::map<Subject, std::vector<size_t>> lines_;
  std::map<fs::path, std::string> wizardFiles_;
};

[[noreturn]] void ParseFailed(const toml::parse_error& e, const fs::path& path) {
  throw ManifestError(path.string() + ":" + std::to_string(e.source().begin.line) + ": " +
                      std::string(e.description()));
}

// The toml++ of Debian 12 reaches an unreachable point (undefined behaviour) when it asks whether
// some characters other than ASCII are blanks, which it does outside quoted texts. So the text is
// parsed first with every such byte spelled '`' and two hex digits (TOML allows '`' only inside
// quotes and comments, and distinct texts stay distinct); only text that passes that is given to
// it as it is.
void CheckStrayCharacters(std::string_view text, const fs::path& path) {
  std::string masked;
  for (char c : text) {
    if (uint8_t(c) < 0x80) {
      masked += c;
    } else {
      masked += '`';
      masked += "0123456789ABCDEF"[uint8_t(c) >> 4];
      masked += "0123456789ABCDEF"[uint8_t(c) & 15];
    }
  }
  try {
    (void)toml::parse(masked, path.string());
  } catch (const toml::parse_error& e) {
    size_t line = e.source().begin.line, column = e.source().begin.column;
    size_t start = 0;
    for (size_t n = 1; n < line && start != masked.npos; ++n) start = masked.find('\n', start) + 1;
    if (start != masked.npos && column >= 1 && start + column - 1 < masked.size() &&
        masked[start + column - 1] == '`')
      throw ManifestError(path.string() + ":" + std::to_string(line) +
                          ": a character other than ASCII outside quotes");
    ParseFailed(e, path);
  }
}

}  // namespace

PackageForm ParseForm(const std::string& word) {
  if (word == "appended") return PackageForm::Appended;
  if (word == "split") return PackageForm::Split;
  if (word == "resource") return PackageForm::Resource;
  throw ManifestError("form must be appended, resource or split, not \"" + word + "\"");
}

uint32_t ParseMethod(const std::string& word) {
  if (word == "store") return 0;
  if (word == "zlib") return 1;
  if (word == "lzma") return 2;
  if (word == "solid") return kSolidMethod;
  throw ManifestError("method must be store, zlib, lzma or solid, not \"" + word + "\"");
}

Manifest LoadManifest(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ManifestError(path.string() + ": cannot be read");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return LoadManifestText(text, path);
}

Manifest LoadManifestText(std::string_view text, const fs::path& path) {
  CheckStrayCharacters(text, path);
  toml::table root;
  try {
    root = toml::parse(text, path.string());
  } catch (const toml::parse_error& e) {
    ParseFailed(e, path);
  }
  Manifest manifest;
  Loader(path, manifest).Load(root);
  return manifest;
}

}  // namespace setupkit
