#include "package/package_file.h"

#include "common/text.h"
#include "package/byte_source.h"
#include "package/pe_resources.h"
#include "package/side_files.h"
#include "package/trailer.h"

namespace setupkit {

namespace fs = std::filesystem;

namespace {

fs::path SideFileIn(const fs::path& folder) {
  for (const char* name : {kSideFileName, "_setup.dat"})
    if (fs::is_regular_file(folder / name)) return folder / name;
  return {};
}

std::shared_ptr<const SplitHashes> HashesOf(const fs::path& program) {
  FileSource file(program);
  const auto found = FindPeResource(file, kPackageResourceType, kSplitHashesResourceName);
  if (!found) return nullptr;
  return std::make_shared<const SplitHashes>(
      SplitHashes::Parse(file.ReadExact(found->Offset, found->Size, "the split-package hashes")));
}

// The hashes of the one program in folder that carries any.
std::shared_ptr<const SplitHashes> HashesBeside(const fs::path& folder) {
  std::shared_ptr<const SplitHashes> hashes;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file() || !EndsWithText(entry.path().filename().string(), ".exe"))
      continue;
    try {
      if (auto found = HashesOf(entry.path())) {
        if (hashes) return nullptr;  // two programs: neither is known to be the one
        hashes = std::move(found);
      }
    } catch (const DataError&) {
      // Not a program of ours.
    }
  }
  return hashes;
}

PackageStream OpenSplit(const fs::path& sideFile, std::shared_ptr<const SplitHashes> hashes) {
  PackageStream opened;
  opened.Stream = std::make_shared<FileSource>(sideFile);
  opened.Form = PackageForm::Split;
  opened.File = sideFile;
  if (hashes) CheckFileHash(*opened.Stream, hashes->SideFile, Quoted(sideFile.string()));
  opened.Hashes = std::move(hashes);
  return opened;
}

}  // namespace

PackageStream OpenPackageStream(const fs::path& given) {
  if (fs::is_directory(given)) {
    const fs::path side = SideFileIn(given);
    return OpenSplit(side.empty() ? given / kSideFileName : side, HashesBeside(given));
  }
  if (given.filename() == kSideFileName || given.filename() == "_setup.dat")
    return OpenSplit(given, HashesBeside(fs::absolute(given).parent_path()));

  PackageStream opened;
  auto file = std::make_shared<FileSource>(given);
  opened.File = given;
  if (auto resource = FindPeResource(*file, kPackageResourceType, kPackageResourceName)) {
    opened.Stream = std::make_shared<SubSource>(file, resource->Offset, resource->Size);
    opened.Form = PackageForm::Resource;
    return opened;
  }
  opened.Stream = file;
  opened.Form = PackageForm::Appended;
  // A package of its own outranks anything that lies beside the program.
  if (EndsWithPackage(*file)) return opened;
  if (const fs::path side = SideFileIn(fs::absolute(given).parent_path()); !side.empty())
    return OpenSplit(side, HashesOf(given));
  return opened;
}

}  // namespace setupkit
