#include "package/package_file.h"

#include "common/errors.h"
#include "package/byte_source.h"
#include "package/pe_resources.h"
#include "package/side_files.h"

namespace setupkit {

namespace fs = std::filesystem;

PackageStream OpenPackageStream(const fs::path& given) {
  PackageStream opened;
  auto sideFileIn = [](const fs::path& folder) -> fs::path {
    for (const char* name : {kSideFileName, "_setup.dat"})
      if (fs::is_regular_file(folder / name)) return folder / name;
    return {};
  };
  fs::path sideFile;
  if (fs::is_directory(given))
    sideFile = sideFileIn(given).empty() ? given / kSideFileName : sideFileIn(given);
  else if (given.filename() == kSideFileName || given.filename() == "_setup.dat")
    sideFile = given;
  else
    sideFile = sideFileIn(fs::absolute(given).parent_path());
  if (!sideFile.empty()) {
    opened.Stream = std::make_shared<FileSource>(sideFile);
    opened.Form = PackageForm::Split;
    opened.File = sideFile;
    return opened;
  }

  auto file = std::make_shared<FileSource>(given);
  opened.File = given;
  if (auto resource = FindPeResource(*file, kPackageResourceType, kPackageResourceName)) {
    opened.Stream = std::make_shared<SubSource>(file, resource->Offset, resource->Size);
    opened.Form = PackageForm::Resource;
    return opened;
  }
  opened.Stream = file;
  opened.Form = PackageForm::Appended;
  return opened;
}

Package ReadPackageFile(const PackageStream& opened) {
  ByteSource& stream = *opened.Stream;
  const std::string notAPackage = opened.File.string() + " is not a setup package";
  if (stream.Size() < kTrailerSize) throw DataError(notAPackage + ": it is too short");
  const PackageTrailer t = ReadTrailer(stream);
  // Every writer puts the trailer right after the support block.
  if (t.HasPackage() && uint64_t(t.BlockOffset) + t.BlockSize + kTrailerSize != stream.Size())
    throw DataError(notAPackage + ": it does not end in a package trailer");
  return ReadPackage(stream);
}

}  // namespace setupkit
