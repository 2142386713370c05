#include "common/mgrmemory/os_memory.h"

#include <windows.h>

#include <cstdint>

namespace setupkit::os_memory {

void* Allocate(size_t size, bool topDown) {
  const DWORD type = MEM_RESERVE | MEM_COMMIT | (topDown ? MEM_TOP_DOWN : 0);
  void* block = VirtualAlloc(nullptr, size, type, PAGE_READWRITE);
  // Reservations start on the allocation granularity, which is 64 KB on every Windows we know;
  // refuse rather than hand out memory the chunk arithmetic would get wrong.
  if (block && reinterpret_cast<uintptr_t>(block) % kGranularity != 0) {
    VirtualFree(block, 0, MEM_RELEASE);
    return nullptr;
  }
  return block;
}

void Release(void* block, size_t /*size*/) { VirtualFree(block, 0, MEM_RELEASE); }

void YieldThread() { Sleep(0); }

void SleepMs(unsigned milliseconds) { Sleep(milliseconds); }

}  // namespace setupkit::os_memory
