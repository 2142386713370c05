#pragma once
// The package the launcher runs: the program's "ISPA"/"MEDIA" resource, the package appended to
// the program, or, for a program that carries none, the side file "_Setup.dat" beside it when
// it matches the hashes the program carries.
#include <windows.h>

#include <memory>
#include <string>

#include "abi/engine_entry.h"
#include "package/byte_source.h"

namespace setupkit {

// A file read through a handle the source owns.
class Win32FileSource : public ByteSource {
 public:
  // Takes handle; LauncherError naming path when the handle is invalid or its size unknown.
  Win32FileSource(HANDLE handle, const std::wstring& path);
  ~Win32FileSource() override;
  Win32FileSource(const Win32FileSource&) = delete;
  Win32FileSource& operator=(const Win32FileSource&) = delete;

  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, std::span<uint8_t> out) override;
  HANDLE Handle() const { return file_; }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  uint64_t size_ = 0;
  std::wstring path_;
};

inline constexpr wchar_t kSideFileNameWide[] = L"_Setup.dat";

struct LauncherPackage {
  // What the launcher reads the trailer and the support block from.
  std::shared_ptr<ByteSource> Stream;
  // The file the package lies in, held with only reading shared until this goes, so nobody can
  // change, rename or replace it meanwhile; null for the resource. The engine reads this handle.
  std::shared_ptr<Win32FileSource> File;
  DWORD Kind = kPackageFileNone;  // of File, as the engine is told
};

// The first of: the module's "ISPA"/"MEDIA" resource; the package appended to the program file
// (opened as the very file the process runs); exeFolder + "_Setup.dat", read whole and checked
// against the module's split-package hashes (a damaged package when it has none or it differs);
// the program file, whose trailer then tells what is wrong.
LauncherPackage OpenPackage(const std::wstring& exePath, const std::wstring& exeFolder,
                            HMODULE module);

}  // namespace setupkit
