#include "package/support_block.h"

#include "package/block_codec.h"
#include "package/byte_source.h"

namespace setupkit {

SupportBlock SupportBlock::Read(ByteSource& stream, const PackageTrailer& t) {
  Bytes stored = stream.ReadExact(t.BlockOffset, t.BlockSize, "the support block");
  // Offsets into the block are 32-bit, so nothing beyond 4 GiB can be addressed.
  return SupportBlock(ZlibInflate(stored, "the support block", UINT32_MAX));
}

std::span<const uint8_t> SupportBlock::Item(uint32_t offset, uint32_t size,
                                            const char* what) const {
  if (offset > inflated_.size() || size > inflated_.size() - offset)
    throw DataError(std::string("damaged package: ") + what + " (" + std::to_string(size) +
                    " bytes at " + std::to_string(offset) +
                    ") lies past the end of the support block (" +
                    std::to_string(inflated_.size()) + " bytes)");
  return std::span<const uint8_t>(inflated_).subspan(offset, size);
}

std::span<const uint8_t> SupportBlock::SetupData(const PackageTrailer& t) const {
  return Item(t.SetupDataOffset, t.SetupDataSize, "the setup data");
}
std::span<const uint8_t> SupportBlock::ZipLib(const PackageTrailer& t) const {
  return Item(t.ZipLibOffset, t.ZipLibSize, "the compression library");
}
std::span<const uint8_t> SupportBlock::SevenZipLib(const PackageTrailer& t) const {
  return Item(t.SevenZipOffset, t.SevenZipSize, "the 7-Zip library");
}
std::span<const uint8_t> SupportBlock::MusicLib(const PackageTrailer& t) const {
  return Item(t.MusicLibOffset, t.MusicLibSize, "the music library");
}
std::span<const uint8_t> SupportBlock::Uninstaller(const PackageTrailer& t) const {
  return Item(t.UninstallerOffset, t.UninstallerSize, "the uninstaller program");
}
std::span<const uint8_t> SupportBlock::Engine(const PackageTrailer& t) const {
  return Item(t.EngineOffset, t.EngineSize, "the setup engine");
}

}  // namespace setupkit
