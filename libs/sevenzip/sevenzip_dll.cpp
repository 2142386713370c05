// 7z.dll: the codec behind the C table of sevenzip_abi.h. Every entry catches everything; a
// failure becomes an HRESULT and a per-thread text.
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/export_guard.h"
#include "libs/sevenzip/sevenzip.h"
#include "abi/sevenzip_abi.h"

namespace {

using setupkit::Bytes;

using setupkit::ExportFailure;

// Thrown through the decoder when the caller's sink or reader asks to stop.
struct CallerStopped {};

SevenZipResult Guarded(const auto& body) {
  return setupkit::GuardExport(
      body,
      [](std::exception_ptr error) -> ExportFailure {
        try {
          std::rethrow_exception(error);
        } catch (const CallerStopped&) {
          return {SEVENZIP_E_ABORT, "stopped by the caller"};
        } catch (const setupkit::UnsupportedMethodError& e) {
          return {SEVENZIP_E_UNSUPPORTED, e.what()};
        } catch (const setupkit::DataError& e) {
          return {SEVENZIP_E_DATA, e.what()};
        } catch (const std::bad_alloc&) {
          return {SEVENZIP_E_OUTOFMEMORY, "out of memory"};
        } catch (const std::exception& e) {
          return {SEVENZIP_E_DATA, e.what()};
        } catch (...) {
          return {SEVENZIP_E_DATA, "unknown failure"};
        }
      },
      SEVENZIP_E_DATA);
}

SevenZipResult InvalidArgument() {
  setupkit::LastExportOutcome().Set(SEVENZIP_E_INVALIDARG, "invalid argument");
  return SEVENZIP_E_INVALIDARG;
}

// Into a malloc block of our own, so FreeBuffer releases what this module allocated.
void GiveOut(const Bytes& b, uint8_t** out, size_t* outSize) {
  auto* p = static_cast<uint8_t*>(std::malloc(b.empty() ? 1 : b.size()));
  if (!p) throw std::bad_alloc();
  if (!b.empty()) std::memcpy(p, b.data(), b.size());
  *out = p;
  *outSize = b.size();
}

SevenZipResult SEVENZIP_CALL Compress(const uint8_t* data, size_t size, uint64_t fileTime,
                                      uint8_t** archive, size_t* archiveSize) {
  if ((!data && size) || !archive || !archiveSize) return InvalidArgument();
  return Guarded([&] {
    GiveOut(setupkit::SevenZipCompress({data, size}, fileTime), archive, archiveSize);
  });
}

SevenZipResult SEVENZIP_CALL ExtractFirst(const uint8_t* archive, size_t archiveSize,
                                          uint8_t** data, size_t* dataSize) {
  if ((!archive && archiveSize) || !data || !dataSize) return InvalidArgument();
  return Guarded([&] {
    GiveOut(setupkit::SevenZipExtractFirst({archive, archiveSize}), data, dataSize);
  });
}

SevenZipResult SEVENZIP_CALL ExtractFirstAtMost(const uint8_t* archive, size_t archiveSize,
                                                uint64_t maxOutput, uint8_t** data,
                                                size_t* dataSize) {
  if ((!archive && archiveSize) || !data || !dataSize) return InvalidArgument();
  return Guarded([&] {
    GiveOut(setupkit::SevenZipExtractFirst({archive, archiveSize}, maxOutput), data, dataSize);
  });
}

SevenZipResult SEVENZIP_CALL ExtractFirstTo(const uint8_t* archive, size_t archiveSize,
                                            uint64_t maxOutput, SevenZipSinkFn sink,
                                            void* context) {
  if ((!archive && archiveSize) || !sink) return InvalidArgument();
  return Guarded([&] {
    setupkit::SevenZipExtractFirstTo({archive, archiveSize}, maxOutput,
                                     [&](std::span<const uint8_t> bytes) {
                                       if (sink(context, bytes.data(), bytes.size()) != 0)
                                         throw CallerStopped{};
                                     });
  });
}

SevenZipResult SEVENZIP_CALL ExtractFirstStreamTo(uint64_t archiveSize, SevenZipReadFn read,
                                                  void* readContext, uint64_t maxOutput,
                                                  SevenZipSinkFn sink, void* sinkContext) {
  if (!read || !sink) return InvalidArgument();
  return Guarded([&] {
    setupkit::SevenZipExtractFirstTo(
        archiveSize,
        [&](uint64_t offset, std::span<uint8_t> out) {
          if (read(readContext, offset, out.data(), out.size()) != 0) throw CallerStopped{};
        },
        maxOutput,
        [&](std::span<const uint8_t> bytes) {
          if (sink(sinkContext, bytes.data(), bytes.size()) != 0) throw CallerStopped{};
        });
  });
}

const char* SEVENZIP_CALL LastErrorText() { return setupkit::LastExportOutcome().text; }

void SEVENZIP_CALL FreeBuffer(uint8_t* buffer) { std::free(buffer); }

const SevenZipCodec codecTable = {
    sizeof(SevenZipCodec), 4,          Compress,           ExtractFirst,
    LastErrorText,         FreeBuffer, ExtractFirstAtMost, ExtractFirstTo,
    ExtractFirstStreamTo};

bool SameGuid(const SevenZipGuid* a, const SevenZipGuid& b) {
  return a && std::memcmp(a, &b, sizeof b) == 0;
}

}  // namespace

extern "C" __declspec(dllexport) SevenZipResult SEVENZIP_CALL
    CreateObject(const SevenZipGuid* clsid, const SevenZipGuid* iid, void** object) {
  if (!object) return InvalidArgument();
  *object = nullptr;
  if (!SameGuid(clsid, kSevenZipClsidFormat7z)) return SEVENZIP_E_CLASSNOTAVAILABLE;
  if (!SameGuid(iid, kSevenZipIidCodec)) return SEVENZIP_E_NOINTERFACE;
  *object = const_cast<SevenZipCodec*>(&codecTable);
  return SEVENZIP_OK;
}
