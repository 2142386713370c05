#include "tools/release.h"

#include <cstdio>
#include <cstdlib>

#include "common/encoding.h"
#include "common/sha256.h"
#include "common/errors.h"
#include "package/byte_source.h"
#include "package/pe_resources.h"
#include "package/setting_names.h"

namespace setupkit {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kVersionInfoId = 1;
constexpr char kSetupRole[] = "\xB0\xB2\xD7\xB0\xB3\xCC\xD0\xF2";        // 安装程序
constexpr char kUninstallerRole[] = "\xD0\xB6\xD4\xD8\xB3\xCC\xD0\xF2";  // 卸载程序

std::string Utf8Text(const std::string& gbk) {
  try {
    return GbkToUtf8(gbk);
  } catch (const EncodingError&) {
    return gbk;
  }
}

}  // namespace

VersionResource ProductVersionResource(const TCompileInfo& info, ProgramRole role,
                                       std::ostream& notes) {
  const std::string name = info.ProductName();
  const std::string version = info.ProductVersion();
  bool cut = false;
  VersionResource resource;
  resource.ProductVersion = resource.FileVersion = ParseNumericVersion(version, &cut);
  if (cut)
    notes << "setupkit: note: the product version \"" << Utf8Text(version)
          << "\" has a part above 65535; the version block's numbers stop before it ("
          << NumericVersionText(resource.FileVersion) << ")\n";
  std::string description = info.GetValue("", names::kKeyProductDescription);
  if (description.empty())
    description = name + (name.empty() ? "" : " ") +
                  (role == ProgramRole::Setup ? kSetupRole : kUninstallerRole);
  resource.Strings = {
      {u"CompanyName", GbkToUtf16(info.AuthorName())},
      {u"FileDescription", GbkToUtf16(description)},
      {u"FileVersion", Utf8ToUtf16(NumericVersionText(resource.FileVersion))},
      {u"LegalCopyright", GbkToUtf16(info.GetValue("", names::kKeyCopyright))},
      {u"ProductName", GbkToUtf16(name)},
      {u"ProductVersion", GbkToUtf16(version)},
  };
  return resource;
}

void PrepareRuntime(PackageContents& contents, WriteOptions& options, Signer* signer,
                    const fs::path& scratch, std::ostream& notes) {
  struct Program {
    const char* name;
    Bytes* image;
    ProgramRole role;
    bool versioned;
  } programs[] = {
      {"Ins_exe.exe", &options.LauncherImage, ProgramRole::Setup, true},
      {"unInstall.exe", &contents.Uninstaller, ProgramRole::Uninstaller, true},
      {"ins_lib.dll", &contents.Engine, ProgramRole::Setup, false},
      {"kqZip.dll", &contents.ZipLib, ProgramRole::Setup, false},
      {"7z.dll", &contents.SevenZipLib, ProgramRole::Setup, false},
      {"Media.dll", &contents.MusicLib, ProgramRole::Setup, false},
  };
  for (Program& program : programs) {
    Bytes& image = *program.image;
    if (image.empty() || (!program.versioned && !signer)) continue;
    if (!IsX86Program(image)) {
      notes << "setupkit: note: " << program.name
            << " is no program image; it gets no version block and no signature\n";
      continue;
    }
    if (program.versioned) {
      const Bytes block =
          BuildVersionResource(ProductVersionResource(contents.Setup, program.role, notes));
      try {
        image =
            WithPeResource(image, kRtVersion, kVersionInfoId, kLanguageChineseSimplified, block);
      } catch (const DataError& e) {
        throw DataError(std::string(program.name) + ": " + e.what());
      }
    }
    // The launcher is signed with the whole setup program, once it is written.
    if (signer && program.image != &options.LauncherImage)
      image = signer->SignImage(image, program.name, scratch);
  }
}

fs::path SetupProgramPath(const WriteOptions& options, const fs::path& out) {
  return options.Form == PackageForm::Split ? out / options.LauncherName : out;
}

void SignSetupProgram(const WriteOptions& options, const fs::path& out, Signer& signer) {
  if (options.LauncherImage.empty() ||
      (options.Form == PackageForm::Split && options.LauncherName.empty()))
    throw std::invalid_argument("there is no setup program to sign: the launcher is missing");
  signer.SignFile(SetupProgramPath(options, out));
}

void DescribeForSigning(const TCompileInfo& info, SigningOptions& options) {
  if (options.Description.empty()) options.Description = Utf8Text(info.ProductName());
  if (options.Url.empty()) options.Url = Utf8Text(info.AuthorWebsite());
}

std::optional<int64_t> SourceDateEpoch() {
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  if (!value || !*value) return std::nullopt;
  char* end = nullptr;
  const long long seconds = std::strtoll(value, &end, 10);
  if (*end != '\0' || seconds < 0)
    throw std::invalid_argument(std::string("SOURCE_DATE_EPOCH must be a number of seconds, not ") +
                                value);
  return int64_t(seconds);
}

std::string DefaultProductCode(const TCompileInfo& info) {
  const std::string name =
      "setupkit product code\n" + info.AuthorName() + "\n" + info.ProductName();
  Sha256Digest digest = Sha256Of({reinterpret_cast<const uint8_t*>(name.data()), name.size()});
  digest[6] = uint8_t((digest[6] & 0x0F) | 0x80);  // version 8
  digest[8] = uint8_t((digest[8] & 0x3F) | 0x80);  // the RFC's variant
  char text[37];
  std::snprintf(
      text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
      digest[0], digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7],
      digest[8], digest[9], digest[10], digest[11], digest[12], digest[13], digest[14], digest[15]);
  return text;
}

}  // namespace setupkit
