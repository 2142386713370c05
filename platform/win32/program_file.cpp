// The running program's own file, as the process maps it.
#include <windows.h>

#include <string>

#include "platform/win32/private_folder.h"

namespace setupkit {
namespace {

using GetMappedFileNameFn = DWORD(WINAPI*)(HANDLE, void*, wchar_t*, DWORD);
using GetFinalPathFn = DWORD(WINAPI*)(HANDLE, wchar_t*, DWORD, DWORD);

template <typename Fn>
Fn Kernel32Function(const char* name) {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel ? reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, name)))
                : nullptr;
}

std::wstring FinalPath(GetFinalPathFn finalPath, HANDLE file, DWORD flags) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD n = finalPath(file, path.data(), DWORD(path.size()), flags);
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(size_t(n) + 1);
  }
  return {};
}

// Whether file is the file the image at base was mapped from. Both names are the file's current
// ones: as long as file is open without delete sharing, it keeps its name, and no other file can
// have it. The mapped name is an NT path; Windows gives the device form, Wine the "\??\" one.
bool IsFileOfImage(HANDLE file, HMODULE base) {
  const auto mappedName = Kernel32Function<GetMappedFileNameFn>("K32GetMappedFileNameW");
  const auto finalPath = Kernel32Function<GetFinalPathFn>("GetFinalPathNameByHandleW");
  // Before Vista there is no elevation for a program of the same user to ride on.
  if (!mappedName || !finalPath) return true;
  std::wstring mapped(1024, L'\0');
  const DWORD n = mappedName(GetCurrentProcess(), base, mapped.data(), DWORD(mapped.size()));
  if (n == 0 || n >= mapped.size()) return false;
  mapped.resize(n);
  auto same = [&](const std::wstring& name) {
    return !name.empty() && CompareStringOrdinal(mapped.c_str(), int(mapped.size()), name.c_str(),
                                                 int(name.size()), TRUE) == CSTR_EQUAL;
  };
  if (same(FinalPath(finalPath, file, VOLUME_NAME_NT))) return true;
  std::wstring dos = FinalPath(finalPath, file, VOLUME_NAME_DOS);
  if (dos.starts_with(L"\\\\?\\")) dos.erase(0, 4);
  return !dos.empty() && same(L"\\??\\" + dos);
}

}  // namespace

void* OpenProgramFileWide() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n == 0) return nullptr;
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  if (!IsFileOfImage(file, GetModuleHandleW(nullptr))) {
    CloseHandle(file);
    SetLastError(ERROR_FILE_INVALID);
    return nullptr;
  }
  return file;
}

}  // namespace setupkit
