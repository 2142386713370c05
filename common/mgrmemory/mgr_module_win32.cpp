// Per-module half of the shared allocator: finds or publishes the process's allocator and routes
// this module's operator new/delete through it.
//
// Installation happens on the first allocation of the module, whenever that is (another unit's
// static constructor, the C++ runtime's own start-up), and at the latest in the first-constructed
// static below, which runs at process start for an exe and in DLL_PROCESS_ATTACH for a DLL. So no
// block of this module ever comes from anywhere else, and the question of a module that already
// allocated before installing cannot arise.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "common/mgrmemory/mgr_memory.h"
#include "common/mgrmemory/mgr_module_own.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace setupkit {
namespace {

constinit std::atomic<const MgrMemoryTable*> g_table = nullptr;
constinit std::atomic<uint8_t> g_installLock = 0;
bool g_owner = false;
HWND g_window = nullptr;

// The run-time's invalid-pointer error: nothing sensible is left for the module to do.
[[noreturn]] void StopModule() {
  FatalAppExitW(0, L"Invalid pointer operation");
  std::abort();
}

// Another process can make a window of the same title and hand out a table of its choosing: only
// a window this process owns is believed.
HWND OwnPublishingWindow(const wchar_t* title) {
  const DWORD self = GetCurrentProcessId();
  for (HWND window = FindWindowExW(nullptr, nullptr, L"STATIC", title); window;
       window = FindWindowExW(nullptr, window, L"STATIC", title)) {
    DWORD owner = 0;
    if (GetWindowThreadProcessId(window, &owner) && owner == self) return window;
  }
  return nullptr;
}

const MgrMemoryTable* Install() {
  uint8_t expected = 0;
  while (!g_installLock.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
    expected = 0;
    Sleep(0);
  }
  const MgrMemoryTable* table = g_table.load(std::memory_order_acquire);
  if (!table) {
    char ascii[kMgrWindowTitleLength + 1];
    MgrFormatWindowTitle(GetCurrentProcessId(), ascii);
    wchar_t title[kMgrWindowTitleLength + 1];
    for (size_t i = 0; i <= kMgrWindowTitleLength; ++i) title[i] = wchar_t(ascii[i]);

    if (HWND published = OwnPublishingWindow(title)) {
      table = reinterpret_cast<const MgrMemoryTable*>(GetWindowLongPtrW(published, GWLP_USERDATA));
      if (!table) StopModule();
    } else {
      table = OwnAllocatorTable();
      g_owner = true;
      // Without a window (no desktop to create it on) this module still works; later modules
      // then set up allocators of their own and refuse each other's blocks.
      g_window = CreateWindowExW(0, L"STATIC", title, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 reinterpret_cast<HINSTANCE>(&__ImageBase), nullptr);
      if (g_window) {
        SetWindowLongPtrW(g_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(OwnAllocatorTable()));
      }
    }
    g_table.store(table, std::memory_order_release);
  }
  g_installLock.store(0, std::memory_order_release);
  return table;
}

const MgrMemoryTable* Table() {
  const MgrMemoryTable* table = g_table.load(std::memory_order_acquire);
  return table ? table : Install();
}

struct ModuleLifetime {
  ModuleLifetime() { Table(); }
  ~ModuleLifetime() {
    if (!g_owner) return;
    if (g_window) DestroyWindow(g_window);
    g_window = nullptr;
    OwnAllocator().ReleaseFreeMemory();
  }
};
// Constructed before and destroyed after every other static of the module.
__attribute__((init_priority(101))) ModuleLifetime g_lifetime;

void* NewBlock(size_t size) {
  for (;;) {
    if (void* block = Table()->GetMem(size)) return block;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void* NewBlockNoThrow(size_t size) noexcept {
  try {
    return NewBlock(size);
  } catch (...) {
    return nullptr;
  }
}

void DeleteBlock(void* block) noexcept {
  if (block && Table()->FreeMem(block) != 0) StopModule();
}

// Every block starts on 16 bytes; wider alignments over-allocate and keep the real start just
// before the aligned pointer.
constexpr size_t kNaturalAlignment = 16;

void* NewAligned(size_t size, std::align_val_t alignment) {
  const size_t align = size_t(alignment);
  if (align <= kNaturalAlignment) return NewBlock(size);
  if (size > SIZE_MAX - align) throw std::bad_alloc();
  void* raw = NewBlock(size + align);
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + align) & ~uintptr_t(align - 1);
  reinterpret_cast<void**>(aligned)[-1] = raw;
  return reinterpret_cast<void*>(aligned);
}

void* NewAlignedNoThrow(size_t size, std::align_val_t alignment) noexcept {
  try {
    return NewAligned(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

void DeleteAligned(void* block, std::align_val_t alignment) noexcept {
  if (block && size_t(alignment) > kNaturalAlignment) block = static_cast<void**>(block)[-1];
  DeleteBlock(block);
}

}  // namespace

const MgrMemoryTable* MgrMemoryManager() { return Table(); }

bool MgrOwnsAllocator() {
  Table();
  return g_owner;
}

}  // namespace setupkit

extern "C" void* MgrGetMem(size_t size) { return setupkit::Table()->GetMem(size); }
extern "C" int MgrFreeMem(void* block) { return setupkit::Table()->FreeMem(block); }
extern "C" void* MgrReallocMem(void* block, size_t newSize) {
  return setupkit::Table()->ReallocMem(block, newSize);
}

using setupkit::DeleteAligned;
using setupkit::DeleteBlock;
using setupkit::NewAligned;
using setupkit::NewAlignedNoThrow;
using setupkit::NewBlock;
using setupkit::NewBlockNoThrow;

void* operator new(size_t size) { return NewBlock(size); }
void* operator new[](size_t size) { return NewBlock(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return NewBlockNoThrow(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return NewBlockNoThrow(size); }
void* operator new(size_t size, std::align_val_t al) { return NewAligned(size, al); }
void* operator new[](size_t size, std::align_val_t al) { return NewAligned(size, al); }
void* operator new(size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return NewAlignedNoThrow(size, al);
}
void* operator new[](size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return NewAlignedNoThrow(size, al);
}

void operator delete(void* block) noexcept { DeleteBlock(block); }
void operator delete[](void* block) noexcept { DeleteBlock(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { DeleteBlock(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { DeleteBlock(block); }
void operator delete(void* block, size_t) noexcept { DeleteBlock(block); }
void operator delete[](void* block, size_t) noexcept { DeleteBlock(block); }
void operator delete(void* block, std::align_val_t al) noexcept { DeleteAligned(block, al); }
void operator delete[](void* block, std::align_val_t al) noexcept { DeleteAligned(block, al); }
void operator delete(void* block, size_t, std::align_val_t al) noexcept {
  DeleteAligned(block, al);
}
void operator delete[](void* block, size_t, std::align_val_t al) noexcept {
  DeleteAligned(block, al);
}
void operator delete(void* block, std::align_val_t al, const std::nothrow_t&) noexcept {
  DeleteAligned(block, al);
}
void operator delete[](void* block, std::align_val_t al, const std::nothrow_t&) noexcept {
  DeleteAligned(block, al);
}
