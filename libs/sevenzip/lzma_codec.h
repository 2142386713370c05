#pragma once
// Raw LZMA and LZMA2 streams as the coders of a 7z folder hold them (no headers of their own).
#include <cstdint>
#include <functional>
#include <span>

#include "common/bytes.h"

namespace setupkit::sevenzip {

inline constexpr size_t kLzmaPropsSize = 5;

struct LzmaStream {
  uint8_t props[kLzmaPropsSize];  // lc/lp/pb byte and little-endian dictionary size
  Bytes data;
};

// LZMA with the level-5 parameters (lc 3, lp 0, pb 2, 32 fast bytes, binary-tree match finder
// with 4-byte hashing) and the given dictionary size; no end mark, the size is stored elsewhere.
LzmaStream LzmaEncodeLevel5(std::span<const uint8_t> data, uint32_t dictionarySize);

// Fills the span from where the last call stopped; fewer bytes only at the end of the input.
using LzmaInput = std::function<size_t(std::span<uint8_t>)>;

// The same over input read piece by piece, so the encoder holds its window and no more; what
// read throws comes out of the call. sizeHint sizes the first output buffer.
LzmaStream LzmaEncodeLevel5(const LzmaInput& read, uint64_t sizeHint, uint32_t dictionarySize);

// Decode exactly `unpackSize` bytes. The output buffer grows as data is produced, so a size
// claimed by a damaged header allocates nothing the data does not back.
Bytes LzmaDecode(std::span<const uint8_t> props, std::span<const uint8_t> packed,
                 uint64_t unpackSize);
// The same, each newly decoded span given to out (at most maxPiece bytes, valid during the call)
// from a circular window of the dictionary's size, or of the data's when that is smaller: the
// decoder holds its window and no more. What out throws comes out of the call.
using LzmaOutput = std::function<void(std::span<const uint8_t>)>;
void LzmaDecodeTo(std::span<const uint8_t> props, std::span<const uint8_t> packed,
                  uint64_t unpackSize, size_t maxPiece, const LzmaOutput& out);
// The next piece of the packed stream, valid until the next call; empty at its end.
using LzmaPackedInput = std::function<std::span<const uint8_t>()>;
// The same, the packed stream of packedSize bytes taken piece by piece as the decoder needs it.
void LzmaDecodeTo(std::span<const uint8_t> props, const LzmaPackedInput& input, uint64_t packedSize,
                  uint64_t unpackSize, size_t maxPiece, const LzmaOutput& out);
Bytes Lzma2Decode(std::span<const uint8_t> props, std::span<const uint8_t> packed,
                  uint64_t unpackSize);

}  // namespace setupkit::sevenzip
