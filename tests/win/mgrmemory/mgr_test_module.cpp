// A module of ours as the tests see it: it allocates with operator new and the buffer API.
#include <windows.h>

#include <string>
#include <vector>

#include "common/mgrmemory/mgr_memory.h"

#define MODULE_EXPORT extern "C" __declspec(dllexport)

// Allocates while the DLL starts, before any export is called.
static std::vector<int> g_madeAtLoad(1000, 7);

MODULE_EXPORT int ModuleOwnsAllocator() { return setupkit::MgrOwnsAllocator(); }
MODULE_EXPORT const MgrMemoryTable* ModuleTable() { return setupkit::MgrMemoryManager(); }
MODULE_EXPORT int ModuleMadeAtLoad() { return g_madeAtLoad[999]; }

MODULE_EXPORT void* ModuleGetMem(size_t size) { return MgrGetMem(size); }
MODULE_EXPORT int ModuleFreeMem(void* block) { return MgrFreeMem(block); }
MODULE_EXPORT void* ModuleReallocMem(void* block, size_t size) {
  return MgrReallocMem(block, size);
}

MODULE_EXPORT char* ModuleNewBytes(size_t size) { return new char[size]; }
MODULE_EXPORT void ModuleDeleteBytes(char* bytes) { delete[] bytes; }
MODULE_EXPORT std::string* ModuleNewString(const char* text) { return new std::string(text); }
MODULE_EXPORT void ModuleDeleteString(std::string* text) { delete text; }
