#include "common/mgrmemory/mgr_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace setupkit {
namespace {

class MgrAllocatorTest : public ::testing::Test {
 protected:
  MgrBlockInfo Info(const void* block) {
    MgrBlockInfo info;
    EXPECT_TRUE(heap->BlockInfo(block, &info)) << "not a block in use";
    return info;
  }

  // Blocks handed out after a suspected corruption must not overlap anything still in use.
  void ExpectDistinctBlocks(size_t size, int count) {
    std::set<void*> seen;
    std::vector<void*> blocks;
    for (int i = 0; i < count; ++i) {
      void* block = heap->GetMem(size);
      ASSERT_NE(block, nullptr);
      EXPECT_TRUE(seen.insert(block).second) << "block handed out twice";
      blocks.push_back(block);
    }
    for (void* block : blocks) EXPECT_EQ(heap->FreeMem(block), 0);
  }

  std::unique_ptr<MgrAllocator> heap = std::make_unique<MgrAllocator>();
};

TEST(MgrSizeClass, MapsRequestsToTheSmallestClassThatHoldsThem) {
  struct Case {
    size_t size;
    size_t classSize;
  } cases[] = {{1, 16},      {16, 16},       {17, 32},       {256, 256},
               {257, 288},   {768, 768},     {769, 816},     {1000, 1008},
               {1009, 1072}, {16369, 21824}, {21825, 32752}, {32752, 32752}};
  for (const Case& c : cases) {
    EXPECT_EQ(kMgrClassSizes[MgrSizeClass(c.size)], c.classSize) << "size " << c.size;
  }
  // Every size, not only the samples: no waste beyond the next class, never too small.
  for (size_t size = 1; size <= kMgrMaxSmallSize; ++size) {
    const unsigned c = MgrSizeClass(size);
    ASSERT_GE(kMgrClassSizes[c], size);
    if (c > 0) {
      ASSERT_LT(kMgrClassSizes[c - 1], size);
    }
  }
}

TEST(MgrWindowTitle, IsTheProcessIdInEightUpperCaseHexDigits) {
  struct Case {
    uint32_t processId;
    const char* title;
  } cases[] = {{0, "00000000_PID_FastMM"},
               {0x1A2B, "00001A2B_PID_FastMM"},
               {0xabcdef12, "ABCDEF12_PID_FastMM"},
               {0xFFFFFFFF, "FFFFFFFF_PID_FastMM"}};
  for (const Case& c : cases) {
    char title[kMgrWindowTitleLength + 1];
    MgrFormatWindowTitle(c.processId, title);
    EXPECT_STREQ(title, c.title);
  }
}

TEST_F(MgrAllocatorTest, LargestClassAndSmallestLargeBlockMeetAt32752) {
  void* small = heap->GetMem(32752);
  ASSERT_NE(small, nullptr);
  MgrBlockInfo info = Info(small);
  EXPECT_FALSE(info.large);
  EXPECT_EQ(info.sizeClass, kMgrClassCount - 1);
  EXPECT_EQ(info.usableSize, 32752u);
  // The class number sits in the first byte of the 64 KB chunk.
  const auto chunk = reinterpret_cast<uintptr_t>(small) & ~uintptr_t(kMgrChunkSize - 1);
  EXPECT_EQ(*reinterpret_cast<uint8_t*>(chunk), kMgrClassCount - 1);

  void* large = heap->GetMem(32753);
  ASSERT_NE(large, nullptr);
  info = Info(large);
  EXPECT_TRUE(info.large);
  EXPECT_EQ(info.usableSize, kMgrChunkSize - kMgrHeaderSize);
  EXPECT_EQ(info.requestedSize, 32753u);
  const auto header = static_cast<uint8_t*>(large) - kMgrHeaderSize;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(header) % kMgrChunkSize, 0u);
  EXPECT_EQ(header[0], kMgrLargeMarker);
  std::memset(large, 0xAB, info.usableSize);  // the whole unit is ours to write

  EXPECT_EQ(heap->FreeMem(small), 0);
  EXPECT_EQ(heap->FreeMem(large), 0);
  EXPECT_EQ(heap->LargeBlockCount(), 0u);
}

TEST_F(MgrAllocatorTest, ZeroBytesStillGetDistinctBlocks) { ExpectDistinctBlocks(0, 100); }

