// A host that is not ours loads the test DLLs, so the first DLL becomes the owner. Exit code 0
// when publishing and shutting down behave, otherwise the number of the step that failed. With
// --foreign-window, another process already shows a window of the allocator's title.
#include <windows.h>

#include "common/mgrmemory/mgr_allocator.h"
#include "common/mgrmemory/mgr_memory.h"

namespace {

int g_foreign = 0;

// Ours only: a foreign window of the same title is counted out.
int CountPublishingWindows() {
  char ascii[setupkit::kMgrWindowTitleLength + 1];
  setupkit::MgrFormatWindowTitle(GetCurrentProcessId(), ascii);
  wchar_t title[setupkit::kMgrWindowTitleLength + 1];
  for (size_t i = 0; i <= setupkit::kMgrWindowTitleLength; ++i) title[i] = wchar_t(ascii[i]);
  int count = 0;
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, L"STATIC", title))) ++count;
  return count - g_foreign;
}

template <class Function>
Function* Export(HMODULE module, const char* name) {
  auto* generic = reinterpret_cast<void (*)()>(GetProcAddress(module, name));
  return reinterpret_cast<Function*>(generic);
}

bool OwnsAllocator(HMODULE module) { return Export<int()>(module, "ModuleOwnsAllocator")(); }

const MgrMemoryTable* Table(HMODULE module) {
  return Export<const MgrMemoryTable*()>(module, "ModuleTable")();
}

}  // namespace

int main(int argc, char** argv) {
  g_foreign = argc > 1 && lstrcmpA(argv[1], "--foreign-window") == 0 ? 1 : 0;
  if (CountPublishingWindows() != 0) return 1;
  HMODULE first = LoadLibraryW(L"mgr_module_a.dll");
  if (!first || !OwnsAllocator(first) || CountPublishingWindows() != 1) return 2;
  HMODULE second = LoadLibraryW(L"mgr_module_b.dll");
  if (!second || OwnsAllocator(second) || Table(second) != Table(first)) return 3;
  if (CountPublishingWindows() != 1) return 4;

  // A block of the second module freed by the first, while both are loaded.
  void* block = Export<void*(size_t)>(second, "ModuleGetMem")(5000);
  if (!block || Export<int(void*)>(first, "ModuleFreeMem")(block) != 0) return 5;

  FreeLibrary(second);
  if (CountPublishingWindows() != 1) return 6;
  FreeLibrary(first);  // the owner's shutdown takes its window down
  if (CountPublishingWindows() != 0) return 7;

  second = LoadLibraryW(L"mgr_module_b.dll");
  if (!second || !OwnsAllocator(second) || CountPublishingWindows() != 1) return 8;
  FreeLibrary(second);
  return CountPublishingWindows() == 0 ? 0 : 9;
}
