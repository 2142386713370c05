#include "common/mgrmemory/mgr_memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace setupkit {
namespace {

// The buffer API other units call natively reaches the same allocator as the table.
TEST(MgrMemoryApi, BufferFunctionsAndTableShareOneAllocator) {
  const MgrMemoryTable* table = MgrMemoryManager();
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(MgrOwnsAllocator());

  auto* block = static_cast<char*>(MgrGetMem(1000));
  ASSERT_NE(block, nullptr);
  std::memset(block, 'q', 1000);
  auto* grown = static_cast<char*>(table->ReallocMem(block, 100000));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown[999], 'q');
  auto* shrunk = static_cast<char*>(MgrReallocMem(grown, 10));
  ASSERT_NE(shrunk, nullptr);
  EXPECT_EQ(shrunk[9], 'q');
  EXPECT_EQ(table->FreeMem(shrunk), 0);
  EXPECT_NE(MgrFreeMem(shrunk), 0);
  EXPECT_EQ(MgrFreeMem(nullptr), 0);
}

}  // namespace
}  // namespace setupkit
