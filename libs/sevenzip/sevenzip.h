#pragma once
// 7z archives with LZMA: the codec behind the payload blocks of compression method 2.
// All state is per call, so blocks may be packed and unpacked on several threads at once.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/errors.h"

namespace setupkit {

// An archive that asks for a coder, a coder chain or encryption this codec does not have.
// The one item name the payload archives carry.
inline constexpr const char* kSevenZipItemName = "folder/test.bin";
// Windows attribute "archive", given to the packed item.
inline constexpr uint32_t kSevenZipItemAttributes = 0x20;

struct SevenZipOptions {
  // The x86 branch filter before LZMA: smaller archives of machine code (programs and DLLs).
  bool BranchFilter = false;
  // The LZMA dictionary is sized to the input (SevenZipDictionarySize) and kept at most this;
  // the encoder needs about ten times it in memory.
  uint32_t MaxDictionary = UINT32_MAX;
};

// An archive holding `data` as its one item kSevenZipItemName: format version 0.3, one LZMA
// coder at level 5 (after the branch filter when asked), the item's attributes and modification
// time (a FILETIME), its CRC, and an LZMA-compressed header. Data LZMA barely shrinks is stored
// with the Copy coder instead.
Bytes SevenZipCompress(std::span<const uint8_t> data, uint64_t fileTime,
                       const SevenZipOptions& options = {});

// Fills out with the input's bytes from offset, all of them, or throws.
using SevenZipReader = std::function<void(uint64_t offset, std::span<uint8_t> out)>;

// The same archive of `size` bytes read piece by piece while they are compressed, so the input
// never needs to be in memory; read in order once, and once more from the start when the data
// is stored as it is. What read throws comes out of the call.
Bytes SevenZipCompress(uint64_t size, const SevenZipReader& read, uint64_t fileTime,
                       const SevenZipOptions& options = {});

// The content of the archive's first item, whatever its name; an empty item gives no bytes.
// Throws DataError ("damaged archive: ...", or UnsupportedMethodError) for anything it cannot
// decode exactly, including an archive without items, and for a folder that records more than
// maxOutput bytes (checked before decoding).
Bytes SevenZipExtractFirst(std::span<const uint8_t> archive, uint64_t maxOutput = UINT64_MAX);

// Receives decoded bytes in order; what it throws comes out of the call that gave them.
using SevenZipSink = std::function<void(std::span<const uint8_t> bytes)>;

// The most bytes SevenZipExtractFirstTo gives at once.
inline constexpr size_t kSevenZipPieceSize = size_t(256) << 10;

// As SevenZipExtractFirst, the item's bytes given to sink as they are decoded, in pieces of at
// most kSevenZipPieceSize, so that an LZMA item costs its dictionary and not its size. The
// checksums are checked once every byte is given: a damaged archive may give bytes before it
// throws.
void SevenZipExtractFirstTo(std::span<const uint8_t> archive, uint64_t maxOutput,
                            const SevenZipSink& sink);

// The same, the archive of archiveSize bytes read through `read` as it is decoded: its headers
// first, then the packed data front to back in pieces, so that neither the archive nor the item
// is held in memory. What read throws comes out of the call.
void SevenZipExtractFirstTo(uint64_t archiveSize, const SevenZipReader& read, uint64_t maxOutput,
                            const SevenZipSink& sink);

struct SevenZipItem {
  std::string name;  // UTF-8, '/' between folders
  uint64_t size = 0;
  bool isDirectory = false;
  std::optional<uint32_t> attributes;
  std::optional<uint64_t> modificationTime;  // FILETIME
  std::optional<uint32_t> crc;
};

// The items of an archive in stored order, without decoding any data.
std::vector<SevenZipItem> SevenZipList(std::span<const uint8_t> archive);

// The LZMA dictionary size of level 5 for an input of `inputSize` bytes: 16 MiB, reduced for
// smaller inputs to the least 2^n or 3*2^n (at least 4 KiB) that holds the whole input.
uint32_t SevenZipDictionarySize(uint64_t inputSize);

}  // namespace setupkit
