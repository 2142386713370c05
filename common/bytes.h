#pragma once
// Little-endian byte reading and writing with bounds checks on every access.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"

namespace setupkit {

using Bytes = std::vector<uint8_t>;

inline uint16_t LoadLE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t LoadLE64(const uint8_t* p) { return LoadLE32(p) | uint64_t(LoadLE32(p + 4)) << 32; }
inline void StoreLE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void StoreLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void StoreLE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Reads from a borrowed buffer. Any read past the end throws DataError naming the context
// ("file table", "setup data", ...), the offset and what was wanted; nothing is read past the end.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size, std::string context = "data")
      : data_(data), size_(size), context_(std::move(context)) {}
  explicit ByteReader(std::span<const uint8_t> data, std::string context = "data")
      : ByteReader(data.data(), data.size(), std::move(context)) {}

  size_t pos() const { return pos_; }
  size_t size() const { return size_; }
  size_t remaining() const { return size_ - pos_; }
  bool atEnd() const { return pos_ == size_; }
  const std::string& context() const { return context_; }

  void seek(size_t pos);
  void skip(size_t n);
  void require(size_t n) const;

  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  uint64_t u64();
  int32_t i32() { return int32_t(u32()); }
  int64_t i64() { return int64_t(u64()); }

  std::span<const uint8_t> bytes(size_t n);
  std::string text(size_t n);
  // A 32-bit byte count followed by that many bytes, no terminator.
  std::string countedString();
  // A fixed field of fieldSize bytes whose first byte is the text's length.
  std::string fixedText(size_t fieldSize);

  [[noreturn]] void fail(std::string_view what) const;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  std::string context_;
};

class ByteWriter {
 public:
  size_t size() const { return buf_.size(); }
  const Bytes& data() const { return buf_; }
  Bytes take() { return std::move(buf_); }

  void u8(uint8_t v) { buf_.push_back(v); }
  void u16(uint16_t v);
  void u32(uint32_t v);
  void u64(uint64_t v);
  void i32(int32_t v) { u32(uint32_t(v)); }
  void i64(int64_t v) { u64(uint64_t(v)); }
  void bytes(std::span<const uint8_t> b) { buf_.insert(buf_.end(), b.begin(), b.end()); }
  void text(std::string_view s) { buf_.insert(buf_.end(), s.begin(), s.end()); }
  void zeros(size_t n) { buf_.insert(buf_.end(), n, 0); }
  void countedString(std::string_view s);
  // Text cut to fieldSize - 1 bytes, length byte first, rest of the field zero.
  void fixedText(std::string_view s, size_t fieldSize);
  void patchU32(size_t pos, uint32_t v);

 private:
  Bytes buf_;
};

}  // namespace setupkit
