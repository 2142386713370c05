#include "common/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace setupkit {
namespace {

std::string Hex(const Sha256Digest& digest) {
  std::string text;
  for (uint8_t b : digest) {
    text += "0123456789abcdef"[b >> 4];
    text += "0123456789abcdef"[b & 15];
  }
  return text;
}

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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 20));
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.input.data()),
                                         c.input.size());
    EXPECT_EQ(Hex(Sha256Of(bytes)), c.digest);
    // Fed in uneven pieces, the same.
    Sha256 pieces;
    for (size_t at = 0, step = 1; at < bytes.size(); at += step, step = step % 97 + 1)
      pieces.Update(bytes.subspan(at, std::min(step, bytes.size() - at)));
    EXPECT_EQ(Hex(pieces.Final()), c.digest);
  }
}

}  // namespace
}  // namespace setupkit
