#include "common/bytes.h"

#include <gtest/gtest.h>

namespace setupkit {
namespace {

TEST(ByteReader, ReadsLittleEndianFields) {
  ByteWriter w;
  w.u8(0x12);
  w.u16(0x3456);
  w.u32(0x789ABCDE);
  w.u64(0x0102030405060708ull);
  w.countedString("abc");
  w.fixedText("hello", 8);
  ByteReader r(w.data(), "test");
  EXPECT_EQ(r.u8(), 0x12);
  EXPECT_EQ(r.u16(), 0x3456);
  EXPECT_EQ(r.u32(), 0x789ABCDEu);
  EXPECT_EQ(r.u64(), 0x0102030405060708ull);
  EXPECT_EQ(r.countedString(), "abc");
  EXPECT_EQ(r.fixedText(8), "hello");
  EXPECT_TRUE(r.atEnd());
}

TEST(ByteReader, FailsWithoutReadingPastTheEnd) {
  const uint8_t tooShortString[] = {5, 0, 0, 0, 'a', 'b'};
  const uint8_t hugeCount[] = {0xFF, 0xFF, 0xFF, 0xFF};
  struct Case {
    const char* name;
    std::span<const uint8_t> data;
  } cases[] = {{"string longer than the data", tooShortString}, {"count near 4 GiB", hugeCount}};
  for (const Case& c : cases) {
    ByteReader r(c.data, "setup data");
    EXPECT_THROW(r.countedString(), DataError) << c.name;
    EXPECT_EQ(r.pos(), 0u) << c.name;
  }
  ByteReader r(tooShortString, "trailer");
  r.skip(4);
  try {
    r.u32();
    FAIL();
  } catch (const DataError& e) {
    EXPECT_STREQ(e.what(), "trailer: needs 4 bytes, only 2 left at offset 4");
  }
  EXPECT_THROW(r.seek(7), DataError);
}

TEST(ByteWriter, FixedTextIsCutToItsField) {
  ByteWriter w;
  w.fixedText(std::string(300, 'x'), 256);
  ASSERT_EQ(w.size(), 256u);
  EXPECT_EQ(w.data()[0], 255);
  ByteReader r(w.data());
  EXPECT_EQ(r.fixedText(256), std::string(255, 'x'));
}

}  // namespace
}  // namespace setupkit
