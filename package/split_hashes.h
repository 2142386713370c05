#pragma once
// What binds a split package's files to its setup program: the size and SHA-256 of "_Setup.dat"
// and of every data volume, which the builder puts into the program's "ISPA"/"SPLIT" resource
// (so that signing the program covers them too). The launcher and the engine check each file
// against them before they use anything from it; a file that does not match is a damaged package.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/sha256.h"

namespace setupkit {

class ByteSource;

inline constexpr char kSplitHashesResourceName[] = "SPLIT";  // of type "ISPA"

struct FileHash {
  uint64_t Size = 0;
  Sha256Digest Digest{};
  bool operator==(const FileHash&) const = default;
};

struct SplitHashes {
  FileHash SideFile;
  std::vector<FileHash> Volumes;  // volume N at N - 1

  Bytes Serialize() const;
  // DamagedPackage when the bytes hold no such record.
  static SplitHashes Parse(std::span<const uint8_t> bytes);
  bool operator==(const SplitHashes&) const = default;
};

// The size and digest of every byte of source.
FileHash HashOf(ByteSource& source);
// Reads source whole and compares it with expected; DamagedPackage naming what when it differs.
void CheckFileHash(ByteSource& source, const FileHash& expected, const std::string& what);

}  // namespace setupkit
