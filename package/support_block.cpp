#include "package/support_block.h"

#include <algorithm>

#include "package/block_codec.h"
#include "package/byte_source.h"
#include "package/file_table.h"

namespace setupkit {
namespace {

constexpr uint64_t kSmallSupportBlock = 1 << 20;
constexpr uint64_t kSupportBlockRatio = 64;

}  // namespace

SupportBlock SupportBlock::Read(ByteSource& stream, const PackageTrailer& t) {
  Bytes stored = stream.ReadExact(t.BlockOffset, t.BlockSize, "the support block");
  // The items lie end to end, so the block holds no more than up to the end of the last one.
  uint64_t end = uint64_t(t.FileTableOffset) + uint64_t(t.FileCount) * kFileTableEntrySize;
  for (auto [offset, size] : {std::pair{t.SetupDataOffset, t.SetupDataSize},
                              {t.ZipLibOffset, t.ZipLibSize},
                              {t.SevenZipOffset, t.SevenZipSize},
                              {t.MusicLibOffset, t.MusicLibSize},
                              {t.UninstallerOffset, t.UninstallerSize},
                              {t.EngineOffset, t.EngineSize}})
    end = std::max(end, uint64_t(offset) + size);
  // Programs and settings deflate a few times over, never a thousand: a block that would go
  // far past that is built to exhaust the reader (10 million empty records from 126 kB).
  end = std::min(end, kSmallSupportBlock + uint64_t(stored.size()) * kSupportBlockRatio);
  return SupportBlock(ZlibInflate(stored, "the support block", end));
}

std::span<const uint8_t> SupportBlock::Item(uint32_t offset, uint32_t size,
                                            const char* what) const {
  if (offset > inflated_.size() || size > inflated_.size() - offset)
    throw DamagedPackage(std::string(what) + " (" + std::to_string(size) + " bytes at " +
                         std::to_string(offset) + ") lies past the end of the support block (" +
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
