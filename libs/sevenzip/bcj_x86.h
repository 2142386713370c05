#pragma once
// The x86 branch filter (BCJ): encoding makes relative CALL/JMP targets absolute, so that calls
// of one function repeat the same bytes for LZMA to find; decoding turns them back.
#include <cstdint>
#include <span>

namespace setupkit::sevenzip {

// Both convert a whole buffer that starts at stream offset 0, in place.
void BcjX86Encode(std::span<uint8_t> data);
void BcjX86Decode(std::span<uint8_t> data);

}  // namespace setupkit::sevenzip
