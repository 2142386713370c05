#pragma once
// The zlib-compressed block before the trailer that carries the file table, the setup data and the
// five programs. Items are located only by their trailer offsets and lengths.
#include <span>

#include "common/bytes.h"
#include "package/trailer.h"

namespace setupkit {

class ByteSource;

class SupportBlock {
 public:
  SupportBlock() = default;
  explicit SupportBlock(Bytes inflated) : inflated_(std::move(inflated)) {}

  // Reads BlockSize bytes at BlockOffset and inflates them; DataError when they inflate past the
  // end of the last item, or to more than 64 times their size (beyond the first megabyte).
  static SupportBlock Read(ByteSource& stream, const PackageTrailer& trailer);

  const Bytes& Inflated() const { return inflated_; }
  // The item at offset/size of the inflated block; DataError naming the item when it does not
  // lie inside the block.
  std::span<const uint8_t> Item(uint32_t offset, uint32_t size, const char* what) const;

  std::span<const uint8_t> SetupData(const PackageTrailer& t) const;
  std::span<const uint8_t> ZipLib(const PackageTrailer& t) const;
  std::span<const uint8_t> SevenZipLib(const PackageTrailer& t) const;
  std::span<const uint8_t> MusicLib(const PackageTrailer& t) const;
  std::span<const uint8_t> Uninstaller(const PackageTrailer& t) const;
  std::span<const uint8_t> Engine(const PackageTrailer& t) const;

 private:
  Bytes inflated_;
};

}  // namespace setupkit
