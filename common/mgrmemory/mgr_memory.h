#pragma once
// The one allocator of a setup process. Every exe and DLL target of ours links the
// `setupkit_mgrmemory_module` target itself (not through a static library of its own): on
// Windows that routes the module's operator new/delete through the shared table, so a block may
// be made in one module and freed or resized in another. Buffers handed across a module boundary
// through a C export use the Mgr* functions below. Natively the functions work the same way over
// one allocator, and operator new stays the C++ runtime's.
#include <cstddef>

extern "C" {

// What the publishing window's user data points to; the order of the entries is fixed.
struct MgrMemoryTable {
  void* (*GetMem)(size_t size);                      // null on failure
  int (*FreeMem)(void* block);                       // 0 on success; non-zero changes nothing
  void* (*ReallocMem)(void* block, size_t newSize);  // null on failure, the block then kept
};

// A request of 0 bytes still gets a block of its own. Freeing null succeeds.
void* MgrGetMem(size_t size);
int MgrFreeMem(void* block);
// A null block is allocated; a new size of 0 frees the block and returns null.
void* MgrReallocMem(void* block, size_t newSize);

}  // extern "C"

namespace setupkit {

// The table this module uses; the first call (at the latest) installs it.
const MgrMemoryTable* MgrMemoryManager();
// True when this module set the allocator up and publishes it for the others.
bool MgrOwnsAllocator();

}  // namespace setupkit
