#include "common/mgrmemory/mgr_allocator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>

#include "common/mgrmemory/os_memory.h"

namespace setupkit {

static_assert(kMgrChunkSize == os_memory::kGranularity);

// A chunk: this header, one 16-bit index entry per slot (padded to 16 bytes), then the slots.
// An index entry holds the next free slot while its slot is on the free list, kSlotInUse while
// the slot is handed out, and anything at all for slots at or past `untouched`, which were never
// handed out since the chunk was last started afresh.
struct MgrChunkHeader {
  uint8_t sizeClass;  // first byte of the chunk: freeing finds the class from the address alone
  uint8_t reserved;
  uint16_t used;
  uint16_t freeHead;
  uint16_t untouched;
  uint32_t prev;  // chunk numbers (address / 64 KB) in the class's list; 0 ends it
  uint32_t next;
};
static_assert(sizeof(MgrChunkHeader) == kMgrHeaderSize);

namespace {

constexpr uint8_t kFreeChunk = 0xFF;
constexpr uint16_t kSlotInUse = 0xFFFF;
constexpr uint16_t kNoSlot = 0xFFFE;
constexpr uint32_t kAllChunks = 0xFFFFFFFFu;

struct LargeHeader {
  uint8_t marker;
  uint8_t reserved[3];
  uint32_t units;  // 64 KB units taken from the system, header included
  uint64_t requestedSize;
};
static_assert(sizeof(LargeHeader) == kMgrHeaderSize);

constexpr size_t RoundUp16(size_t n) { return (n + 15) & ~size_t(15); }

struct ClassLayout {
  uint16_t slotCount = 0;
  uint16_t slotsOffset = 0;
};

constexpr ClassLayout LayoutFor(size_t slotSize) {
  size_t count = (kMgrChunkSize - kMgrHeaderSize) / slotSize;
  while (kMgrHeaderSize + RoundUp16(2 * count) + count * slotSize > kMgrChunkSize) --count;
  return {uint16_t(count), uint16_t(kMgrHeaderSize + RoundUp16(2 * count))};
}

constexpr auto kLayouts = [] {
  std::array<ClassLayout, kMgrClassCount> layouts{};
  for (size_t c = 0; c < kMgrClassCount; ++c) layouts[c] = LayoutFor(kMgrClassSizes[c]);
  return layouts;
}();
static_assert(kLayouts[kMgrClassCount - 1].slotCount == 2);
static_assert(kLayouts[0].slotCount < kNoSlot);

// Indexed by (size - 1) / 16; every class size is a multiple of 16, so the row is exact.
constexpr auto kClassBySize = [] {
  std::array<uint8_t, kMgrMaxSmallSize / 16> table{};
  size_t c = 0;
  for (size_t row = 0; row < table.size(); ++row) {
    while (kMgrClassSizes[c] < (row + 1) * 16) ++c;
    table[row] = uint8_t(c);
  }
  return table;
}();

uint16_t* SlotIndex(MgrChunkHeader* chunk) {
  return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(chunk) + kMgrHeaderSize);
}

uint32_t ChunkNumber(const void* chunk) {
  return uint32_t(reinterpret_cast<uintptr_t>(chunk) / kMgrChunkSize);
}

MgrChunkHeader* ChunkAt(uint32_t number) {
  return reinterpret_cast<MgrChunkHeader*>(uintptr_t(number) * kMgrChunkSize);
}

uint8_t LoadClass(MgrChunkHeader* chunk) {
  return std::atomic_ref<uint8_t>(chunk->sizeClass).load(std::memory_order_acquire);
}

void StoreClass(MgrChunkHeader* chunk, uint8_t sizeClass) {
  std::atomic_ref<uint8_t>(chunk->sizeClass).store(sizeClass, std::memory_order_release);
}

}  // namespace

unsigned MgrSizeClass(size_t size) { return kClassBySize[(size - 1) / 16]; }

