#pragma once
// The 108-byte record at the end of every package stream.
#include <array>
#include <cstdint>
#include <span>

#include "common/bytes.h"

namespace setupkit {

class ByteSource;

inline constexpr size_t kTrailerSize = 108;
inline constexpr uint32_t kPackageFlagWritten = 6;

// Words in file order; the reserved words are kept as read and never interpreted.
struct PackageTrailer {
  uint32_t PackageFlag = 0;
  uint32_t Reserved1 = 0;
  uint32_t Method = 0;  // of every payload block: 0 stored, 1 zlib, 2 7z; others give no bytes
  uint32_t FileCount = 0;
  uint32_t FileTableOffset = 0;
  uint32_t FileTableSize = 0;
  uint32_t Reserved24 = 0;
  uint32_t SetupDataOffset = 0;
  uint32_t SetupDataSize = 0;
  uint32_t Reserved36 = 0;
  uint32_t ZipLibOffset = 0;
  uint32_t ZipLibSize = 0;
  uint32_t Reserved48 = 0;
  uint32_t SevenZipOffset = 0;
  uint32_t SevenZipSize = 0;
  uint32_t Reserved60 = 0;
  uint32_t MusicLibOffset = 0;
  uint32_t MusicLibSize = 0;
  uint32_t Reserved72 = 0;
  uint32_t BlockOffset = 0;
  uint32_t BlockSize = 0;
  uint32_t Reserved84 = 0;
  uint32_t UninstallerOffset = 0;
  uint32_t UninstallerSize = 0;
  uint32_t Reserved96 = 0;
  uint32_t EngineOffset = 0;
  uint32_t EngineSize = 0;

  bool HasPackage() const { return PackageFlag > 0; }

  static PackageTrailer Parse(std::span<const uint8_t, kTrailerSize> bytes);
  std::array<uint8_t, kTrailerSize> Serialize() const;

  bool operator==(const PackageTrailer&) const = default;
};
static_assert(sizeof(PackageTrailer) == kTrailerSize);

// The trailer of a package stream: its last 108 bytes.
PackageTrailer ReadTrailer(ByteSource& stream);

// Whether stream ends with a package as the builder appends one to a program: a trailer with its
// support block right before it. A program that carries no package ends in other bytes.
bool EndsWithPackage(ByteSource& stream);

}  // namespace setupkit
