#include "package/payload.h"

#include <algorithm>
#include <stdexcept>

#include "package/byte_source.h"

namespace setupkit {

void PieceReader::ExtractPiece(ByteSource& source, const ByteSink& dest,
                               const FileTableEntry& entry) {
  Extract(entry.Offset, entry.Size, source, dest, Counting::Decoded);
}

void PieceReader::ExtractPieceAt(uint64_t offset, uint32_t size, ByteSource& source,
                                 const ByteSink& dest) {
  Extract(offset, size, source, dest, Counting::Read);
}

void WalkPiece(ByteSource& source, uint64_t offset, uint32_t size,
               const std::function<void(uint64_t, uint32_t)>& onBlock) {
  uint64_t end = offset + size;
  if (offset > source.Size() || size > source.Size() - offset)
    throw DamagedPackage("a piece (" + std::to_string(size) + " bytes at " +
                         std::to_string(offset) + ") lies past the end of its stream (" +
                         std::to_string(source.Size()) + " bytes)");
  uint64_t pos = offset;
  while (pos < end) {
    // Block: 32-bit length, then the block data.
    if (end - pos < 4)
      throw DamagedPackage("a block length at " + std::to_string(pos) +
                           " is cut off by the end of its piece");
    Bytes prefix = source.ReadExact(pos, 4, "a block length");
    uint32_t length = LoadLE32(prefix.data());
    pos += 4;
    if (length > end - pos)
      throw DamagedPackage("a block of " + std::to_string(length) + " bytes at " +
                           std::to_string(pos) + " runs past the end of its piece");
    onBlock(pos, length);
    pos += length;
  }
}

void CheckBlockLength(uint32_t method, uint64_t offset, uint32_t length) {
  const uint64_t most = method == 0 ? kMaxBlockBytes : kMaxStoredBlockBytes;
  if (length > most)
    throw DamagedPackage("the block at " + std::to_string(offset) + " says " +
                         std::to_string(length) + " bytes, more than a block may hold (" +
                         std::to_string(most) + ")");
}

void ReadBlockData(ByteSource& source, uint64_t offset, std::span<uint8_t> out) {
  if (source.ReadAt(offset, out) != out.size())
    throw DamagedPackage("a payload block (" + std::to_string(out.size()) + " bytes at " +
                         std::to_string(offset) + ") could not be read completely");
}

Bytes DecodeBlock(uint32_t method, const BlockCodecs& codecs, std::span<const uint8_t> block,
                  uint64_t maxOutput) {
  if (method > 2) return {};
  const BlockCodec* codec = codecs.Find(method);
  if (!codec)
    throw std::runtime_error("no decoder for compression method " + std::to_string(method));
  return codec->DecompressAtMost(block, std::min(maxOutput, kMaxBlockBytes));
}

std::span<const uint8_t> PieceReader::ReadBlock(ByteSource& source, uint64_t offset,
                                                uint32_t length) {
  if (bufferSize_ < length) {
    buffer_.reset();
    buffer_ = std::make_unique_for_overwrite<uint8_t[]>(length);
    bufferSize_ = length;
  }
  std::span<uint8_t> block(buffer_.get(), length);
  ReadBlockData(source, offset, block);
  return block;
}

void PieceReader::Extract(uint64_t offset, uint32_t size, ByteSource& source, const ByteSink& dest,
                          Counting counting) {
  WalkPiece(source, offset, size, [&](uint64_t pos, uint32_t length) {
    CheckBlockLength(method_, pos, length);
    std::span<const uint8_t> block = ReadBlock(source, pos, length);
    uint64_t count = block.size();
    if (method_ == 0) {
      if (block.size() > Limit)
        throw DamagedPackage("a stored block of " + std::to_string(block.size()) +
                             " bytes goes past its file's recorded size");
      Limit -= block.size();
      dest(block);
    } else {
      Bytes decoded = DecodeBlock(method_, codecs_, block, Limit);
      if (method_ <= 2) Limit -= decoded.size();
      if (!decoded.empty()) dest(decoded);
      if (counting == Counting::Decoded) count = decoded.size();
    }
    Done += count;
    if (counting == Counting::Decoded && Total == 0) Total = Done;
    if (OnProgress) OnProgress(CurrentFile, Done, Total);
  });
}

}  // namespace setupkit
