#include "launcher/package_source.h"

#include <algorithm>

#include "launcher/launcher.h"
#include "platform/win32/error_text.h"

namespace setupkit {
Win32FileSource::Win32FileSource(const std::wstring& path) : path_(path) {
  file_ = CreateFileW(path.c_str(), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER size{};
  if (file_ == INVALID_HANDLE_VALUE || !GetFileSizeEx(file_, &size)) {
    const DWORD error = GetLastError();
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    throw LauncherError(L"Cannot open file \"" + path + L"\". " + SystemErrorTextWide(error));
  }
  size_ = uint64_t(size.QuadPart);
}

Win32FileSource::~Win32FileSource() { CloseHandle(file_); }

size_t Win32FileSource::ReadAt(uint64_t offset, std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size() && offset + done < size_) {
    OVERLAPPED at{};
    at.Offset = DWORD(offset + done);
    at.OffsetHigh = DWORD((offset + done) >> 32);
    const DWORD want = DWORD(std::min<size_t>(out.size() - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file_, out.data() + done, want, &got, &at)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      throw LauncherError(L"Cannot read file \"" + path_ + L"\". " + SystemErrorTextWide(error));
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::unique_ptr<ByteSource> OpenPackage(const std::wstring& exePath, const std::wstring& exeFolder,
                                        HMODULE module) {
  const std::wstring sideFile = exeFolder + kSideFileNameWide;
  if (FileExists(sideFile)) return std::make_unique<Win32FileSource>(sideFile);

  if (HRSRC resource = FindResourceW(module, L"MEDIA", L"ISPA")) {
    const void* data = LockResource(LoadResource(module, resource));
    if (!data) throw LauncherError(L"Cannot load the package resource of \"" + exePath + L"\".");
    // The resource stays mapped for as long as the module lives.
    return std::make_unique<MemorySource>(
        MemorySource::kBorrow, std::span<const uint8_t>(static_cast<const uint8_t*>(data),
                                                        SizeofResource(module, resource)));
  }
  return std::make_unique<Win32FileSource>(exePath);
}

}  // namespace setupkit