void MgrFormatWindowTitle(uint32_t processId, char (&title)[kMgrWindowTitleLength + 1]) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  static constexpr char kSuffix[] = "_PID_FastMM";
  for (int i = 0; i < 8; ++i) title[i] = kDigits[(processId >> (28 - 4 * i)) & 0xF];
  std::memcpy(title + 8, kSuffix, sizeof kSuffix);
}

MgrAllocator::~MgrAllocator() {
  for (Region& region : regions_) {
    if (region.base) os_memory::Release(reinterpret_cast<void*>(region.base), kMgrRegionSize);
  }
  for (size_t root = 0; root < kMapRoots; ++root) {
    MapLeaf* leaf = map_[root].load(std::memory_order_acquire);
    if (!leaf) continue;
    for (size_t i = 0; i < kLeafEntries; ++i) {
      if (leaf[i].load(std::memory_order_relaxed) != kMapLarge) continue;
      auto* header =
          reinterpret_cast<LargeHeader*>(uintptr_t(uint64_t(root) << 32) + i * kMgrChunkSize);
      os_memory::Release(header, size_t(header->units) * kMgrChunkSize);
    }
    os_memory::Release(leaf, kLeafEntries * sizeof(MapLeaf));
  }
}

void MgrAllocator::Lock(std::atomic<uint8_t>& lock) {
  for (;;) {
    uint8_t expected = 0;
    if (lock.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
    os_memory::YieldThread();
    expected = 0;
    if (lock.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
    os_memory::SleepMs(10);
  }
}

void MgrAllocator::Unlock(std::atomic<uint8_t>& lock) { lock.store(0, std::memory_order_release); }

uint16_t MgrAllocator::MapGet(uintptr_t address) const {
  const uint64_t root = uint64_t(address) >> 32;
  if (root >= kMapRoots) return 0;
  const MapLeaf* leaf = map_[root].load(std::memory_order_acquire);
  if (!leaf) return 0;
  return leaf[(address / kMgrChunkSize) % kLeafEntries].load(std::memory_order_acquire);
}

bool MgrAllocator::MapSet(uintptr_t address, uint16_t value) {
  const uint64_t root = uint64_t(address) >> 32;
  if (root >= kMapRoots) return false;
  MapLeaf* leaf = map_[root].load(std::memory_order_acquire);
  if (!leaf) {
    void* memory = os_memory::Allocate(kLeafEntries * sizeof(MapLeaf), false);
    if (!memory) return false;
    auto* fresh = static_cast<MapLeaf*>(memory);
    for (size_t i = 0; i < kLeafEntries; ++i) new (&fresh[i]) MapLeaf(0);
    if (map_[root].compare_exchange_strong(leaf, fresh, std::memory_order_acq_rel)) {
      leaf = fresh;
    } else {
      os_memory::Release(memory, kLeafEntries * sizeof(MapLeaf));
    }
  }
  leaf[(address / kMgrChunkSize) % kLeafEntries].store(value, std::memory_order_release);
  return true;
}

bool MgrAllocator::MapExchange(uintptr_t address, uint16_t expected, uint16_t value) {
  const uint64_t root = uint64_t(address) >> 32;
  if (root >= kMapRoots) return false;
  MapLeaf* leaf = map_[root].load(std::memory_order_acquire);
  return leaf && leaf[(address / kMgrChunkSize) % kLeafEntries].compare_exchange_strong(
                     expected, value, std::memory_order_acq_rel);
}

void* MgrAllocator::GetMem(size_t size) {
  if (size > kMgrMaxSmallSize) return GetLarge(size);
  return GetSmall(MgrSizeClass(size == 0 ? 1 : size));
}

void* MgrAllocator::GetSmall(unsigned sizeClass) {
  Lock(classLocks_[sizeClass]);
  SizeClassList& list = classes_[sizeClass];
  ChunkHeader* chunk = list.firstChunk ? ChunkAt(list.firstChunk) : nullptr;
  if (!chunk) {
    chunk = AcquireChunk(sizeClass);
    if (!chunk) {
      Unlock(classLocks_[sizeClass]);
      return nullptr;
    }
    PushChunk(sizeClass, chunk);
    ++list.emptyChunks;
  }
  // Fill a partly used chunk before the one kept empty, so chunks get a chance to empty out.
  if (chunk->used == 0 && chunk->next) chunk = ChunkAt(chunk->next);
  const ClassLayout& layout = kLayouts[sizeClass];
  uint16_t* index = SlotIndex(chunk);
  if (chunk->used == 0) --list.emptyChunks;
  unsigned slot;
  if (chunk->freeHead != kNoSlot) {
    slot = chunk->freeHead;
    chunk->freeHead = index[slot];
  } else {
    slot = chunk->untouched++;
  }
  index[slot] = kSlotInUse;
  if (++chunk->used == layout.slotCount) UnlinkChunk(sizeClass, chunk);
  Unlock(classLocks_[sizeClass]);
  return reinterpret_cast<uint8_t*>(chunk) + layout.slotsOffset +
         size_t(slot) * kMgrClassSizes[sizeClass];
}

void* MgrAllocator::GetLarge(size_t size) {
  if (size > SIZE_MAX - kMgrHeaderSize - (kMgrChunkSize - 1)) return nullptr;
  const size_t total = (size + kMgrHeaderSize + kMgrChunkSize - 1) & ~(kMgrChunkSize - 1);
  if (total / kMgrChunkSize > UINT32_MAX) return nullptr;
  void* memory = os_memory::Allocate(total, true);
  if (!memory) return nullptr;
  auto* header = static_cast<LargeHeader*>(memory);
  header->marker = kMgrLargeMarker;
  header->units = uint32_t(total / kMgrChunkSize);
  header->requestedSize = size;
  if (!MapSet(reinterpret_cast<uintptr_t>(memory), kMapLarge)) {
    os_memory::Release(memory, total);
    return nullptr;
  }
  largeBlockCount_.fetch_add(1, std::memory_order_relaxed);
  return static_cast<uint8_t*>(memory) + kMgrHeaderSize;
}

int MgrAllocator::FreeMem(void* block) {
  if (!block) return 0;
  const uintptr_t address = reinterpret_cast<uintptr_t>(block);
  const uintptr_t base = address & ~uintptr_t(kMgrChunkSize - 1);
  const uint16_t owner = MapGet(base);
  if (owner == 0) return 1;
  if (owner == kMapLarge) return address == base + kMgrHeaderSize ? FreeLarge(base) : 1;

  unsigned sizeClass, slot;
  ChunkHeader* chunk = LockSlotChunk(address, &sizeClass, &slot);
  if (!chunk) return 1;
  SizeClassList& list = classes_[sizeClass];
  uint16_t* index = SlotIndex(chunk);
  index[slot] = chunk->freeHead;
  chunk->freeHead = uint16_t(slot);
  if (chunk->used-- == kLayouts[sizeClass].slotCount) PushChunk(sizeClass, chunk);
  if (chunk->used == 0) {
    chunk->freeHead = kNoSlot;
    chunk->untouched = 0;
    // Keep one empty chunk per class so a block freed and asked for again costs no bookkeeping.
    if (list.emptyChunks > 0) {
      UnlinkChunk(sizeClass, chunk);
      ReturnChunk(chunk);
    } else {
      ++list.emptyChunks;
    }
  }
  Unlock(classLocks_[sizeClass]);
  return 0;
}

int MgrAllocator::FreeLarge(uintptr_t base) {
  // Whoever clears the map entry owns the free, so two frees of one block cannot both release.
  if (!MapExchange(base, kMapLarge, 0)) return 1;
  auto* header = reinterpret_cast<LargeHeader*>(base);
  os_memory::Release(header, size_t(header->units) * kMgrChunkSize);
  largeBlockCount_.fetch_sub(1, std::memory_order_relaxed);
  return 0;
}

MgrChunkHeader* MgrAllocator::LockSlotChunk(uintptr_t address, unsigned* sizeClass,
                                            unsigned* slot) {
  auto* chunk = reinterpret_cast<ChunkHeader*>(address & ~uintptr_t(kMgrChunkSize - 1));
  unsigned c;
  for (;;) {
    c = LoadClass(chunk);
    if (c >= kMgrClassCount) return nullptr;
    Lock(classLocks_[c]);
    // A chunk changes class only under the lock of the class it leaves or joins.
    if (LoadClass(chunk) == c) break;
    Unlock(classLocks_[c]);
  }
  const ClassLayout& layout = kLayouts[c];
  const size_t offset = address - reinterpret_cast<uintptr_t>(chunk);
  const size_t fromSlots = offset - layout.slotsOffset;
  const unsigned s = unsigned(fromSlots / kMgrClassSizes[c]);
  if (offset < layout.slotsOffset || fromSlots % kMgrClassSizes[c] != 0 || s >= chunk->untouched ||
      SlotIndex(chunk)[s] != kSlotInUse) {
    Unlock(classLocks_[c]);
    return nullptr;
  }
  *sizeClass = c;
  *slot = s;
  return chunk;
}

bool MgrAllocator::BlockInfo(const void* block, MgrBlockInfo* info) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(block);
  const uintptr_t base = address & ~uintptr_t(kMgrChunkSize - 1);
  const uint16_t owner = MapGet(base);
  if (owner == 0) return false;
  if (owner == kMapLarge) {
    if (address != base + kMgrHeaderSize) return false;
    const auto* header = reinterpret_cast<const LargeHeader*>(base);
    *info = {true, kMgrLargeMarker, size_t(header->units) * kMgrChunkSize - kMgrHeaderSize,
             size_t(header->requestedSize)};
    return true;
  }
  unsigned sizeClass, slot;
  ChunkHeader* chunk = LockSlotChunk(address, &sizeClass, &slot);
  if (!chunk) return false;
  *info = {false, sizeClass, kMgrClassSizes[sizeClass], kMgrClassSizes[sizeClass]};
  Unlock(classLocks_[sizeClass]);
  return true;
}

void* MgrAllocator::ReallocMem(void* block, size_t newSize) {
  if (!block) return GetMem(newSize);
  if (newSize == 0) {
    FreeMem(block);
    return nullptr;
  }
  MgrBlockInfo info;
  if (!BlockInfo(block, &info)) return nullptr;
  const size_t current = info.usableSize;
  if (newSize <= current && (current < 48 || newSize >= current / 4)) {
    if (info.large) {
      auto* header = reinterpret_cast<LargeHeader*>(static_cast<uint8_t*>(block) - kMgrHeaderSize);
      header->requestedSize = newSize;
    }
    return block;
  }
  // Growing leaves room for the next few steps of a string or buffer built piece by piece.
  size_t target = newSize;
  if (newSize > current && newSize <= SIZE_MAX - newSize / 4) target = newSize + newSize / 4;
  void* moved = GetMem(target);
  if (!moved) return nullptr;
  std::memcpy(moved, block, std::min(info.requestedSize, newSize));
  FreeMem(block);
  return moved;
}

void MgrAllocator::ReleaseFreeMemory() {
  for (unsigned c = 0; c < kMgrClassCount; ++c) {
    Lock(classLocks_[c]);
    uint32_t number = classes_[c].firstChunk;
    while (number) {
      ChunkHeader* chunk = ChunkAt(number);
      number = chunk->next;
      if (chunk->used == 0) {
        UnlinkChunk(c, chunk);
        ReturnChunk(chunk);
      }
    }
    classes_[c].emptyChunks = 0;
    Unlock(classLocks_[c]);
  }
}

void MgrAllocator::PushChunk(unsigned sizeClass, ChunkHeader* chunk) {
  SizeClassList& list = classes_[sizeClass];
  chunk->prev = 0;
  chunk->next = list.firstChunk;
  if (list.firstChunk) ChunkAt(list.firstChunk)->prev = ChunkNumber(chunk);
  list.firstChunk = ChunkNumber(chunk);
}

void MgrAllocator::UnlinkChunk(unsigned sizeClass, ChunkHeader* chunk) {
  if (chunk->prev) {
    ChunkAt(chunk->prev)->next = chunk->next;
  } else {
    classes_[sizeClass].firstChunk = chunk->next;
  }
  if (chunk->next) ChunkAt(chunk->next)->prev = chunk->prev;
  chunk->prev = chunk->next = 0;
}

MgrChunkHeader* MgrAllocator::AcquireChunk(unsigned sizeClass) {
  Lock(bookkeepingLock_);
  if (!regionsWithFree_ && !AddRegion()) {
    Unlock(bookkeepingLock_);
    return nullptr;
  }
  const uint16_t index = uint16_t(regionsWithFree_ - 1);
  Region& region = regions_[index];
  const unsigned bit = unsigned(std::countr_zero(region.freeMask));
  region.freeMask &= ~(1u << bit);
  if (region.freeMask == 0) UnlinkRegion(index);
  auto* chunk = reinterpret_cast<ChunkHeader*>(region.base + bit * kMgrChunkSize);
  Unlock(bookkeepingLock_);

  chunk->reserved = 0;
  chunk->used = 0;
  chunk->freeHead = kNoSlot;
  chunk->untouched = 0;
  chunk->prev = chunk->next = 0;
  StoreClass(chunk, uint8_t(sizeClass));
  return chunk;
}

void MgrAllocator::ReturnChunk(ChunkHeader* chunk) {
  StoreClass(chunk, kFreeChunk);
  const uintptr_t address = reinterpret_cast<uintptr_t>(chunk);
  Lock(bookkeepingLock_);
  const uint16_t index = uint16_t(MapGet(address) - 1);
  Region& region = regions_[index];
  const bool hadFree = region.freeMask != 0;
  region.freeMask |= 1u << ((address - region.base) / kMgrChunkSize);
  if (region.freeMask == kAllChunks) {
    if (hadFree) UnlinkRegion(index);
    for (size_t i = 0; i < kMgrRegionChunks; ++i) MapSet(region.base + i * kMgrChunkSize, 0);
    os_memory::Release(reinterpret_cast<void*>(region.base), kMgrRegionSize);
    region = Region{};
    regionCount_.fetch_sub(1, std::memory_order_relaxed);
  } else if (!hadFree) {
    LinkRegion(index);
  }
  Unlock(bookkeepingLock_);
}

bool MgrAllocator::AddRegion() {
  const auto unused = std::find_if(std::begin(regions_), std::end(regions_),
                                   [](const Region& region) { return region.base == 0; });
  if (unused == std::end(regions_)) return false;
  const auto index = uint16_t(unused - std::begin(regions_));
  void* memory = os_memory::Allocate(kMgrRegionSize, false);
  if (!memory) return false;
  const uintptr_t base = reinterpret_cast<uintptr_t>(memory);
  for (size_t i = 0; i < kMgrRegionChunks; ++i) {
    StoreClass(reinterpret_cast<ChunkHeader*>(base + i * kMgrChunkSize), kFreeChunk);
    if (!MapSet(base + i * kMgrChunkSize, uint16_t(index + 1))) {
      for (size_t j = 0; j < i; ++j) MapSet(base + j * kMgrChunkSize, 0);
      os_memory::Release(memory, kMgrRegionSize);
      return false;
    }
  }
  *unused = Region{base, kAllChunks, 0, 0};
  LinkRegion(index);
  regionCount_.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void MgrAllocator::LinkRegion(uint16_t index) {
  Region& region = regions_[index];
  region.prevWithFree = 0;
  region.nextWithFree = regionsWithFree_;
  if (regionsWithFree_) regions_[regionsWithFree_ - 1].prevWithFree = uint16_t(index + 1);
  regionsWithFree_ = uint16_t(index + 1);
}

void MgrAllocator::UnlinkRegion(uint16_t index) {
  Region& region = regions_[index];
  if (region.prevWithFree) {
    regions_[region.prevWithFree - 1].nextWithFree = region.nextWithFree;
  } else {
    regionsWithFree_ = region.nextWithFree;
  }
  if (region.nextWithFree) regions_[region.nextWithFree - 1].prevWithFree = region.prevWithFree;
  region.prevWithFree = region.nextWithFree = 0;
}

}  // namespace setupkit
