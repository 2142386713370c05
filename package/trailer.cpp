#include "package/trailer.h"

#include <cstring>

#include "package/byte_source.h"

namespace setupkit {

// The record is 27 little-endian words in the member order above.
PackageTrailer PackageTrailer::Parse(std::span<const uint8_t, kTrailerSize> bytes) {
  uint32_t words[kTrailerSize / 4];
  for (size_t i = 0; i < kTrailerSize / 4; ++i) words[i] = LoadLE32(bytes.data() + 4 * i);
  PackageTrailer t;
  std::memcpy(&t, words, sizeof t);
  return t;
}

std::array<uint8_t, kTrailerSize> PackageTrailer::Serialize() const {
  uint32_t words[kTrailerSize / 4];
  std::memcpy(words, this, sizeof words);
  std::array<uint8_t, kTrailerSize> out;
  for (size_t i = 0; i < kTrailerSize / 4; ++i) StoreLE32(out.data() + 4 * i, words[i]);
  return out;
}

PackageTrailer ReadTrailer(ByteSource& stream) {
  uint64_t size = stream.Size();
  if (size < kTrailerSize)
    throw DamagedPackage("the stream is " + std::to_string(size) +
                         " bytes, too short for the 108-byte trailer");
  Bytes raw = stream.ReadExact(size - kTrailerSize, kTrailerSize, "the trailer");
  return PackageTrailer::Parse(std::span<const uint8_t, kTrailerSize>(raw.data(), kTrailerSize));
}

bool EndsWithPackage(ByteSource& stream) {
  const uint64_t size = stream.Size();
  if (size < kTrailerSize) return false;
  const PackageTrailer trailer = ReadTrailer(stream);
  return uint64_t(trailer.BlockOffset) + trailer.BlockSize + kTrailerSize == size;
}

}  // namespace setupkit
