// The allocator a module sets up when it is the first of its process (natively: always).
#include "common/mgrmemory/mgr_module_own.h"

namespace setupkit {
namespace {

// Never destroyed: blocks may still be freed while other statics are torn down, and modules
// unloaded after this one still free into it.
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

MgrAllocator& OwnAllocator() { return g_storage.allocator; }
const MgrMemoryTable* OwnAllocatorTable() { return &kOwnTable; }

}  // namespace setupkit
