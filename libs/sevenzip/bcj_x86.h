#pragma once
// The x86 branch filter (BCJ): encoding makes relative CALL/JMP targets absolute, so that calls
// of one function repeat the same bytes for LZMA to find; decoding turns them back.
#include <cstddef>
#include <cstdint>
#include <span>

namespace setupkit::sevenzip {

// Both convert a whole buffer that starts at stream offset 0, in place.
void BcjX86Encode(std::span<uint8_t> data);
void BcjX86Decode(std::span<uint8_t> data);

// The filter over a stream given in pieces. Convert works on a piece in place and returns how
// many of its bytes are final; the rest (at most four, as a branch's operand may reach past the
// piece) must begin the next piece. With last, every byte is final.
class BcjX86State {
 public:
  size_t Convert(std::span<uint8_t> data, bool encoding, bool last);

 private:
  uint64_t start_ = 0;             // stream position of the next piece's first byte
  uint64_t prevPos_ = UINT64_MAX;  // stream position of the last opcode examined
  uint32_t prevMask_ = 0;
};

}  // namespace setupkit::sevenzip
