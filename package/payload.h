#pragma once
// Reading payload pieces: runs of length-prefixed blocks, each decoded by the package's method.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "package/block_codec.h"
#include "package/file_table.h"

namespace setupkit {

class ByteSource;

inline constexpr size_t kChunkSize = 5 * 1024 * 1024;
// A block of the per-file methods decodes to one chunk at most: more is a damaged package, so a
// reader never holds more than a chunk per block, whatever a hostile block claims or inflates to.
inline constexpr uint64_t kMaxBlockBytes = kChunkSize;
// What a block may hold stored: a chunk that does not compress grows by its codec's framing only
// (zlib's five bytes per 16 KiB, LZMA's range coder and the 7z headers), far less than this.
inline constexpr uint64_t kMaxStoredBlockBytes = kMaxBlockBytes + kMaxBlockBytes / 16 + 65536;

// Receives decoded bytes in file order.
using ByteSink = std::function<void(std::span<const uint8_t>)>;
// (current file name, done, total).
using ProgressHandler = std::function<void(const std::string&, uint64_t, uint64_t)>;

// Checks that the piece lies in its source and each block in the piece, calling onBlock(position,
// length) for each block's data in order; DataError where they do not.
void WalkPiece(ByteSource& source, uint64_t offset, uint32_t size,
               const std::function<void(uint64_t, uint32_t)>& onBlock);
// DataError naming the block at offset when its stored length is more than the method allows.
void CheckBlockLength(uint32_t method, uint64_t offset, uint32_t length);
// Fills out with a block's data from offset; DataError when the source ends first.
void ReadBlockData(ByteSource& source, uint64_t offset, std::span<uint8_t> out);
// A block decoded by the package's method; nothing for a method above 2. DataError when it holds
// more than maxOutput bytes (what its file has left) or more than a block may. Safe on several
// threads.
Bytes DecodeBlock(uint32_t method, const BlockCodecs& codecs, std::span<const uint8_t> block,
                  uint64_t maxOutput = UINT64_MAX);

class PieceReader {
 public:
  // codecs must outlive the reader. Only methods 0..2 are decoded; blocks of any other method
  // give no bytes.
  PieceReader(uint32_t method, const BlockCodecs& codecs) : method_(method), codecs_(codecs) {}

  uint64_t Done = 0;
  uint64_t Total = 0;
  // Bytes the blocks may still give: the recorded size of the file being read, less what its
  // earlier blocks gave. A block that would go past it is damaged.
  uint64_t Limit = UINT64_MAX;
  std::string CurrentFile;
  ProgressHandler OnProgress;

  // Install flavour: counts decoded bytes; a total of 0 follows the done counter.
  void ExtractPiece(ByteSource& source, const ByteSink& dest, const FileTableEntry& entry);
  // Start-up flavour: counts the block bytes read and leaves the total alone.
  void ExtractPieceAt(uint64_t offset, uint32_t size, ByteSource& source, const ByteSink& dest);

 private:
  enum class Counting { Decoded, Read };
  void Extract(uint64_t offset, uint32_t size, ByteSource& source, const ByteSink& dest,
               Counting counting);
  std::span<const uint8_t> ReadBlock(ByteSource& source, uint64_t offset, uint32_t length);

  uint32_t method_;
  const BlockCodecs& codecs_;
  // Reused for every block: a fresh zero-filled 5 MiB buffer per block costs as much as the copy.
  std::unique_ptr<uint8_t[]> buffer_;
  size_t bufferSize_ = 0;
};

}  // namespace setupkit
