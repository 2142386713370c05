#pragma once
// A Windows DLL loaded from a path, for callers that must not see <windows.h>.
#include <string>

namespace setupkit {

class DllModule {
 public:
  DllModule() = default;
  // Loads the module from a full GBK path, its own dependencies from its folder and System32 only;
  // check Loaded() (no error is raised).
  explicit DllModule(const std::string& path);
  ~DllModule();
  DllModule(DllModule&& other) noexcept;
  DllModule& operator=(DllModule&& other) noexcept;
  DllModule(const DllModule&) = delete;
  DllModule& operator=(const DllModule&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  // The export's address, or null when the module is not loaded or lacks it.
  void* Export(const char* name) const;
  void Unload();

 private:
  void* handle_ = nullptr;
};

}  // namespace setupkit
