// kqZip.dll: the packing and unpacking exports over the 7z library, and the query that
// tells their caller how the last one ended. No exception leaves an export.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <type_traits>

#include "common/bytes.h"
#include "common/encoding.h"
#include "common/export_guard.h"
#include "common/mgrmemory/mgr_memory.h"
#include "libs/kqzip/ZipLibs.h"
#include "platform/win32/error_text.h"
#include "abi/kqzip.h"

namespace setupkit {
namespace {

void Guarded(const auto& body) {
  GuardExport(
      body,
      [](std::exception_ptr error) -> ExportFailure {
        try {
          std::rethrow_exception(error);
        } catch (const KqZipError& e) {
          return {e.result(), e.what()};
        } catch (const std::bad_alloc&) {
          return {E_OUTOFMEMORY, SystemErrorText(uint32_t(E_OUTOFMEMORY))};
        } catch (const std::exception& e) {
          return {E_FAIL, e.what()};
        } catch (...) {
          return {E_FAIL, SystemErrorText(uint32_t(E_FAIL))};
        }
      },
      E_FAIL);
}

void Require(bool condition) {
  if (!condition) ThrowResult(E_INVALIDARG);
}

uint64_t Now() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return uint64_t(now.dwHighDateTime) << 32 | now.dwLowDateTime;
}

// Into a new block of the shared allocator, exactly as long as the data.
void HandOut(const CodecBuffer& data, void** OutBuf, int32_t* OutSize) {
  if (data.size() > size_t(INT32_MAX)) ThrowResult(HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
  void* block = MgrGetMem(data.size());
  if (!block) throw std::bad_alloc();
  if (data.size()) std::memcpy(block, data.data(), data.size());
  *OutBuf = block;
  *OutSize = int32_t(data.size());
}

void Report(KqZipProgress progress, bool isTotal, uint64_t value) {
  if (progress && progress(nullptr, isTotal ? 1 : 0, value) != 0) ThrowResult(E_ABORT);
}

void WriteAll(KqZipOutStream* stream, std::span<const uint8_t> data) {
  constexpr size_t kChunk = 1 << 20;
  for (size_t done = 0; done < data.size();) {
    const int32_t count = int32_t(std::min(kChunk, data.size() - done));
    if (stream->Write(stream->context, data.data() + done, count) != count) {
      throw KqZipError(STG_E_WRITEFAULT, "Stream write error");
    }
    done += size_t(count);
  }
}

void ReadAll(KqZipInStream* stream, uint64_t offset, std::span<uint8_t> out) {
  constexpr size_t kChunk = 1 << 20;
  for (size_t done = 0; done < out.size();) {
    const int32_t count = int32_t(std::min(kChunk, out.size() - done));
    if (stream->ReadAt(stream->context, offset + done, out.data() + done, count) != count) {
      throw KqZipError(STG_E_READFAULT, "Stream read error");
    }
    done += size_t(count);
  }
}

// The whole file, and its modification time.
Bytes ReadFileBytes(const std::string& name, uint64_t* modificationTime) {
  HANDLE file = CreateFileW(GbkToWide(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const int32_t result = HRESULT_FROM_WIN32(GetLastError());
    throw KqZipError(result,
                     "Cannot open file \"" + name + "\". " + SystemErrorText(uint32_t(result)));
  }
  struct Closer {
    HANDLE h;
    ~Closer() { CloseHandle(h); }
  } closer{file};

  LARGE_INTEGER size;
  FILETIME written;
  if (!GetFileSizeEx(file, &size) || !GetFileTime(file, nullptr, nullptr, &written)) {
    ThrowResult(HRESULT_FROM_WIN32(GetLastError()));
  }
  if (uint64_t(size.QuadPart) > SIZE_MAX / 2) throw std::bad_alloc();
  Bytes data(size_t(size.QuadPart));
  for (size_t done = 0; done < data.size();) {
    const DWORD want = DWORD(std::min<size_t>(data.size() - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file, data.data() + done, want, &got, nullptr)) {
      ThrowResult(HRESULT_FROM_WIN32(GetLastError()));
    }
    if (got == 0) ThrowResult(HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
    done += got;
  }
  *modificationTime = uint64_t(written.dwHighDateTime) << 32 | written.dwLowDateTime;
  return data;
}

}  // namespace
}  // namespace setupkit

using setupkit::Bytes;
using setupkit::CodecBuffer;
using setupkit::Guarded;
using setupkit::Require;

extern "C" {

__declspec(dllexport) void KQZIP_CALL MxZipBuff(const void* InBuf, int32_t InSize, void** OutBuf,
                                                int32_t* OutSize, const char* LibraryPath) {
  Guarded([&] {
    Require(InSize >= 0 && (InBuf || InSize == 0) && OutBuf && OutSize && LibraryPath);
    const setupkit::SevenZipLibrary& library = setupkit::LoadedSevenZipLibrary(LibraryPath);
    CodecBuffer archive =
        library.Compress({static_cast<const uint8_t*>(InBuf), size_t(InSize)}, setupkit::Now());
    setupkit::HandOut(archive, OutBuf, OutSize);
  });
}

__declspec(dllexport) void KQZIP_CALL unMxZipBuff(const void* InBuf, int32_t InSize, void** OutBuf,
                                                  int32_t* OutSize, const char* LibraryPath) {
  Guarded([&] {
    Require(InSize >= 0 && (InBuf || InSize == 0) && OutBuf && OutSize && LibraryPath);
    const setupkit::SevenZipLibrary& library = setupkit::LoadedSevenZipLibrary(LibraryPath);
    CodecBuffer data = library.ExtractFirst({static_cast<const uint8_t*>(InBuf), size_t(InSize)});
    setupkit::HandOut(data, OutBuf, OutSize);
  });
}

__declspec(dllexport) void KQZIP_CALL
    unMxZipBuffAtMost(const void* InBuf, int32_t InSize, uint64_t MaxSize, void** OutBuf,
                      int32_t* OutSize, const char* LibraryPath) {
  Guarded([&] {
    Require(InSize >= 0 && (InBuf || InSize == 0) && OutBuf && OutSize && LibraryPath);
    const setupkit::SevenZipLibrary& library = setupkit::LoadedSevenZipLibrary(LibraryPath);
    CodecBuffer data =
        library.ExtractFirst({static_cast<const uint8_t*>(InBuf), size_t(InSize)}, MaxSize);
    setupkit::HandOut(data, OutBuf, OutSize);
  });
}

// The block's bytes are written as the 7z library decodes them: neither module holds the item.
__declspec(dllexport) void KQZIP_CALL
    unMxZipBuffToStream(const void* InBuf, int32_t InSize, uint64_t MaxSize,
                        KqZipOutStream* OutStream, const char* LibraryPath) {
  Guarded([&] {
    Require(InSize >= 0 && (InBuf || InSize == 0) && OutStream && OutStream->Write && LibraryPath);
    const setupkit::SevenZipLibrary& library = setupkit::LoadedSevenZipLibrary(LibraryPath);
    library.ExtractFirstTo(
        {static_cast<const uint8_t*>(InBuf), size_t(InSize)}, MaxSize,
        [&](std::span<const uint8_t> bytes) { setupkit::WriteAll(OutStream, bytes); });
  });
}

// The block is read from one stream and its item written to the other as the 7z library decodes
// it: no module holds either whole.
__declspec(dllexport) void KQZIP_CALL
    unMxZipStreamToStream(KqZipInStream* InStream, uint64_t InSize, uint64_t MaxSize,
                          KqZipOutStream* OutStream, const char* LibraryPath) {
  Guarded([&] {
    Require(InStream && InStream->ReadAt && OutStream && OutStream->Write && LibraryPath);
    const setupkit::SevenZipLibrary& library = setupkit::LoadedSevenZipLibrary(LibraryPath);
    library.ExtractFirstStreamTo(
        InSize,
        [&](uint64_t offset, std::span<uint8_t> out) { setupkit::ReadAll(InStream, offset, out); },
        MaxSize, [&](std::span<const uint8_t> bytes) { setupkit::WriteAll(OutStream, bytes); });
  });
}

// A missing file fails rather than writing an archive without items.
__declspec(dllexport) void KQZIP_CALL
    MxZipFiletoStream(const char* FileName, KqZipOutStream* OutStream, KqZipProgress Progress,
                      const char* LibraryPath) {
  Guarded([&] {
    Require(FileName && OutStream && OutStream->Write && LibraryPath);
    const setupkit::SevenZipLibrary& library = setupkit::LoadedSevenZipLibrary(LibraryPath);
    uint64_t modificationTime = 0;
    Bytes data = setupkit::ReadFileBytes(FileName, &modificationTime);
    setupkit::Report(Progress, true, data.size());
    CodecBuffer archive = library.Compress(data, modificationTime);
    setupkit::Report(Progress, false, data.size());
    setupkit::WriteAll(OutStream, {archive.data(), archive.size()});
  });
}

__declspec(dllexport) void KQZIP_CALL
    unMaxZipFiletoStream(const char* ArchiveFileName, KqZipOutStream* OutStream,
                         KqZipProgress Progress, const char* LibraryPath) {
  Guarded([&] {
    Require(ArchiveFileName && OutStream && OutStream->Write && LibraryPath);
    const setupkit::SevenZipLibrary& library = setupkit::LoadedSevenZipLibrary(LibraryPath);
    uint64_t modificationTime = 0;
    Bytes archive = setupkit::ReadFileBytes(ArchiveFileName, &modificationTime);
    CodecBuffer data = library.ExtractFirst(archive);
    setupkit::Report(Progress, true, data.size());
    setupkit::Report(Progress, false, data.size());
    setupkit::WriteAll(OutStream, {data.data(), data.size()});
  });
}

__declspec(dllexport) void KQZIP_CALL KqZipReleaseLibraries() {
  setupkit::GuardExport([] { setupkit::ReleaseSevenZipLibraries(); },
                        [](std::exception_ptr) {
                          return setupkit::ExportFailure{E_FAIL, ""};
                        },
                        E_FAIL);
}

__declspec(dllexport) int32_t KQZIP_CALL KqZipLastError(const char** text) {
  const setupkit::ExportOutcome& last = setupkit::LastExportOutcome();
  if (text) *text = last.text;
  return last.result;
}

}  // extern "C"

// The exports match the types callers look them up with.
static_assert(std::is_same_v<decltype(&MxZipBuff), MxZipBuffFn>);
static_assert(std::is_same_v<decltype(&unMxZipBuff), unMxZipBuffFn>);
static_assert(std::is_same_v<decltype(&unMxZipBuffAtMost), unMxZipBuffAtMostFn>);
static_assert(std::is_same_v<decltype(&unMxZipBuffToStream), unMxZipBuffToStreamFn>);
static_assert(std::is_same_v<decltype(&unMxZipStreamToStream), unMxZipStreamToStreamFn>);
static_assert(std::is_same_v<decltype(&MxZipFiletoStream), MxZipFiletoStreamFn>);
static_assert(std::is_same_v<decltype(&unMaxZipFiletoStream), unMaxZipFiletoStreamFn>);
static_assert(std::is_same_v<decltype(&KqZipLastError), KqZipLastErrorFn>);
static_assert(std::is_same_v<decltype(&KqZipReleaseLibraries), KqZipReleaseLibrariesFn>);
