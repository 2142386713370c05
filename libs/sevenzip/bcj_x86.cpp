#include "libs/sevenzip/bcj_x86.h"

namespace setupkit::sevenzip {
namespace {

// The high byte of a plausible near-branch displacement: all sign bits.
bool IsSignByte(uint8_t b) { return b == 0 || b == 0xFF; }

// For the pattern of E8/E9 opcodes seen in the previous three bytes: whether a branch here
// may be converted at all, and which byte of its operand must not look like a sign byte.
constexpr bool kMaskAllowed[8] = {true, true, true, false, true, false, false, false};
constexpr int kMaskByte[8] = {0, 1, 2, 2, 3, 3, 3, 3};

}  // namespace

// The two directions differ only in the sign of the offset. Positions are the stream's, so a
// buffer converted piece by piece comes out as it would whole.
size_t BcjX86State::Convert(std::span<uint8_t> data, bool encoding, bool last) {
  const size_t size = data.size();
  uint8_t* buf = data.data();
  const uint32_t ip = 5;  // offsets are taken from the end of the 5-byte instruction
  size_t pos = 0;
  // A branch needs its four operand bytes in this piece; at the end the last four stay as they are.
  const size_t limit = size < 5 ? 0 : size - 4;
  while (pos < limit) {
    if ((buf[pos] & 0xFE) != 0xE8) {
      ++pos;
      continue;
    }
    const uint64_t at = start_ + pos;
    uint64_t gap = at - prevPos_;
    if (gap > 3) {
      prevMask_ = 0;
    } else {
      prevMask_ = (prevMask_ << (gap - 1)) & 7;
      if (prevMask_ != 0 &&
          (!kMaskAllowed[prevMask_] || IsSignByte(buf[pos + 4 - kMaskByte[prevMask_]]))) {
        prevPos_ = at;
        prevMask_ = ((prevMask_ << 1) & 7) | 1;
        ++pos;
        continue;
      }
    }
    prevPos_ = at;
    uint8_t* p = buf + pos;
    if (!IsSignByte(p[4])) {
      prevMask_ = ((prevMask_ << 1) & 7) | 1;
      ++pos;
      continue;
    }
    uint32_t src =
        uint32_t(p[1]) | uint32_t(p[2]) << 8 | uint32_t(p[3]) << 16 | uint32_t(p[4]) << 24;
    uint32_t dest;
    for (;;) {
      dest = encoding ? src + (ip + uint32_t(at)) : src - (ip + uint32_t(at));
      if (prevMask_ == 0) break;
      int shift = kMaskByte[prevMask_] * 8;
      if (!IsSignByte(uint8_t(dest >> (24 - shift)))) break;
      src = dest ^ ((uint32_t(1) << (32 - shift)) - 1);
    }
    p[1] = uint8_t(dest);
    p[2] = uint8_t(dest >> 8);
    p[3] = uint8_t(dest >> 16);
    p[4] = uint8_t(~(((dest >> 24) & 1) - 1));
    pos += 5;
  }
  if (last) pos = size;
  start_ += pos;
  return pos;
}

void BcjX86Encode(std::span<uint8_t> data) { BcjX86State().Convert(data, true, true); }
void BcjX86Decode(std::span<uint8_t> data) { BcjX86State().Convert(data, false, true); }

}  // namespace setupkit::sevenzip
