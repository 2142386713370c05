#include "tools/verify.h"

#include <fstream>
#include <random>
#include <stdexcept>

#include "common/errors.h"
#include "package/byte_source.h"
#include "package/package_file.h"
#include "package/pe_signature.h"
#include "package/side_files.h"
#include "package/support_block.h"
#include "package/trailer.h"
#include "tools/signing.h"

namespace setupkit {
namespace {

namespace fs = std::filesystem;

// A folder of our own for the programs taken out of the package, gone at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = fs::temp_directory_path() / ("setupkit-verify-" + std::to_string(random()));
      if (fs::create_directory(path_)) return;
    }
    throw std::runtime_error("cannot make a folder in " + fs::temp_directory_path().string());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// The launcher of a split package: the program given, else the only program beside the side
// file, else "Setup.exe" there.
fs::path SplitLauncher(const fs::path& given, const fs::path& sideFile) {
  if (fs::is_regular_file(given) && given.filename() != kSideFileName &&
      given.filename() != "_setup.dat")
    return given;
  const fs::path folder = sideFile.parent_path();
  fs::path found;
  int programs = 0;
  for (const auto& entry : fs::directory_iterator(folder.empty() ? "." : folder)) {
    std::string extension = entry.path().extension().string();
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (entry.is_regular_file() && extension == ".exe") {
      found = entry.path();
      ++programs;
    }
  }
  if (programs == 1) return found;
  return folder / "Setup.exe";
}

void Report(std::ostream& out, const std::string& what, const SignatureCheck& check) {
  out << what << ": ";
  if (!check.Signed) {
    out << "not signed\n";
    return;
  }
  if (!check.Valid) {
    out << "signature FAILED";
    // The tool's own words for what failed: the lines that say so.
    std::string reasons;
    size_t start = 0;
    while (start < check.Output.size()) {
      size_t end = check.Output.find('\n', start);
      if (end == std::string::npos) end = check.Output.size();
      const std::string line = check.Output.substr(start, end - start);
      if (line.find("MISMATCH") != std::string::npos || line.find("failed") != std::string::npos ||
          line.find("error") != std::string::npos || line.find("Error") != std::string::npos)
        reasons += "\n    " + line;
      start = end + 1;
    }
    out << reasons << "\n";
    return;
  }
  out << "signed by " << check.Signer << ", "
      << (check.Timestamped ? "timestamped" : "no timestamp") << "\n";
}

}  // namespace

bool VerifySignatures(const fs::path& given, const VerifyOptions& options, std::ostream& out) {
  const PackageStream opened = OpenPackageStream(given);
  const fs::path program =
      opened.Form == PackageForm::Split ? SplitLauncher(given, opened.File) : opened.File;
  bool ok = true;
  {
    const SignatureCheck check = VerifySignature(program, options.CaFile, options.TsaCaFile);
    Report(out, program.filename().string(), check);
    ok = check.Signed && check.Valid;
  }
  if (opened.Form == PackageForm::Appended) {
    // Nothing may follow the package but the certificate table.
    FileSource file(program);
    const std::optional<PeCertificateTable> table = FindCertificateTable(file);
    if (table && table->Offset % kCertificateTableAlignment != 0) {
      out << "package: the certificate table is not where the signing tools put it\n";
      ok = false;
    }
  }

  const PackageTrailer trailer = ReadTrailer(*opened.Stream);
  if (!trailer.HasPackage()) throw DataError("no package data in " + program.string());
  const SupportBlock block = SupportBlock::Read(*opened.Stream, trailer);
  struct Item {
    const char* name;
    std::span<const uint8_t> bytes;
  } items[] = {{"unInstall.exe", block.Uninstaller(trailer)},
               {"ins_lib.dll", block.Engine(trailer)},
               {"kqZip.dll", block.ZipLib(trailer)},
               {"7z.dll", block.SevenZipLib(trailer)},
               {"Media.dll", block.MusicLib(trailer)}};
  ScratchFolder scratch;
  for (const Item& item : items) {
    const std::string what = std::string("  in the package: ") + item.name;
    if (item.bytes.empty()) {
      out << what << ": absent\n";
      continue;
    }
    const fs::path file = scratch.Path() / item.name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(item.bytes.data()),
               std::streamsize(item.bytes.size()));
    const SignatureCheck check = VerifySignature(file, options.CaFile, options.TsaCaFile);
    Report(out, what, check);
    ok = ok && check.Signed && check.Valid;
  }
  return ok;
}

}  // namespace setupkit