TEST_F(MgrAllocatorTest, ReallocationKeepsMovesAndGrowsByTheRule) {
  struct Case {
    const char* name;
    size_t size;
    size_t newSize;
    bool inPlace;
    size_t usableAfter;
  } cases[] = {
      {"shrink to a quarter or more stays", 1000, 300, true, 1008},
      {"shrink below a quarter moves to exactly the new size", 1000, 200, false, 208},
      {"blocks under 48 bytes shrink in place", 32, 1, true, 32},
      {"a 48-byte block follows the quarter rule", 48, 1, false, 16},
      {"growth within the class stays", 1000, 1008, true, 1008},
      {"growth adds a quarter", 1000, 1200, false, 1520},
      {"growth past the classes becomes large", 32752, 32753, false, kMgrChunkSize - 16},
      {"large growth adds a quarter", 40000, 120000, false, 3 * kMgrChunkSize - 16},
      {"large shrink to a quarter or more stays", 40000, 20000, true, kMgrChunkSize - 16},
      {"large growth within its units stays", 40000, 60000, true, kMgrChunkSize - 16},
      {"large shrink below a quarter moves", 40000, 100, false, 112},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* block = static_cast<uint8_t*>(heap->GetMem(c.size));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < c.size; ++i) block[i] = uint8_t(i * 7);
    auto* moved = static_cast<uint8_t*>(heap->ReallocMem(block, c.newSize));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved == block, c.inPlace);
    EXPECT_EQ(Info(moved).usableSize, c.usableAfter);
    for (size_t i = 0; i < std::min(c.size, c.newSize); ++i) {
      ASSERT_EQ(moved[i], uint8_t(i * 7)) << "byte " << i;
    }
    if (!c.inPlace) {
      EXPECT_NE(heap->FreeMem(block), 0) << "the old block was not freed";
    }
    EXPECT_EQ(heap->FreeMem(moved), 0);
  }
  EXPECT_EQ(heap->LargeBlockCount(), 0u);
}

TEST_F(MgrAllocatorTest, ReallocationEdgesFollowTheBufferApi) {
  void* block = heap->ReallocMem(nullptr, 10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Info(block).usableSize, 16u);
  EXPECT_EQ(heap->ReallocMem(block, 0), nullptr);
  EXPECT_NE(heap->FreeMem(block), 0) << "a new size of 0 frees";
  EXPECT_EQ(heap->FreeMem(nullptr), 0);

  // Failures leave the block as it was.
  block = heap->GetMem(100);
  std::memset(block, 0x5A, 100);
  EXPECT_EQ(heap->ReallocMem(block, SIZE_MAX - 8), nullptr);
  EXPECT_EQ(heap->GetMem(SIZE_MAX), nullptr);
  EXPECT_EQ(Info(block).usableSize, 112u);
  EXPECT_EQ(static_cast<uint8_t*>(block)[99], 0x5A);
  int local = 0;
  EXPECT_EQ(heap->ReallocMem(&local, 10), nullptr);
  EXPECT_EQ(heap->FreeMem(block), 0);
}

TEST_F(MgrAllocatorTest, FreeingWhatIsNotInUseFailsAndChangesNothing) {
  auto* small = static_cast<uint8_t*>(heap->GetMem(100));
  auto* neighbour = static_cast<uint8_t*>(heap->GetMem(100));
  auto* freed = static_cast<uint8_t*>(heap->GetMem(100));
  auto* large = static_cast<uint8_t*>(heap->GetMem(100000));
  auto* freedLarge = static_cast<uint8_t*>(heap->GetMem(100000));
  ASSERT_TRUE(small && neighbour && freed && large && freedLarge);
  ASSERT_EQ(heap->FreeMem(freed), 0);
  ASSERT_EQ(heap->FreeMem(freedLarge), 0);
  const uintptr_t chunk = reinterpret_cast<uintptr_t>(small) & ~uintptr_t(kMgrChunkSize - 1);
  int onStack = 0;
  auto onHeap = std::make_unique<char[]>(64);

  struct Case {
    const char* name;
    void* pointer;
  } cases[] = {
      {"block freed before", freed},
      {"inside a block", small + 16},
      {"one byte into a block", small + 1},
      {"slot never handed out", neighbour + 10 * 112},
      {"chunk header", reinterpret_cast<void*>(chunk)},
      {"free-slot index", reinterpret_cast<void*>(chunk + 16)},
      {"large block freed before", freedLarge},
      {"inside a large block", large + 16},
      {"large block's header", large - 16},
      {"second unit of a large block", large + kMgrChunkSize},
      {"stack", &onStack},
      {"another allocator's block", onHeap.get()},
  };
  for (const Case& c : cases) {
    EXPECT_NE(heap->FreeMem(c.pointer), 0) << c.name;
    MgrBlockInfo info;
    EXPECT_FALSE(heap->BlockInfo(c.pointer, &info)) << c.name;
  }

  // A corrupted free list would hand the same slot out twice.
  ExpectDistinctBlocks(100, 2000);
  EXPECT_EQ(Info(small).usableSize, 112u);
  EXPECT_EQ(Info(large).usableSize, 2 * kMgrChunkSize - 16);
  EXPECT_EQ(heap->FreeMem(small), 0);
  EXPECT_EQ(heap->FreeMem(neighbour), 0);
  EXPECT_EQ(heap->FreeMem(large), 0);
}

