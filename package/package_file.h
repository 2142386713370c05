#pragma once
// Finds the package stream of a setup on the host, in the order the setup itself looks: the
// program's "ISPA"/"MEDIA" resource, the package appended to the program's own file, and for a
// program that carries neither, the side file "_Setup.dat" beside it.
#include <filesystem>
#include <memory>

#include "package/package_writer.h"
#include "package/split_hashes.h"

namespace setupkit {

class ByteSource;

struct PackageStream {
  std::shared_ptr<ByteSource> Stream;
  PackageForm Form = PackageForm::Appended;
  // The file holding the stream: the side file for the split form, else the program.
  std::filesystem::path File;
  // Split form: the hashes of the program beside the side file, which the side file matched; null
  // when no program there carries any (the data files then go unchecked).
  std::shared_ptr<const SplitHashes> Hashes;
};

inline constexpr char kPackageResourceType[] = "ISPA";
inline constexpr char kPackageResourceName[] = "MEDIA";

// given is a setup program, a "_Setup.dat" or the folder of a split package. DamagedPackage when
// a split package's side file does not match the hashes of its program.
PackageStream OpenPackageStream(const std::filesystem::path& given);

}  // namespace setupkit
