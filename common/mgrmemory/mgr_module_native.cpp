// Hosts without the shared window: one allocator for the process, reached through the same API.
// operator new stays the C++ runtime's, so the sanitizers keep seeing every allocation.
#include "common/mgrmemory/mgr_allocator.h"
#include "common/mgrmemory/mgr_memory.h"

namespace setupkit {
namespace {

// Never destroyed: blocks may still be freed while other statics are torn down.
union AllocatorStorage {
  constexpr AllocatorStorage() : allocator() {}
  ~AllocatorStorage() {}
  MgrAllocator allocator;
};
constinit AllocatorStorage g_storage;

void* OwnGetMem(size_t size) { return g_storage.allocator.GetMem(size); }
int OwnFreeMem(void* block) { return g_storage.allocator.FreeMem(block); }
void* OwnReallocMem(void* block, size_t newSize) {
  return g_storage.allocator.ReallocMem(block, newSize);
}

constexpr MgrMemoryTable kOwnTable = {&OwnGetMem, &OwnFreeMem, &OwnReallocMem};

}  // namespace

const MgrMemoryTable* MgrMemoryManager() { return &kOwnTable; }
bool MgrOwnsAllocator() { return true; }

}  // namespace setupkit

extern "C" void* MgrGetMem(size_t size) { return setupkit::OwnGetMem(size); }
extern "C" int MgrFreeMem(void* block) { return setupkit::OwnFreeMem(block); }
extern "C" void* MgrReallocMem(void* block, size_t newSize) {
  return setupkit::OwnReallocMem(block, newSize);
}
