#include "tools/manifest.h"

#include "package/solid.h"

#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

#include <chrono>
#include <ctime>
#include <fstream>

#include "common/encoding.h"
#include "common/guid.h"
#include "common/text.h"
#include "package/byte_source.h"
#include "package/solid.h"
#include "tools/release.h"

namespace setupkit {
namespace {

namespace fs = std::filesystem;

class Loader {
 public:
  Loader(fs::path manifest, Manifest& out)
      : manifest_(std::move(manifest)), base_(manifest_.parent_path()), out_(out) {}

  void Load(const toml::table& root) {
    const toml::table& empty = emptyTable_;
    out_.Output = base_ / Text(root, "output", "Setup.exe", false);
    try {
      out_.Options.Form = ParseForm(Text(root, "form", "appended", false));
      out_.Options.Method = ParseMethod(Text(root, "method", "zlib", false));
    } catch (const ManifestError& e) {
      Fail(root, e.what());
    }
    if (auto size = root["volume_size"].value<int64_t>()) {
      if (*size <= 0) Fail(*root["volume_size"].node(), "volume_size must be positive");
      out_.Options.VolumeSize = uint64_t(*size);
    }
    TCompileInfo& info = out_.Contents.Setup;
    info.Header.UninstallKeyName = Text(root, "uninstall_key", "", true);
    out_.Options.LauncherImage = Program(root, "launcher");
    out_.Contents.Engine = Program(root, "engine");
    out_.Contents.ZipLib = Program(root, "compression_library");
    out_.Contents.SevenZipLib = Program(root, "sevenzip_library");
    out_.Contents.MusicLib = Program(root, "music_library");
    out_.Contents.Uninstaller = Program(root, "uninstaller");

    Settings(Table(root, "settings", empty), "", kGlobalSetting);
    if (const toml::array* pages = root["pages"].as_array())
      for (const toml::node& page : *pages)
        info.InfoList.push_back({Gbk(page), kPageEntry, "", ""});
    for (const auto& [section, settings] : Table(root, "page", empty)) {
      if (!settings.is_table()) Fail(settings, "a page's settings must be a table");
      Settings(*settings.as_table(), Gbk(std::string(section.str()), settings), kPageSetting);
    }
    Settings(Table(root, "compile", empty), "Compile", kBuildSetting);

    for (const toml::table* file : Tables(root, "file")) File(*file);
    for (const toml::table* folder : Tables(root, "folder"))
      AddRecord({0, "", Text(*folder, "folder", "", true), "", -1, -1.0, kProductFolder,
                 uint16_t(Flags(*folder, kFlagOverwrite))});
    for (const toml::table* reg : Tables(root, "registry")) Registry(*reg);
    for (const toml::table* shortcut : Tables(root, "shortcut")) Shortcut(*shortcut);
    for (const toml::table* component : Tables(root, "component")) Component(*component);
    // The same product gets the same key in every build, so a new version replaces the old one.
    if (info.Header.UninstallKeyName.empty())
      info.Header.UninstallKeyName = DefaultProductCode(info);
  }

