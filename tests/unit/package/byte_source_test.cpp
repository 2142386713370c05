#include "package/byte_source.h"

#include <gtest/gtest.h>

namespace setupkit {
namespace {

// Owning and borrowing differ only in who keeps the bytes: both read the same, short at the end.
TEST(MemorySource, OwnedAndBorrowedBytesReadAlike) {
  const Bytes data = {1, 2, 3, 4, 5};
  MemorySource owned(data);
  MemorySource borrowed(MemorySource::kBorrow, data);
  for (ByteSource* source :
       {static_cast<ByteSource*>(&owned), static_cast<ByteSource*>(&borrowed)}) {
    EXPECT_EQ(source->Size(), 5u);
    uint8_t out[4] = {};
    EXPECT_EQ(source->ReadAt(3, out), 2u);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(source->ReadAt(5, out), 0u);
    EXPECT_EQ(source->ReadAt(~uint64_t(0), out), 0u);
    EXPECT_EQ(source->ReadExact(1, 3, "middle"), (Bytes{2, 3, 4}));
    EXPECT_THROW(source->ReadExact(4, 2, "past the end"), DataError);
  }
  // An empty borrowed span may have no storage at all.
  MemorySource none(MemorySource::kBorrow, {});
  uint8_t out[1];
  EXPECT_EQ(none.ReadAt(0, out), 0u);
}

}  // namespace
}  // namespace setupkit
