#pragma once
// The Windows Package Manager's multi-file manifest (version, installer, default locale) for a
// built setup program, so the manager knows its switches, exit codes and Apps & Features entry.
#include <filesystem>
#include <string>
#include <vector>

#include "package/compile_info.h"

namespace setupkit {

inline constexpr char kWingetManifestVersion[] = "1.6.0";

// What the package manager needs beyond the settings: the manifest's [package_manager] table,
// with --installer-url taking the place of installer_url.
struct PackageManagerInfo {
  std::string Identifier;    // Publisher.Package; made from the author and product name if empty
  std::string InstallerUrl;  // where the setup program is downloaded from (required)
  std::string License = "Proprietary";
  std::string LicenseUrl;
  std::string Locale = "zh-CN";
};

// The [package_manager] table of a manifest file; defaults where it has none. ManifestError
// naming the line for a value of the wrong type.
PackageManagerInfo LoadPackageManagerInfo(const std::filesystem::path& manifest);

struct WingetFile {
  std::string Name;  // e.g. "setupkit.Demo.installer.yaml"
  std::string Text;  // UTF-8 YAML
};

// The three files for the setup program with these bytes' SHA-256 (hex) and machine
// ("x86", "x64"); std::invalid_argument naming the value that the schema refuses.
std::vector<WingetFile> MakeWingetManifest(const TCompileInfo& info,
                                           const PackageManagerInfo& packageManager,
                                           const std::string& installerSha256,
                                           const std::string& architecture);

// Writes them into folder (made if missing) and returns their paths.
std::vector<std::filesystem::path> WriteWingetManifest(const std::filesystem::path& folder,
                                                       const std::vector<WingetFile>& files);

// The SHA-256 of a file in lower-case hexadecimal, as InstallerSha256 holds it.
std::string InstallerSha256(const std::filesystem::path& file);

// The installer architecture of a program image by its machine field: x86, x64 or arm64;
// std::invalid_argument for anything else.
std::string InstallerArchitecture(const std::filesystem::path& program);

}  // namespace setupkit