TEST_F(MgrAllocatorTest, RegionsGoBackToTheSystemWhenWhollyFree) {
  // 100 blocks of the largest class fill 50 chunks: two regions.
  std::vector<void*> blocks;
  for (int i = 0; i < 100; ++i) blocks.push_back(heap->GetMem(32752));
  EXPECT_EQ(heap->RegionCount(), 2u);
  for (void* block : blocks) ASSERT_EQ(heap->FreeMem(block), 0);
  // The class keeps one empty chunk for its next request; the other region is gone already.
  EXPECT_EQ(heap->RegionCount(), 1u);
  heap->ReleaseFreeMemory();
  EXPECT_EQ(heap->RegionCount(), 0u);

  // And the allocator starts afresh from nothing.
  ExpectDistinctBlocks(48, 5000);
  heap->ReleaseFreeMemory();
  EXPECT_EQ(heap->RegionCount(), 0u);
}

TEST_F(MgrAllocatorTest, ReleasingFreeMemoryKeepsChunksInUse) {
  void* kept = heap->GetMem(500);
  std::memset(kept, 0x11, 500);
  void* dropped = heap->GetMem(600);
  ASSERT_EQ(heap->FreeMem(dropped), 0);
  heap->ReleaseFreeMemory();
  EXPECT_EQ(heap->RegionCount(), 1u);
  EXPECT_EQ(static_cast<uint8_t*>(kept)[499], 0x11);
  ExpectDistinctBlocks(500, 300);
  EXPECT_EQ(heap->FreeMem(kept), 0);
}

// Two threads allocate, write a pattern, check it, resize and free, also each other's blocks:
// any slot handed out twice or any lost lock shows as a broken pattern.
TEST_F(MgrAllocatorTest, TwoThreadsNeverShareOrCorruptBlocks) {
  constexpr int kSlots = 512;
  constexpr int kRounds = 100000;
  struct Block {
    uint8_t* data = nullptr;
    size_t size = 0;
    uint8_t tag = 0;
  };
  std::atomic<Block*> exchange[64] = {};
  std::atomic<int> failures = 0;

  auto fill = [](const Block& b) { std::memset(b.data, b.tag, b.size); };
  auto intact = [](const Block& b) {
    for (size_t i = 0; i < b.size; ++i) {
      if (b.data[i] != b.tag) return false;
    }
    return true;
  };
  auto worker = [&](unsigned seed) {
    std::mt19937 random(seed);
    std::vector<Block> slots(kSlots);
    auto release = [&](Block& b) {
      if (!b.data) return;
      if (!intact(b) || heap->FreeMem(b.data) != 0) ++failures;
      b = Block{};
    };
    for (int round = 0; round < kRounds; ++round) {
      Block& b = slots[random() % kSlots];
      const unsigned action = random() % 16;
      // Mostly the few smallest classes, so both threads contend for the same locks.
      const unsigned pick = random() % 32;
      const size_t size = pick == 0  ? 1 + random() % 70000
                          : pick < 8 ? 1 + random() % 2000
                                     : 1 + random() % 48;
      if (action < 2 && b.data) {
        // Hand the block to the other thread, taking whatever it left.
        auto* mine = new Block(b);
        b = Block{};
        if (Block* theirs = exchange[random() % 64].exchange(mine)) {
          release(*theirs);
          delete theirs;
        }
      } else if (action < 5 && b.data) {
        if (!intact(b)) ++failures;
        auto* moved = static_cast<uint8_t*>(heap->ReallocMem(b.data, size));
        if (!moved) {
          ++failures;
          continue;
        }
        const size_t kept = std::min(b.size, size);
        for (size_t i = 0; i < kept; ++i) {
          if (moved[i] != b.tag) {
            ++failures;
            break;
          }
        }
        b = Block{moved, size, uint8_t(random())};
        fill(b);
      } else {
        release(b);
        b = Block{static_cast<uint8_t*>(heap->GetMem(size)), size, uint8_t(random())};
        if (!b.data) {
          ++failures;
          b = Block{};
          continue;
        }
        fill(b);
      }
    }
    for (Block& b : slots) release(b);
  };
  std::thread first(worker, 1u);
  std::thread second(worker, 2u);
  first.join();
  second.join();
  for (auto& slot : exchange) {
    if (Block* left = slot.load()) {
      if (!intact(*left) || heap->FreeMem(left->data) != 0) ++failures;
      delete left;
    }
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(heap->LargeBlockCount(), 0u);
  heap->ReleaseFreeMemory();
  EXPECT_EQ(heap->RegionCount(), 0u);
}

}  // namespace
}  // namespace setupkit
