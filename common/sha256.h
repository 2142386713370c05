#pragma once
// SHA-256 (FIPS 180-4): the hashes that bind a split package's files to its setup program.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace setupkit {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  void Update(std::span<const uint8_t> bytes);
  // The digest of everything given; the object starts over afterwards.
  Sha256Digest Final();

 private:
  void Block(const uint8_t* block);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> buffer_{};
  size_t buffered_ = 0;
  uint64_t length_ = 0;
};

Sha256Digest Sha256Of(std::span<const uint8_t> bytes);

}  // namespace setupkit
