#include "platform/win32/dll_module.h"

#include <windows.h>

#include <utility>

#include "common/encoding.h"
#include "platform/win32/private_folder.h"

namespace setupkit {

DllModule::DllModule(const std::string& path) {
  try {
    handle_ = LoadModuleByPath(GbkToWide(path));
  } catch (const EncodingError&) {
    // A path GBK cannot hold names no file; the module simply stays unloaded.
    SetLastError(ERROR_INVALID_NAME);
  }
}

DllModule::~DllModule() { Unload(); }

DllModule::DllModule(DllModule&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

DllModule& DllModule::operator=(DllModule&& other) noexcept {
  if (this != &other) {
    Unload();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void* DllModule::Export(const char* name) const {
  if (!handle_) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void DllModule::Unload() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(std::exchange(handle_, nullptr)));
}

}  // namespace setupkit