 private:
  [[noreturn]] void Fail(const toml::node& node, const std::string& what) const {
    auto line = node.source().begin.line;
    throw ManifestError(manifest_.string() + (line ? ":" + std::to_string(line) : "") + ": " +
                        what);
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

  // A text of the table; GBK unless raw.
  std::string Text(const toml::table& t, const char* key, const char* fallback, bool gbk) const {
    const toml::node* node = t.get(key);
    if (!node) return fallback;
    if (!node->is_string()) Fail(*node, std::string(key) + " must be a text");
    return gbk ? Gbk(*node) : **node->as_string();
  }

  const toml::table& Table(const toml::table& t, const char* key, const toml::table& fallback) {
    const toml::node* node = t.get(key);
    if (!node) return fallback;
    if (!node->is_table()) Fail(*node, std::string(key) + " must be a table");
    return *node->as_table();
  }

  std::vector<const toml::table*> Tables(const toml::table& t, const char* key) const {
    std::vector<const toml::table*> tables;
    const toml::node* node = t.get(key);
    if (!node) return tables;
    const toml::array* array = node->as_array();
    if (!array) Fail(*node, std::string(key) + " must be an array of tables ([[" + key + "]])");
    for (const toml::node& item : *array) {
      if (!item.is_table()) Fail(item, std::string(key) + " entries must be tables");
      tables.push_back(item.as_table());
    }
    return tables;
  }

  fs::path Source(const toml::node& node) const {
    if (!node.is_string()) Fail(node, "expected a file path");
    fs::path path = fs::absolute(base_ / fs::path(**node.as_string()));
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

  uint32_t AddRecord(TCOMPILE_FILE_DATA record) {
    record.Index = nextIndex_++;
    out_.Contents.Setup.FileList.push_back(std::move(record));
    return out_.Contents.Setup.FileList.back().Index;
  }

  // One packed file; its recorded path is returned for settings that name it.
  std::string AddFile(const fs::path& path, std::string folder, uint8_t kind, uint16_t flags,
                      std::string osVersions, const toml::node& at) {
    std::string recorded = Recorded(path, at);
    uint32_t index = AddRecord({0, recorded, std::move(folder), std::move(osVersions),
                                int64_t(fs::file_size(path)), FileTimeOf(path), kind, flags});
    out_.Contents.Payload[index] = [path] { return std::make_unique<FileSource>(path); };
    return recorded;
  }

  int Flags(const toml::table& t, int fallback) const {
    static const std::pair<const char*, int> kNames[] = {{"run_key", kFlagRunKey},
                                                         {"keep", kFlagKeep},
                                                         {"overwrite", kFlagOverwrite},
                                                         {"register", kFlagRegister},
                                                         {"self_install", kFlagSelfInstall},
                                                         {"open", kFlagOpen},
                                                         {"run_at_uninstall", kFlagRunAtUninstall},
                                                         {"read_only", kFlagReadOnly},
                                                         {"hidden", kFlagHidden},
                                                         {"registry_script", kFlagRegistryScript}};
    const toml::node* node = t.get("flags");
    if (!node) return fallback;
    const toml::array* array = node->as_array();
    if (!array) Fail(*node, "flags must be a list of words");
    int flags = 0;
    for (const toml::node& item : *array) {
      auto word = item.value<std::string>();
      bool known = false;
      for (const auto& [name, bit] : kNames)
        if (word && *word == name) flags |= bit, known = true;
      if (!known) Fail(item, "unknown flag");
    }
    return flags;
  }

  void File(const toml::table& file) {
    const toml::node* sourceNode = file.get("source");
    if (!sourceNode) Fail(file, "a [[file]] needs a source");
    fs::path source = Source(*sourceNode);
    std::string kindWord = Text(file, "kind", "product", false);
    uint8_t kind = kindWord == "product"     ? kProductFile
                   : kindWord == "resource"  ? kWizardResource
                   : kindWord == "component" ? kComponentProgram
                   : kindWord == "language"  ? kLanguageFile
                                             : 255;
    if (kind == 255)
      Fail(*file.get("kind"), "kind must be product, resource, component or language");
    uint16_t flags = uint16_t(Flags(file, kind == kProductFile ? kFlagOverwrite : 0));
    std::string folder = Text(file, "folder", "", true);
    std::string osVersions = Text(file, "os_versions", "", true);
    if (!fs::is_directory(source)) {
      // A component program's folder is where it lies on this machine.
      if (kind == kComponentProgram) folder = Recorded(source.parent_path(), *sourceNode);
      AddFile(source, folder, kind, flags, osVersions, *sourceNode);
      return;
    }
    // A folder: everything under it, keeping its subfolders below the destination folder.
    std::vector<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(source))
      entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
      if (fs::is_directory(entry)) continue;
      std::string sub = Gbk(
          BuildMachinePath(entry.parent_path().lexically_relative(source).string()), *sourceNode);
      std::string destination = folder;
      if (kind == kComponentProgram) {
        destination = Recorded(source, *sourceNode);
      } else if (sub != ".") {
        destination = destination.empty() ? sub : JoinPath(destination, sub);
      }
      AddFile(entry, destination, kind, flags, osVersions, *sourceNode);
    }
  }

