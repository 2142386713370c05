#pragma once
// The process-wide allocator every module shares: 64 size classes served from 64 KB chunks that
// are carved from 2 MB regions, and large blocks taken straight from the system.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace setupkit {

inline constexpr size_t kMgrChunkSize = 64 * 1024;
inline constexpr size_t kMgrRegionChunks = 32;
inline constexpr size_t kMgrRegionSize = kMgrChunkSize * kMgrRegionChunks;
inline constexpr size_t kMgrClassCount = 64;
inline constexpr size_t kMgrMaxSmallSize = 32752;
inline constexpr size_t kMgrHeaderSize = 16;
// First byte of a large block's header; a class number of 64 or more means "large".
inline constexpr uint8_t kMgrLargeMarker = 100;

inline constexpr uint16_t kMgrClassSizes[kMgrClassCount] = {
    16,   32,   48,   64,   80,   96,   112,  128,   144,   160,   176,   192,  208,
    224,  240,  256,  288,  320,  352,  384,  416,   448,   480,   512,   544,  576,
    608,  640,  672,  704,  736,  768,  816,  864,   912,   960,   1008,  1072, 1168,
    1280, 1392, 1520, 1632, 1760, 1920, 2096, 2336,  2608,  2976,  3440,  3840, 4352,
    5024, 5456, 5952, 6544, 7264, 8176, 9344, 10912, 13088, 16368, 21824, 32752};

// Class number of a request of 1..kMgrMaxSmallSize bytes.
unsigned MgrSizeClass(size_t size);

// "%08X_PID_FastMM" for the process id: the title of the window that publishes the allocator.
inline constexpr size_t kMgrWindowTitleLength = 19;
void MgrFormatWindowTitle(uint32_t processId, char (&title)[kMgrWindowTitleLength + 1]);

// Layout of a chunk's first 16 bytes; private to the allocator.
struct MgrChunkHeader;

struct MgrBlockInfo {
  bool large = false;
  unsigned sizeClass = 0;  // kMgrLargeMarker for a large block
  size_t usableSize = 0;
  size_t requestedSize = 0;  // kept for large blocks only; the usable size otherwise
};

class MgrAllocator {
 public:
  // Constant-initialised, so a module can use a static instance before any constructor has run.
  constexpr MgrAllocator() = default;
  ~MgrAllocator();
  MgrAllocator(const MgrAllocator&) = delete;
  MgrAllocator& operator=(const MgrAllocator&) = delete;

  // Null when the system refuses memory. A request of 0 bytes gets the smallest block.
  void* GetMem(size_t size);
  // 0 on success. A block that is not in use here (already freed, not the start of a block,
  // not ours at all) gets a non-zero result and changes nothing.
  int FreeMem(void* block);
  // Null on failure, the old block then untouched. Null `block` allocates; `newSize` 0 frees.
  void* ReallocMem(void* block, size_t newSize);

  // False when `block` is not a block in use here.
  bool BlockInfo(const void* block, MgrBlockInfo* info);

  // Hands wholly free chunks back to their regions and so wholly free regions to the system.
  void ReleaseFreeMemory();

  size_t RegionCount() const { return regionCount_.load(std::memory_order_relaxed); }
  size_t LargeBlockCount() const { return largeBlockCount_.load(std::memory_order_relaxed); }

 private:
  using ChunkHeader = MgrChunkHeader;
  struct SizeClassList {
    uint32_t firstChunk = 0;  // chunks of this class with a free slot, by chunk number
    uint32_t emptyChunks = 0;
  };
  struct Region {
    uintptr_t base = 0;  // 0: descriptor unused
    uint32_t freeMask = 0;
    uint16_t prevWithFree = 0;  // descriptor index + 1; 0 ends the list
    uint16_t nextWithFree = 0;
  };
  // Ownership of every 64 KB unit of the address space, two levels deep: a wild pointer must be
  // recognised as foreign before any byte near it is read.
  using MapLeaf = std::atomic<uint16_t>;
  static constexpr size_t kLeafEntries = 1u << 16;
  static constexpr size_t kMapRoots = sizeof(void*) == 8 ? 1u << 16 : 1;
  static constexpr uint16_t kMapLarge = 0xFFFF;
  static constexpr size_t kMaxRegions = 2048;

  void* GetSmall(unsigned sizeClass);
  void* GetLarge(size_t size);
  int FreeLarge(uintptr_t base);
  // Chunk holding `block` with its class lock taken, or null when `block` is no slot in use.
  ChunkHeader* LockSlotChunk(uintptr_t address, unsigned* sizeClass, unsigned* slot);

  ChunkHeader* AcquireChunk(unsigned sizeClass);
  void ReturnChunk(ChunkHeader* chunk);
  bool AddRegion();
  void LinkRegion(uint16_t index);
  void UnlinkRegion(uint16_t index);
  void PushChunk(unsigned sizeClass, ChunkHeader* chunk);
  void UnlinkChunk(unsigned sizeClass, ChunkHeader* chunk);

  uint16_t MapGet(uintptr_t address) const;
  bool MapSet(uintptr_t address, uint16_t value);
  bool MapExchange(uintptr_t address, uint16_t expected, uint16_t value);

  static void Lock(std::atomic<uint8_t>& lock);
  static void Unlock(std::atomic<uint8_t>& lock);

  std::atomic<uint8_t> classLocks_[kMgrClassCount] = {};
  SizeClassList classes_[kMgrClassCount] = {};
  std::atomic<uint8_t> bookkeepingLock_ = 0;
  Region regions_[kMaxRegions] = {};
  uint16_t regionsWithFree_ = 0;
  std::atomic<size_t> regionCount_ = 0;
  std::atomic<size_t> largeBlockCount_ = 0;
  std::atomic<MapLeaf*> map_[kMapRoots] = {};
};

}  // namespace setupkit
