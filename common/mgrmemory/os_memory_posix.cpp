#include "common/mgrmemory/os_memory.h"

#include <sched.h>
#include <sys/mman.h>
#include <time.h>

#include <cstdint>

namespace setupkit::os_memory {

void* Allocate(size_t size, bool /*topDown*/) {
  // mmap only promises page alignment: map one granule more and trim both ends.
  if (size == 0 || size > SIZE_MAX - kGranularity) return nullptr;
  const size_t mapped = size + kGranularity;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kGranularity - 1) & ~uintptr_t(kGranularity - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t tail = aligned + size;
  const uintptr_t end = start + mapped;
  if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
  return reinterpret_cast<void*>(aligned);
}

void Release(void* block, size_t size) { munmap(block, size); }

void YieldThread() { sched_yield(); }

void SleepMs(unsigned milliseconds) {
  timespec delay{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
  while (nanosleep(&delay, &delay) != 0) {
  }
}

}  // namespace setupkit::os_memory
