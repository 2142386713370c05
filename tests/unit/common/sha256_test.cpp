#include "common/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace setupkit {
namespace {

std::string Hex(const Sha256Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : digest) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

std::span<const uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The examples of FIPS 180-4, and lengths at the 55/56/64-byte edges of the padding (digests
// from sha256sum).
TEST(Sha256, KnownDigests) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
      {std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
      {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(Sha256Of(BytesOf(c.input))), c.digest) << c.input.size() << " bytes";
    // The same bytes given in uneven pieces.
    Sha256 pieces;
    for (size_t at = 0, step = 1; at < c.input.size(); at += step, step = step * 3 % 97 + 1)
      pieces.Update(BytesOf(c.input.substr(at, step)));
    EXPECT_EQ(Hex(pieces.Final()), c.digest) << c.input.size() << " bytes in pieces";
  }
}

}  // namespace
}  // namespace setupkit
