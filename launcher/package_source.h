#pragma once
// The package stream the launcher reads: the side file beside the exe, the "ISPA"/"MEDIA"
// resource, or the exe itself.
#include <windows.h>

#include <memory>
#include <string>

#include "package/byte_source.h"

namespace setupkit {

// A file opened read-only with full sharing, so the running exe and a side file someone else has
// open can both be read.
class Win32FileSource : public ByteSource {
 public:
  // LauncherError naming the file when it cannot be opened.
  explicit Win32FileSource(const std::wstring& path);
  ~Win32FileSource() override;
  Win32FileSource(const Win32FileSource&) = delete;
  Win32FileSource& operator=(const Win32FileSource&) = delete;

  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, std::span<uint8_t> out) override;

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  uint64_t size_ = 0;
  std::wstring path_;
};

inline constexpr wchar_t kSideFileNameWide[] = L"_Setup.dat";

// The first of: exeFolder + "_Setup.dat", the module's "ISPA"/"MEDIA" resource, exePath.
std::unique_ptr<ByteSource> OpenPackage(const std::wstring& exePath, const std::wstring& exeFolder,
                                        HMODULE module);

}  // namespace setupkit
