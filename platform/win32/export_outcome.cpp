// The per-thread outcome of a module's exports, in a TLS slot of the module's own: taken when the
// module is loaded, given back with each thread's block when the thread or the module ends.
#include <windows.h>

#include <new>

#include "common/export_guard.h"

namespace setupkit {
namespace {

DWORD slot = TLS_OUT_OF_INDEXES;
// Where every thread's outcome goes when the process has no slot left for us.
ExportOutcome shared;

void FreeThreadOutcome() {
  if (slot == TLS_OUT_OF_INDEXES) return;
  if (void* block = TlsGetValue(slot)) {
    TlsSetValue(slot, nullptr);
    HeapFree(GetProcessHeap(), 0, block);
  }
}

// A TLS callback rather than DllMain, so every module that links this gets it without an entry
// point of its own.
void NTAPI OnModuleEvent(PVOID, DWORD reason, PVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      slot = TlsAlloc();
      break;
    case DLL_THREAD_DETACH:
      FreeThreadOutcome();
      break;
    case DLL_PROCESS_DETACH:
      FreeThreadOutcome();
      if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
      slot = TLS_OUT_OF_INDEXES;
      break;
  }
}

}  // namespace

ExportOutcome& LastExportOutcome() {
  if (slot == TLS_OUT_OF_INDEXES) return shared;
  if (void* block = TlsGetValue(slot)) return *static_cast<ExportOutcome*>(block);
  void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ExportOutcome));
  if (!block || !TlsSetValue(slot, block)) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
    return shared;
  }
  return *new (block) ExportOutcome();
}

}  // namespace setupkit

// The loader calls the entries of this table on process and thread attach and detach.
extern "C" __attribute__((section(".CRT$XLM"), used))
const PIMAGE_TLS_CALLBACK setupkit_export_outcome_callback = setupkit::OnModuleEvent;
