// The package-manager manifest written by `setupkit build --manifest-out`, parsed back as YAML
// and checked field by field against the schema's names and types.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

#include "common/sha256.h"
#include "release_fixture.h"

namespace setupkit {
namespace {

using namespace test;
using nlohmann::json;

// The YAML file as JSON, through a YAML parser that is not ours.
std::optional<json> ParseYaml(const fs::path& file) {
  int status = -1;
  const std::string out = CommandOutput(
      "python3 -c 'import json, sys, yaml; "
      "print(json.dumps(yaml.safe_load(open(sys.argv[1], encoding=\"utf-8\"))))' " +
          Quote(file) + " 2>/dev/null",
      status);
  if (status != 0) return std::nullopt;
  return json::parse(out);
}

bool HaveYamlParser() {
  int status = -1;
  CommandOutput("python3 -c 'import yaml' 2>/dev/null", status);
  return status == 0;
}

TEST(WingetManifest, EveryFieldWithItsType) {
  REQUIRE_RELEASE_TOOLS();
  if (!HaveYamlParser()) GTEST_SKIP() << "Python's yaml module (python3-yaml) is not installed";
  TempDir dir;
  WriteProduct(dir.path(), R"(
[package_manager]
license = "MIT"
license_url = "https://example.invalid/licence"
)");
  const ToolRun r = Setupkit(dir.path(),
                             "build m.toml --runtime rt -o out/Setup.exe --manifest-out manifests"
                             " --installer-url https://example.invalid/dl/Setup.exe" +
                                 SignPkcs12());
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string id = "setupkit示例.演示";
  std::string sha;
  for (uint8_t b : Sha256Of(ReadAll(dir.path() / "out" / "Setup.exe")))
    sha += "0123456789abcdef"[b >> 4], sha += "0123456789abcdef"[b & 15];
  const std::string key = ReadBuilt(dir.path() / "out" / "Setup.exe").Info.Header.UninstallKeyName;
  ASSERT_EQ(key.size(), 36u);

  struct Field {
    const char* file;  // version, installer, locale
    const char* pointer;
    json value;
  } fields[] = {
      {"version", "/PackageIdentifier", id},
      {"version", "/PackageVersion", "1.0"},
      {"version", "/DefaultLocale", "zh-CN"},
      {"version", "/ManifestType", "version"},
      {"version", "/ManifestVersion", "1.6.0"},
      {"installer", "/PackageIdentifier", id},
      {"installer", "/PackageVersion", "1.0"},
      {"installer", "/InstallerType", "exe"},
      {"installer", "/Scope", "machine"},
      {"installer", "/InstallModes", {"interactive", "silent", "silentWithProgress"}},
      {"installer", "/InstallerSwitches/Silent", "/S"},
      {"installer", "/InstallerSwitches/SilentWithProgress", "/SP"},
      {"installer", "/InstallerSwitches/InstallLocation", "/DIR=\"<INSTALLPATH>\""},
      {"installer", "/InstallerSwitches/Log", "/LOG=\"<LOGPATH>\""},
      {"installer", "/ExpectedReturnCodes", json::parse(R"([
         {"InstallerReturnCode": 1602, "ReturnResponse": "cancelledByUser"},
         {"InstallerReturnCode": 1618, "ReturnResponse": "installInProgress"},
         {"InstallerReturnCode": 1638, "ReturnResponse": "alreadyInstalled"},
         {"InstallerReturnCode": 1639, "ReturnResponse": "invalidParameter"},
         {"InstallerReturnCode": 3010, "ReturnResponse": "rebootRequiredToFinish"},
         {"InstallerReturnCode": 1603, "ReturnResponse": "contactSupport"},
         {"InstallerReturnCode": 1223, "ReturnResponse": "cancelledByUser"}])")},
      {"installer", "/UpgradeBehavior", "install"},
      {"installer", "/ElevationRequirement", "elevatesSelf"},
      {"installer", "/ProductCode", key},
      {"installer", "/AppsAndFeaturesEntries",
       json::array({{{"DisplayName", "演示1.0"},
                     {"Publisher", "setupkit 示例"},
                     {"DisplayVersion", "1.0"},
                     {"ProductCode", key}}})},
      {"installer", "/Installers",
       json::array({{{"Architecture", "x86"},
                     {"InstallerUrl", "https://example.invalid/dl/Setup.exe"},
                     {"InstallerSha256", sha}}})},
      {"installer", "/ManifestType", "installer"},
      {"installer", "/ManifestVersion", "1.6.0"},
      {"locale", "/PackageIdentifier", id},
      {"locale", "/PackageVersion", "1.0"},
      {"locale", "/PackageLocale", "zh-CN"},
      {"locale", "/Publisher", "setupkit 示例"},
      {"locale", "/PublisherUrl", "https://example.invalid/demo"},
      {"locale", "/PackageName", "演示"},
      {"locale", "/License", "MIT"},
      {"locale", "/LicenseUrl", "https://example.invalid/licence"},
      {"locale", "/Copyright", "版权所有 2024 setupkit 示例"},
      {"locale", "/ShortDescription", "演示用的小程序"},
      {"locale", "/ManifestType", "defaultLocale"},
      {"locale", "/ManifestVersion", "1.6.0"},
  };
  const std::map<std::string, std::string> names = {{"version", id + ".yaml"},
                                                    {"installer", id + ".installer.yaml"},
                                                    {"locale", id + ".locale.zh-CN.yaml"}};
  std::map<std::string, json> documents;
  for (const auto& [which, name] : names) {
    const fs::path file =
        dir.path() / "manifests" / fs::path(std::u8string(name.begin(), name.end()));
    ASSERT_TRUE(fs::exists(file)) << name;
    const std::optional<json> parsed = ParseYaml(file);
    ASSERT_TRUE(parsed) << name << " is no YAML";
    documents[which] = *parsed;
  }
  std::map<std::string, std::set<std::string>> checked;
  for (const Field& f : fields) {
    SCOPED_TRACE(std::string(f.file) + f.pointer);
    const json& doc = documents[f.file];
    ASSERT_TRUE(doc.contains(json::json_pointer(f.pointer)));
    // Equal as JSON values, so a number written as a text or a text as a number fails.
    EXPECT_EQ(doc.at(json::json_pointer(f.pointer)), f.value);
    const std::string pointer = f.pointer;
    checked[f.file].insert(pointer.substr(1, pointer.find('/', 1) - 1));
  }
  // Nothing written that the table does not name.
  for (const auto& [which, doc] : documents) EXPECT_EQ(doc.size(), checked[which].size()) << which;
}

// A manifest the schema would refuse stops the build before anything is written.
TEST(WingetManifest, RefusedBeforeTheBuild) {
  REQUIRE_RELEASE_TOOLS();
  TempDir dir;
  WriteProduct(dir.path());
  struct Case {
    const char* name;
    std::string arguments;
    const char* says;
  } cases[] = {
      {"split form", "--form split -o out --installer-url https://x.invalid/s.exe",
       "--manifest-out needs the appended or the resource form"},
      {"no address", "-o Setup.exe", "InstallerUrl \"\" must be an http or https address"},
      {"not http", "-o Setup.exe --installer-url ftp://x.invalid/s.exe",
       "InstallerUrl \"ftp://x.invalid/s.exe\" must be"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun r =
        Setupkit(dir.path(), "build m.toml --runtime rt --manifest-out m " + c.arguments);
    EXPECT_EQ(r.status, 256) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir.path() / "m"));
    EXPECT_FALSE(fs::exists(dir.path() / "Setup.exe"));
  }
}

}  // namespace
}  // namespace setupkit
