#include "tools/winget_manifest.h"

#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "common/encoding.h"
#include "common/errors.h"
#include "common/sha256.h"
#include "common/setup_switches.h"
#include "package/byte_source.h"
#include "package/setting_names.h"

namespace setupkit {
namespace {

namespace fs = std::filesystem;

constexpr char kSchemaBase[] = "https://aka.ms/winget-manifest.";

// The setup's exit codes as the package manager should read them.
struct ReturnCode {
  SetupExitCode Code;
  const char* Response;
};
constexpr int kAlreadyInstalled = 1638;  // the system's "another version is installed"
const ReturnCode kReturnCodes[] = {
    {SetupExitCode::Cancelled, "cancelledByUser"},
    {SetupExitCode::AnotherSetupRunning, "installInProgress"},
    {SetupExitCode(kAlreadyInstalled), "alreadyInstalled"},
    {SetupExitCode::BadUsage, "invalidParameter"},
    {SetupExitCode::RebootNeeded, "rebootRequiredToFinish"},
    {SetupExitCode::Failed, "contactSupport"},
    {SetupExitCode::ElevationRefused, "cancelledByUser"},
};

std::string Utf8Text(const std::string& gbk) { return GbkToUtf8(gbk); }

// Characters, as the schema counts lengths: code points of the UTF-8 text.
size_t Characters(const std::string& text) {
  size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

[[noreturn]] void Refused(const std::string& field, const std::string& value,
                          const std::string& why) {
  throw std::invalid_argument("the package-manager manifest's " + field + " \"" + value + "\" " +
                              why);
}

void CheckLength(const std::string& field, const std::string& value, size_t min, size_t max) {
  const size_t n = Characters(value);
  if (n < min || n > max)
    Refused(field, value,
            "must be " + std::to_string(min) + " to " + std::to_string(max) + " characters long");
}

bool IsUrl(const std::string& text) {
  const std::string lower = [&] {
    std::string l = text.substr(0, 8);
    for (char& c : l) c = char(std::tolower(static_cast<unsigned char>(c)));
    return l;
  }();
  const size_t scheme = lower.starts_with("https://") ? 8 : lower.starts_with("http://") ? 7 : 0;
  return scheme && text.size() > scheme && text.size() <= 2048;
}

// Characters no part of an identifier or a version may hold.
bool Forbidden(unsigned char c, bool identifier) {
  if (c >= 0x01 && c <= 0x1F) return true;
  if (identifier &&
      (c == '.' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'))
    return true;
  return std::string_view("\\/:*?\"<>|").find(char(c)) != std::string_view::npos;
}

// Bytes of the UTF-8 character that starts with lead.
size_t CharacterBytes(unsigned char lead) {
  return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// A part of an identifier made from a name: its first 32 characters without the ones a part
// may not hold.
std::string IdentifierPart(const std::string& text) {
  std::string part;
  size_t characters = 0;
  for (size_t i = 0; i < text.size() && characters < 32;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t length = std::min(CharacterBytes(c), text.size() - i);
    if (!(c < 0x80 && Forbidden(c, true))) {
      part.append(text, i, length);
      ++characters;
    }
    i += length;
  }
  return part;
}

void CheckIdentifier(const std::string& id) {
  size_t parts = 0;
  size_t start = 0;
  for (;;) {
    const size_t dot = id.find('.', start);
    const std::string part = id.substr(start, dot == std::string::npos ? dot : dot - start);
    const size_t n = Characters(part);
    if (n < 1 || n > 32)
      Refused("PackageIdentifier", id, "must be 2 to 8 dot-separated parts of 1 to 32 characters");
    for (unsigned char c : part)
      if (c < 0x80 && Forbidden(c, true))
        Refused("PackageIdentifier", id, "holds a blank or one of \\/:*?\"<>|");
    ++parts;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (parts < 2 || parts > 8 || Characters(id) > 128)
    Refused("PackageIdentifier", id, "must be 2 to 8 dot-separated parts, at most 128 characters");
}

// YAML as the manifests are written: block mappings and sequences, every text double-quoted
// (a JSON string is a valid YAML double-quoted scalar), numbers plain.
class YamlWriter {
 public:
  explicit YamlWriter(const std::string& manifestType) {
    out_ += "# Created by setupkit build.\n";
    out_ += "# yaml-language-server: $schema=" + std::string(kSchemaBase) + manifestType + "." +
            kWingetManifestVersion + ".schema.json\n\n";
  }
  void Text(int indent, const std::string& key, const std::string& value, bool item = false) {
    Key(indent, key, item);
    out_ += nlohmann::json(value).dump() + "\n";
  }
  void Number(int indent, const std::string& key, long long value, bool item = false) {
    Key(indent, key, item);
    out_ += std::to_string(value) + "\n";
  }
  // A key whose value follows on the next lines.
  void Open(int indent, const std::string& key, bool item = false) {
    Key(indent, key, item);
    out_.pop_back();
    out_ += "\n";
  }
  void ListText(int indent, const std::string& value) {
    out_ += std::string(size_t(indent), ' ') + "- " + nlohmann::json(value).dump() + "\n";
  }
  std::string Finish() { return std::move(out_); }

 private:
  void Key(int indent, const std::string& key, bool item) {
    out_ += std::string(size_t(indent), ' ');
    out_ += item ? "- " : "";
    out_ += key + ": ";
  }
  std::string out_;
};

}  // namespace

PackageManagerInfo LoadPackageManagerInfo(const fs::path& manifest) {
  PackageManagerInfo info;
  toml::table root;
  try {
    root = toml::parse_file(manifest.string());
  } catch (const toml::parse_error& e) {
    throw ManifestError(manifest.string() + ":" + std::to_string(e.source().begin.line) + ": " +
                        std::string(e.description()));
  }
  const toml::node* node = root.get("package_manager");
  if (!node) return info;
  const toml::table* table = node->as_table();
  auto fail = [&](const toml::node& at, const std::string& what) {
    throw ManifestError(manifest.string() + ":" + std::to_string(at.source().begin.line) + ": " +
                        what);
  };
  if (!table) fail(*node, "package_manager must be a table");
  struct Field {
    const char* key;
    std::string* value;
  } fields[] = {{"identifier", &info.Identifier},
                {"installer_url", &info.InstallerUrl},
                {"license", &info.License},
                {"license_url", &info.LicenseUrl},
                {"locale", &info.Locale}};
  for (const auto& [key, value] : *table) {
    bool known = false;
    for (const Field& field : fields) {
      if (key.str() != field.key) continue;
      known = true;
      if (!value.is_string()) fail(value, std::string(field.key) + " must be a text");
      *field.value = **value.as_string();
    }
    if (!known)
      fail(value, "package_manager has no key \"" + std::string(key.str()) +
                      "\" (identifier, installer_url, license, license_url, locale)");
  }
  return info;
}

std::vector<WingetFile> MakeWingetManifest(const TCompileInfo& info,
                                           const PackageManagerInfo& packageManager,
                                           const std::string& installerSha256,
                                           const std::string& architecture) {
  const std::string name = Utf8Text(info.ProductName());
  const std::string publisher = Utf8Text(info.AuthorName());
  const std::string version = Utf8Text(info.ProductVersion());
  const std::string website = Utf8Text(info.AuthorWebsite());
  const std::string copyright = Utf8Text(info.GetValue("", names::kKeyCopyright));
  std::string description = Utf8Text(info.GetValue("", names::kKeyProductDescription));
  if (description.empty()) description = name;
  const std::string& key = info.Header.UninstallKeyName;

  std::string id = packageManager.Identifier;
  if (id.empty()) id = IdentifierPart(publisher) + "." + IdentifierPart(name);
  CheckIdentifier(id);
  if (version.empty() || Characters(version) > 128)
    Refused("PackageVersion", version, "must be 1 to 128 characters (set 产品版本号)");
  for (unsigned char c : version)
    if (c < 0x80 && Forbidden(c, false))
      Refused("PackageVersion", version, "holds one of \\/:*?\"<>|");
  CheckLength("Publisher (作者名称)", publisher, 2, 256);
  CheckLength("PackageName (产品名称)", name, 2, 256);
  CheckLength("License", packageManager.License, 3, 512);
  CheckLength("ShortDescription (产品说明)", description, 3, 256);
  if (!copyright.empty()) CheckLength("Copyright (版权信息)", copyright, 3, 512);
  CheckLength("ProductCode (uninstall_key)", key, 1, 255);
  if (!IsUrl(packageManager.InstallerUrl))
    Refused("InstallerUrl", packageManager.InstallerUrl,
            "must be an http or https address (installer_url in [package_manager], or "
            "--installer-url)");
  if (!website.empty() && !IsUrl(website))
    Refused("PublisherUrl (作者网站)", website, "must be an http or https address");
  if (!packageManager.LicenseUrl.empty() && !IsUrl(packageManager.LicenseUrl))
    Refused("LicenseUrl", packageManager.LicenseUrl, "must be an http or https address");
  if (installerSha256.size() != 64) Refused("InstallerSha256", installerSha256, "is no SHA-256");
  const std::string& locale = packageManager.Locale;
  if (locale.empty() || locale.size() > 20 ||
      locale.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") !=
          std::string::npos)
    Refused("PackageLocale", locale, "is no language tag such as zh-CN");

  std::vector<WingetFile> files;
  {
    YamlWriter y("version");
    y.Text(0, "PackageIdentifier", id);
    y.Text(0, "PackageVersion", version);
    y.Text(0, "DefaultLocale", locale);
    y.Text(0, "ManifestType", "version");
    y.Text(0, "ManifestVersion", kWingetManifestVersion);
    files.push_back({id + ".yaml", y.Finish()});
  }
  {
    YamlWriter y("installer");
    y.Text(0, "PackageIdentifier", id);
    y.Text(0, "PackageVersion", version);
    y.Text(0, "InstallerType", "exe");
    y.Text(0, "Scope", "machine");
    y.Open(0, "InstallModes");
    for (const char* mode : {"interactive", "silent", "silentWithProgress"}) y.ListText(0, mode);
    y.Open(0, "InstallerSwitches");
    y.Text(2, "Silent", "/S");
    y.Text(2, "SilentWithProgress", "/SP");
    y.Text(2, "InstallLocation", "/DIR=\"<INSTALLPATH>\"");
    y.Text(2, "Log", "/LOG=\"<LOGPATH>\"");
    y.Open(0, "ExpectedReturnCodes");
    for (const ReturnCode& code : kReturnCodes) {
      y.Number(0, "InstallerReturnCode", int(code.Code), true);
      y.Text(2, "ReturnResponse", code.Response);
    }
    y.Text(0, "UpgradeBehavior", "install");
    y.Text(0, "ElevationRequirement", "elevatesSelf");
    y.Text(0, "ProductCode", key);
    y.Open(0, "AppsAndFeaturesEntries");
    // As the setup registers it: the name with the version run on.
    y.Text(0, "DisplayName", name + version, true);
    y.Text(2, "Publisher", publisher);
    y.Text(2, "DisplayVersion", version);
    y.Text(2, "ProductCode", key);
    y.Open(0, "Installers");
    y.Text(0, "Architecture", architecture, true);
    y.Text(2, "InstallerUrl", packageManager.InstallerUrl);
    y.Text(2, "InstallerSha256", installerSha256);
    y.Text(0, "ManifestType", "installer");
    y.Text(0, "ManifestVersion", kWingetManifestVersion);
    files.push_back({id + ".installer.yaml", y.Finish()});
  }
  {
    YamlWriter y("defaultLocale");
    y.Text(0, "PackageIdentifier", id);
    y.Text(0, "PackageVersion", version);
    y.Text(0, "PackageLocale", locale);
    y.Text(0, "Publisher", publisher);
    if (!website.empty()) y.Text(0, "PublisherUrl", website);
    y.Text(0, "PackageName", name);
    y.Text(0, "License", packageManager.License);
    if (!packageManager.LicenseUrl.empty()) y.Text(0, "LicenseUrl", packageManager.LicenseUrl);
    if (!copyright.empty()) y.Text(0, "Copyright", copyright);
    y.Text(0, "ShortDescription", description);
    y.Text(0, "ManifestType", "defaultLocale");
    y.Text(0, "ManifestVersion", kWingetManifestVersion);
    files.push_back({id + ".locale." + locale + ".yaml", y.Finish()});
  }
  return files;
}

std::vector<fs::path> WriteWingetManifest(const fs::path& folder,
                                          const std::vector<WingetFile>& files) {
  fs::create_directories(folder);
  std::vector<fs::path> written;
  for (const WingetFile& file : files) {
    const fs::path path = folder / fs::path(std::u8string(file.Name.begin(), file.Name.end()));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << file.Text;
    if (!out) throw HostIoError("cannot write " + path.string());
    written.push_back(path);
  }
  return written;
}

std::string InstallerSha256(const fs::path& path) {
  FileSource file(path);
  Sha256 hash;
  Bytes buffer(1 << 20);
  for (uint64_t at = 0; at < file.Size();) {
    const size_t n = file.ReadAt(at, buffer);
    if (n == 0) throw HostIoError("cannot read " + path.string());
    hash.Update({buffer.data(), n});
    at += n;
  }
  std::string text;
  for (uint8_t b : hash.Final()) {
    text += "0123456789abcdef"[b >> 4];
    text += "0123456789abcdef"[b & 15];
  }
  return text;
}

std::string InstallerArchitecture(const fs::path& program) {
  FileSource file(program);
  const Bytes dos = file.ReadExact(0, 64, "the DOS header");
  const Bytes coff = file.ReadExact(LoadLE32(&dos[0x3C]), 6, "the PE header");
  switch (LoadLE16(&coff[4])) {
    case 0x014C:
      return "x86";
    case 0x8664:
      return "x64";
    case 0xAA64:
      return "arm64";
  }
  throw std::invalid_argument(program.string() + " is no program for x86, x64 or arm64");
}

}  // namespace setupkit
