// Hosts without the shared window: one allocator for the process, reached through the same API.
// operator new stays the C++ runtime's, so the sanitizers keep seeing every allocation.
#include "common/mgrmemory/mgr_memory.h"
#include "common/mgrmemory/mgr_module_own.h"

namespace setupkit {

const MgrMemoryTable* MgrMemoryManager() { return OwnAllocatorTable(); }
bool MgrOwnsAllocator() { return true; }

}  // namespace setupkit

extern "C" void* MgrGetMem(size_t size) { return setupkit::OwnAllocator().GetMem(size); }
extern "C" int MgrFreeMem(void* block) { return setupkit::OwnAllocator().FreeMem(block); }
extern "C" void* MgrReallocMem(void* block, size_t newSize) {
  return setupkit::OwnAllocator().ReallocMem(block, newSize);
}
