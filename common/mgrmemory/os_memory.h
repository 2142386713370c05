#pragma once
// The few system services the allocator needs, so its core builds and is tested on any host.
#include <cstddef>

namespace setupkit::os_memory {

// Alignment of everything Allocate returns; chunks and large blocks rely on it.
inline constexpr size_t kGranularity = 64 * 1024;

// Reserves and commits `size` bytes (a multiple of kGranularity), aligned on kGranularity and
// zero-filled. `topDown` asks for the highest free addresses where the system supports it.
// Returns null when the system refuses.
void* Allocate(size_t size, bool topDown);
void Release(void* block, size_t size);

// Gives up the rest of the time slice.
void YieldThread();
void SleepMs(unsigned milliseconds);

}  // namespace setupkit::os_memory
