#include "libs/kqzip/ZipLibs.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <string>

#include "common/bytes.h"
#include "platform/win32/error_text.h"

namespace setupkit {

void ThrowResult(int32_t result) { throw KqZipError(result, SystemErrorText(uint32_t(result))); }

SevenZipLibrary::SevenZipLibrary(const std::string& path) : module_(path) {
  if (!module_.Loaded()) {
    const DWORD error = GetLastError();
    // A result of 0 would read as success to the caller.
    throw KqZipError(error ? HRESULT_FROM_WIN32(error) : E_FAIL, "Error loading library " + path);
  }
  auto create = reinterpret_cast<SevenZipCreateObjectFn>(module_.Export("CreateObject"));
  if (!create) {
    module_.Unload();
    throw KqZipError(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), path + " is not a 7z library");
  }
  void* object = nullptr;
  if (SevenZipResult r = create(&kSevenZipClsidFormat7z, &kSevenZipIidCodec, &object)) {
    ThrowResult(r);
  }
  codec_ = static_cast<const SevenZipCodec*>(object);
  if (!codec_ || codec_->size < offsetof(SevenZipCodec, ExtractFirstAtMost) ||
      codec_->version < 1) {
    ThrowResult(SEVENZIP_E_NOINTERFACE);
  }
}

namespace {

std::mutex loadedMutex;
std::map<std::string, std::unique_ptr<SevenZipLibrary>> loaded;

// Whether the table has the entry at `offset`, added in `version`.
bool Has(const SevenZipCodec* codec, uint32_t version, size_t offset) {
  return codec->version >= version && codec->size >= offset + sizeof(void (*)());
}

// Carries what the writer throws past the 7z library, which no exception may cross.
struct SinkContext {
  const SevenZipLibrary::Writer* write;
  std::exception_ptr failure;
};

int32_t SEVENZIP_CALL ToWriter(void* context, const uint8_t* data, size_t size) noexcept {
  auto* self = static_cast<SinkContext*>(context);
  try {
    (*self->write)({data, size});
  } catch (...) {
    self->failure = std::current_exception();
    return 1;
  }
  return 0;
}

// The same for the reader.
struct ReadContext {
  const SevenZipLibrary::Reader* read;
  std::exception_ptr failure;
};

int32_t SEVENZIP_CALL FromReader(void* context, uint64_t offset, uint8_t* data,
                                 size_t size) noexcept {
  auto* self = static_cast<ReadContext*>(context);
  try {
    (*self->read)(offset, {data, size});
  } catch (...) {
    self->failure = std::current_exception();
    return 1;
  }
  return 0;
}

}  // namespace

const SevenZipLibrary& LoadedSevenZipLibrary(const std::string& path) {
  std::lock_guard lock(loadedMutex);
  std::unique_ptr<SevenZipLibrary>& library = loaded[path];
  if (!library) library = std::make_unique<SevenZipLibrary>(path);
  return *library;
}

void ReleaseSevenZipLibraries() {
  std::lock_guard lock(loadedMutex);
  loaded.clear();
}

CodecBuffer SevenZipLibrary::Compress(std::span<const uint8_t> data, uint64_t fileTime) const {
  uint8_t* out = nullptr;
  size_t outSize = 0;
  if (SevenZipResult r = codec_->Compress(data.data(), data.size(), fileTime, &out, &outSize)) {
    ThrowResult(r);
  }
  return CodecBuffer(codec_, out, outSize);
}

CodecBuffer SevenZipLibrary::ExtractFirst(std::span<const uint8_t> archive,
                                          uint64_t maxOutput) const {
  uint8_t* out = nullptr;
  size_t outSize = 0;
  const bool atMost = Has(codec_, 2, offsetof(SevenZipCodec, ExtractFirstAtMost));
  if (SevenZipResult r =
          atMost ? codec_->ExtractFirstAtMost(archive.data(), archive.size(), maxOutput, &out,
                                              &outSize)
                 : codec_->ExtractFirst(archive.data(), archive.size(), &out, &outSize)) {
    ThrowResult(r);
  }
  // A library of version 1 decoded it whole.
  if (outSize > maxOutput) {
    codec_->FreeBuffer(out);
    ThrowResult(SEVENZIP_E_DATA);
  }
  return CodecBuffer(codec_, out, outSize);
}

void SevenZipLibrary::ExtractFirstTo(std::span<const uint8_t> archive, uint64_t maxOutput,
                                     const Writer& write) const {
  if (!Has(codec_, 3, offsetof(SevenZipCodec, ExtractFirstTo))) {
    const CodecBuffer data = ExtractFirst(archive, maxOutput);
    constexpr size_t kPiece = size_t(1) << 20;
    for (size_t at = 0; at < data.size(); at += kPiece)
      write({data.data() + at, std::min(kPiece, data.size() - at)});
    return;
  }
  SinkContext context{&write, nullptr};
  const SevenZipResult r =
      codec_->ExtractFirstTo(archive.data(), archive.size(), maxOutput, &ToWriter, &context);
  if (context.failure) std::rethrow_exception(context.failure);
  if (r) ThrowResult(r);
}

void SevenZipLibrary::ExtractFirstStreamTo(uint64_t archiveSize, const Reader& read,
                                           uint64_t maxOutput, const Writer& write) const {
  if (!Has(codec_, 4, offsetof(SevenZipCodec, ExtractFirstStreamTo))) {
    // Checked before it is allocated: the size is the package's word.
    if (archiveSize > uint64_t(INT32_MAX)) {
      throw KqZipError(SEVENZIP_E_DATA, "archive of " + std::to_string(archiveSize) +
                                            " bytes is too large to read whole");
    }
    Bytes archive(static_cast<size_t>(archiveSize));
    read(0, archive);
    ExtractFirstTo(archive, maxOutput, write);
    return;
  }
  ReadContext reader{&read, nullptr};
  SinkContext sink{&write, nullptr};
  const SevenZipResult r =
      codec_->ExtractFirstStreamTo(archiveSize, &FromReader, &reader, maxOutput, &ToWriter, &sink);
  if (reader.failure) std::rethrow_exception(reader.failure);
  if (sink.failure) std::rethrow_exception(sink.failure);
  if (r) ThrowResult(r);
}

}  // namespace setupkit