  // A setting's value: a text; { file = "..." } packing that file as a wizard resource; or
  // { caption = "...", target = "..." }, the caption-and-target pair of a finish-page option.
  std::string SettingValue(const toml::node& value) {
    if (const toml::table* t = value.as_table()) {
      if (t->get("caption"))
        return JoinList({Text(*t, "caption", "", true), PathOrText(*t, "target")});
      const toml::node* file = t->get("file");
      if (!file) Fail(value, "a setting table needs file = \"...\" or caption = \"...\"");
      fs::path path = Source(*file);
      return AddFile(path, "", kWizardResource, 0, "", *file);
    }
    if (value.is_string()) return Gbk(value);
    Fail(value, "a setting must be a text or { file = \"...\" }");
  }

  void Settings(const toml::table& t, const std::string& section, uint8_t kind) {
    for (const auto& [key, value] : t)
      out_.Contents.Setup.InfoList.push_back(
          {section, kind, Gbk(std::string(key.str()), value), SettingValue(value)});
  }

  void Registry(const toml::table& t) {
    std::string type = Text(t, "type", "string", false);
    uint8_t valueType = type == "string" ? 0 : type == "dword" ? 1 : type == "binary" ? 2 : 255;
    if (valueType == 255) Fail(t, "type must be string, dword or binary");
    out_.Contents.Setup.RegList.push_back({Text(t, "key", "", true), Text(t, "name", "@", true),
                                           Text(t, "value", "", true), "", valueType});
  }

  // A target or icon that names a manifest file becomes its build-machine path.
  std::string PathOrText(const toml::table& t, const char* key) {
    const toml::node* node = t.get(key);
    if (!node) return {};
    std::string text = Text(t, key, "", false);
    if (text.empty() || text.find("://") != std::string::npos) return Gbk(text, *node);
    fs::path path = fs::absolute(base_ / fs::path(text));
    if (fs::exists(path)) return Recorded(path, *node);
    return Gbk(text, *node);
  }

  void Shortcut(const toml::table& t) {
    std::string kind = Text(t, "kind", "link", false);
    uint8_t k = kind == "link" ? 0 : kind == "url" ? 1 : kind == "link2" ? 2 : 255;
    if (k == 255) Fail(t, "kind must be link, url or link2");
    out_.Contents.Setup.ShortcutList.push_back(
        {Text(t, "location", "", true), Text(t, "name", "", true), PathOrText(t, "target"), k,
         Text(t, "arguments", "", true), Text(t, "description", "", true), PathOrText(t, "icon")});
  }

  void Component(const toml::table& t) {
    const toml::node* program = t.get("program");
    if (!program) Fail(t, "a [[component]] needs its program");
    fs::path path = Source(*program);
    // The component's folder travels whole, as component files recording it as their folder.
    std::string recordedFolder = Recorded(path.parent_path(), *program);
    std::string recordedProgram;
    for (const auto& entry : fs::recursive_directory_iterator(path.parent_path())) {
      if (entry.is_directory()) continue;
      std::string recorded =
          AddFile(entry.path(), recordedFolder, kComponentProgram, 0, "", *program);
      if (fs::equivalent(entry.path(), path)) recordedProgram = recorded;
    }
    auto size = t["size"].value<int64_t>();
    out_.Contents.Setup.ComponentList.push_back(
        {Text(t, "name", "", true), uint32_t(size.value_or(0)), "", recordedProgram,
         uint8_t(t["run_after"].value_or(false) ? 1 : 0), Text(t, "reg_key", "", true),
         Text(t, "reg_value", "", true), "", ""});
  }

  fs::path manifest_;
  fs::path base_;
  Manifest& out_;
  std::optional<int64_t> sourceDate_ = SourceDateEpoch();
  uint32_t nextIndex_ = 1;
  toml::table emptyTable_;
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
