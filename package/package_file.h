#pragma once
// Finds the package stream of a setup on the host, in the order the setup itself looks: the side
// file "_Setup.dat" beside the program, the program's "ISPA"/"MEDIA" resource, the program's own
// file with the package appended.
#include <filesystem>
#include <memory>

#include "package/package_reader.h"
#include "package/package_writer.h"

namespace setupkit {

class ByteSource;

struct PackageStream {
  std::shared_ptr<ByteSource> Stream;
  PackageForm Form = PackageForm::Appended;
  // The file holding the stream: the side file for the split form, else the program.
  std::filesystem::path File;
};

inline constexpr char kPackageResourceType[] = "ISPA";
inline constexpr char kPackageResourceName[] = "MEDIA";

// given is a setup program, a "_Setup.dat" or the folder of a split package.
PackageStream OpenPackageStream(const std::filesystem::path& given);

// The package of an opened stream. A stream whose last bytes are no trailer of a support block
// that ends right before it is "not a setup package" (DataError); one whose trailer is sound but
// whose data is not is damaged (DamagedPackage).
Package ReadPackageFile(const PackageStream& opened);

}  // namespace setupkit
