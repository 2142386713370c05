#pragma once
// The package author's manifest (TOML, UTF-8) turned into what the package writer takes.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "package/package_writer.h"

namespace setupkit {

struct Manifest {
  PackageContents Contents;
  WriteOptions Options;
  std::filesystem::path Output;  // from "output", relative to the manifest
  // Mistakes that do not stop the build ("file:line: warning: ..."), in manifest order.
  std::vector<std::string> Warnings;
};

// Checks the manifest against what the setup reads (tools/manifest_schema.h) and turns it into
// setup data and payload. A mistake throws ManifestError naming the file, the line and what would
// be right; the first by line is reported.
Manifest LoadManifest(const std::filesystem::path& path);
// The same for a manifest already read; path names it in messages and is the base of its paths.
Manifest LoadManifestText(std::string_view text, const std::filesystem::path& path);

// Form and method words of the manifest and the command line.
PackageForm ParseForm(const std::string& word);
uint32_t ParseMethod(const std::string& word);

}  // namespace setupkit
