#pragma once
// The layer between kqZip's exports and the 7z library: loading it from a path, its codec
// table, and failures carried as result code plus message.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/errors.h"
#include "platform/win32/dll_module.h"
#include "abi/sevenzip_abi.h"

namespace setupkit {

// KqZipError carrying the system's text for `result`.
[[noreturn]] void ThrowResult(int32_t result);

// A buffer the 7z library handed out, given back to it on destruction.
class CodecBuffer {
 public:
  CodecBuffer(const SevenZipCodec* codec, uint8_t* data, size_t size)
      : codec_(codec), data_(data), size_(size) {}
  ~CodecBuffer() { codec_->FreeBuffer(data_); }
  CodecBuffer(const CodecBuffer&) = delete;
  CodecBuffer& operator=(const CodecBuffer&) = delete;

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const SevenZipCodec* codec_;
  uint8_t* data_;
  size_t size_;
};

// The 7z library loaded from a path (GBK).
class SevenZipLibrary {
 public:
  // Throws KqZipError "Error loading library <path>" or "<path> is not a 7z library".
  explicit SevenZipLibrary(const std::string& path);

  // Results other than success throw KqZipError with the system's text.
  CodecBuffer Compress(std::span<const uint8_t> data, uint64_t fileTime) const;
  // An item of more than maxOutput bytes fails as damaged data, before it is decoded where the
  // library can tell (version 2), else once it is.
  CodecBuffer ExtractFirst(std::span<const uint8_t> archive, uint64_t maxOutput = UINT64_MAX) const;
  // The same, the bytes given to write as they are decoded (version 3), else decoded whole and
  // given in pieces of 1 MiB. What write throws comes out of the call.
  using Writer = std::function<void(std::span<const uint8_t>)>;
  void ExtractFirstTo(std::span<const uint8_t> archive, uint64_t maxOutput,
                      const Writer& write) const;
  // The same, the archive of archiveSize bytes taken from read as it is decoded (version 4),
  // else read whole first: an archiveSize beyond 2 GiB then fails as damaged data, as it comes
  // from a package. What read or write throws comes out of the call.
  using Reader = std::function<void(uint64_t offset, std::span<uint8_t> out)>;
  void ExtractFirstStreamTo(uint64_t archiveSize, const Reader& read, uint64_t maxOutput,
                            const Writer& write) const;

 private:
  DllModule module_;
  const SevenZipCodec* codec_ = nullptr;
};

// The library of `path`, loaded by the first call that names it and kept until
// ReleaseSevenZipLibraries: a setup decodes thousands of blocks, one call each. Safe on several
// threads; a library that fails to load is tried again by the next call.
const SevenZipLibrary& LoadedSevenZipLibrary(const std::string& path);
// Unloads them all; no call may be under way.
void ReleaseSevenZipLibraries();

}  // namespace setupkit
