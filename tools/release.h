#pragma once
// What `setupkit build` does around writing the package: the product's version block in the
// setup program and the uninstaller, their signatures and those of the libraries the setup
// writes at run time, and the signature of the finished setup program.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "package/compile_info.h"
#include "package/package_writer.h"
#include "package/version_resource.h"
#include "tools/signing.h"

namespace setupkit {

enum class ProgramRole { Setup, Uninstaller };

// The version block of the product for one of its programs, from the settings: product name,
// author (as company), product version as written and its numbers, the description (产品说明, or
// the product name and the program's role) and the copyright (版权信息). A version part above
// 65535 is noted on notes and left out.
VersionResource ProductVersionResource(const TCompileInfo& info, ProgramRole role,
                                       std::ostream& notes);

// Before the package is written: the version block goes into the launcher and the uninstaller,
// then the uninstaller and the four libraries are signed when signer is given (the setup writes
// them out at run time, so they must be signed inside the package). scratch is a folder for the
// signing tool's files. A module that is not a program image is left as it is, with a note.
void PrepareRuntime(PackageContents& contents, WriteOptions& options, Signer* signer,
                    const std::filesystem::path& scratch, std::ostream& notes);

// The file the setup program was written to: the output itself, or the launcher in a split
// package's folder.
std::filesystem::path SetupProgramPath(const WriteOptions& options,
                                       const std::filesystem::path& out);

// After the package is written: the setup program is signed.
void SignSetupProgram(const WriteOptions& options, const std::filesystem::path& out,
                      Signer& signer);

// The signing options' program name and link for a product.
void DescribeForSigning(const TCompileInfo& info, SigningOptions& options);

// Reproducible builds.
// Where the manifest's folder is recorded in the setup data, whatever folder it is in.
inline constexpr char kRecordedManifestFolder[] = "Z:\\build\\";
// SOURCE_DATE_EPOCH when it is set to a number; nothing otherwise. std::invalid_argument when it
// is set to anything else.
std::optional<int64_t> SourceDateEpoch();
// The uninstall key of a product whose manifest names none: a name-based GUID (RFC 9562,
// version 8, from SHA-256) of the author and the product name, the same in every build.
std::string DefaultProductCode(const TCompileInfo& info);

}  // namespace setupkit
