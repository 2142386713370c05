#include "common/bytes.h"

#include <algorithm>

namespace setupkit {

void ByteReader::fail(std::string_view what) const {
  throw DataError(context_ + ": " + std::string(what) + " at offset " + std::to_string(pos_));
}

void ByteReader::require(size_t n) const {
  if (n > remaining())
    fail("needs " + std::to_string(n) + " bytes, only " + std::to_string(remaining()) + " left");
}

void ByteReader::seek(size_t pos) {
  if (pos > size_)
    fail("offset " + std::to_string(pos) + " is past the end (" + std::to_string(size_) + ")");
  pos_ = pos;
}

void ByteReader::skip(size_t n) {
  require(n);
  pos_ += n;
}

uint8_t ByteReader::u8() {
  require(1);
  return data_[pos_++];
}
uint16_t ByteReader::u16() {
  require(2);
  uint16_t v = LoadLE16(data_ + pos_);
  pos_ += 2;
  return v;
}
uint32_t ByteReader::u32() {
  require(4);
  uint32_t v = LoadLE32(data_ + pos_);
  pos_ += 4;
  return v;
}
uint64_t ByteReader::u64() {
  require(8);
  uint64_t v = LoadLE64(data_ + pos_);
  pos_ += 8;
  return v;
}

std::span<const uint8_t> ByteReader::bytes(size_t n) {
  require(n);
  std::span<const uint8_t> s(data_ + pos_, n);
  pos_ += n;
  return s;
}

std::string ByteReader::text(size_t n) {
  auto b = bytes(n);
  return std::string(b.begin(), b.end());
}

std::string ByteReader::countedString() {
  size_t start = pos_;
  uint32_t n = u32();
  if (n > remaining()) {
    pos_ = start;
    fail("string of " + std::to_string(n) + " bytes runs past the end");
  }
  return text(n);
}

std::string ByteReader::fixedText(size_t fieldSize) {
  require(fieldSize);
  size_t len = std::min<size_t>(data_[pos_], fieldSize - 1);
  std::string s(reinterpret_cast<const char*>(data_ + pos_ + 1), len);
  pos_ += fieldSize;
  return s;
}

void ByteWriter::u16(uint16_t v) {
  uint8_t b[2];
  StoreLE16(b, v);
  bytes(b);
}
void ByteWriter::u32(uint32_t v) {
  uint8_t b[4];
  StoreLE32(b, v);
  bytes(b);
}
void ByteWriter::u64(uint64_t v) {
  uint8_t b[8];
  StoreLE64(b, v);
  bytes(b);
}

void ByteWriter::countedString(std::string_view s) {
  u32(uint32_t(s.size()));
  text(s);
}

void ByteWriter::fixedText(std::string_view s, size_t fieldSize) {
  size_t len = std::min({s.size(), fieldSize - 1, size_t(255)});
  u8(uint8_t(len));
  text(s.substr(0, len));
  zeros(fieldSize - 1 - len);
}

void ByteWriter::patchU32(size_t pos, uint32_t v) {
  if (pos + 4 > buf_.size()) throw std::out_of_range("ByteWriter::patchU32 past the end");
  StoreLE32(buf_.data() + pos, v);
}

}  // namespace setupkit
