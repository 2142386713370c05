// 7z.dll: the codec behind the C table of sevenzip_abi.h. Every entry catches everything; a
// failure becomes an HRESULT and a per-thread text.
#include <cstdlib>
#include <cstring>
#include <new>

#include "libs/sevenzip/sevenzip.h"
#include "libs/sevenzip/sevenzip_abi.h"

namespace {

using setupkit::Bytes;

thread_local char lastError[512];

void SetLastErrorText(const char* text) {
  std::strncpy(lastError, text, sizeof lastError - 1);
  lastError[sizeof lastError - 1] = 0;
}

template <class Body>
SevenZipResult Guarded(Body body) {
  try {
    body();
    lastError[0] = 0;
    return SEVENZIP_OK;
  } catch (const setupkit::UnsupportedMethodError& e) {
    SetLastErrorText(e.what());
    return SEVENZIP_E_UNSUPPORTED;
  } catch (const setupkit::DataError& e) {
    SetLastErrorText(e.what());
    return SEVENZIP_E_DATA;
  } catch (const std::bad_alloc&) {
    SetLastErrorText("out of memory");
    return SEVENZIP_E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    SetLastErrorText(e.what());
    return SEVENZIP_E_DATA;
  } catch (...) {
    SetLastErrorText("unknown failure");
    return SEVENZIP_E_DATA;
  }
}

SevenZipResult InvalidArgument() {
  SetLastErrorText("invalid argument");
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

const char* SEVENZIP_CALL LastErrorText() { return lastError; }

void SEVENZIP_CALL FreeBuffer(uint8_t* buffer) { std::free(buffer); }

const SevenZipCodec codecTable = {sizeof(SevenZipCodec), 1,         Compress, ExtractFirst,
                                  LastErrorText,         FreeBuffer};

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
