#include "launcher/package_source.h"

#include <algorithm>

#include "common/encoding.h"
#include "common/text.h"
#include "launcher/launcher.h"
#include "package/package_file.h"
#include "package/split_hashes.h"
#include "package/trailer.h"
#include "platform/win32/error_text.h"
#include "platform/win32/private_folder.h"

namespace setupkit {
namespace {

std::span<const uint8_t> ResourceBytes(HMODULE module, const wchar_t* name,
                                       const std::wstring& exePath) {
  const std::wstring type = GbkToWide(kPackageResourceType);
  HRSRC resource = FindResourceW(module, name, type.c_str());
  if (!resource) return {};
  const void* data = LockResource(LoadResource(module, resource));
  if (!data) throw LauncherError(L"Cannot load the package resource of \"" + exePath + L"\".");
  // The resource stays mapped for as long as the module lives.
  return {static_cast<const uint8_t*>(data), SizeofResource(module, resource)};
}

// Nobody may write, rename or delete the side file while the run holds it.
std::shared_ptr<Win32FileSource> OpenSideFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    throw LauncherError(L"Cannot open file \"" + path + L"\". " +
                        SystemErrorTextWide(GetLastError()));
  return std::make_shared<Win32FileSource>(file, path);
}

}  // namespace

Win32FileSource::Win32FileSource(HANDLE handle, const std::wstring& path)
    : file_(handle), path_(path) {
  LARGE_INTEGER size{};
  if (file_ == INVALID_HANDLE_VALUE || !file_ || !GetFileSizeEx(file_, &size)) {
    const DWORD error = GetLastError();
    if (file_ != INVALID_HANDLE_VALUE && file_) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    throw LauncherError(L"Cannot open file \"" + path + L"\". " + SystemErrorTextWide(error));
  }
  size_ = uint64_t(size.QuadPart);
}

Win32FileSource::~Win32FileSource() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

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

LauncherPackage OpenPackage(const std::wstring& exePath, const std::wstring& exeFolder,
                            HMODULE module) {
  LauncherPackage package;
  const std::wstring packageName = GbkToWide(kPackageResourceName);
  if (const std::span<const uint8_t> data = ResourceBytes(module, packageName.c_str(), exePath);
      data.data()) {
    package.Stream = std::make_shared<MemorySource>(MemorySource::kBorrow, data);
    return package;
  }

  // The program as the process runs it: a file put in its place after the start is refused.
  HANDLE self = static_cast<HANDLE>(OpenProgramFileWide());
  if (!self)
    throw LauncherError(L"Cannot open file \"" + exePath + L"\". " +
                        SystemErrorTextWide(GetLastError()));
  auto program = std::make_shared<Win32FileSource>(self, exePath);
  package.Stream = program;
  package.File = program;
  package.Kind = kPackageFileProgram;
  // A package of its own outranks anything that lies beside the program.
  if (EndsWithPackage(*program)) return package;

  const std::wstring sideFile = exeFolder + kSideFileNameWide;
  if (!FileExists(sideFile)) return package;
  const std::wstring hashesName = GbkToWide(kSplitHashesResourceName);
  const std::span<const uint8_t> hashesData = ResourceBytes(module, hashesName.c_str(), exePath);
  if (!hashesData.data())
    throw DamagedPackage(Quoted(WideToGbk(sideFile, Unmappable::Replace)) +
                         " lies beside a setup program that carries neither a package nor the "
                         "hashes of one");
  const SplitHashes hashes = SplitHashes::Parse(hashesData);
  std::shared_ptr<Win32FileSource> file = OpenSideFile(sideFile);
  if (file->Size() != hashes.SideFile.Size)
    throw DamagedPackage(Quoted(WideToGbk(sideFile, Unmappable::Replace)) +
                         " does not match the setup program");
  // Read once and checked; the launcher goes on from these very bytes.
  Bytes bytes = file->ReadExact(0, file->Size(), "\"_Setup.dat\"");
  MemorySource checked(MemorySource::kBorrow, bytes);
  CheckFileHash(checked, hashes.SideFile, Quoted(WideToGbk(sideFile, Unmappable::Replace)));
  package.Stream = std::make_shared<MemorySource>(std::move(bytes));
  package.File = std::move(file);
  package.Kind = kPackageFileSideFile;
  return package;
}

}  // namespace setupkit
