#pragma once
// The x86 branch filter (BCJ): relative CALL/JMP targets were made absolute by the packer
// to help LZMA; decoding turns them back into relative ones.
#include <cstdint>
#include <span>

namespace setupkit::sevenzip {

// Converts a whole buffer that starts at stream offset 0, in place.
void BcjX86Decode(std::span<uint8_t> data);

}  // namespace setupkit::sevenzip
