#pragma once
// The allocator a module sets up when it is the first of its process (natively: always).
#include "common/mgrmemory/mgr_allocator.h"
#include "common/mgrmemory/mgr_memory.h"

namespace setupkit {

MgrAllocator& OwnAllocator();
// Entries over OwnAllocator(), as published for the other modules.
const MgrMemoryTable* OwnAllocatorTable();

}  // namespace setupkit
