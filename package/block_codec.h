#pragma once
// Coding of payload blocks by method number. Stored and zlib are built in; the 7z method is
// registered by whoever links its codec, and the engine may register a decoder of its own.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "common/bytes.h"

namespace setupkit {

class BlockCodec {
 public:
  virtual ~BlockCodec() = default;
  // Both are called from several threads at once by the writer.
  virtual Bytes Compress(std::span<const uint8_t> chunk) const = 0;
  // A chunk of an x86 program: codecs with a branch filter use it, the others compress as usual.
  virtual Bytes CompressCode(std::span<const uint8_t> chunk) const { return Compress(chunk); }
  // Fills out with the input's bytes from offset, all of them, or throws.
  using Reader = std::function<void(uint64_t offset, std::span<uint8_t> out)>;
  // `size` bytes read while they are compressed (a solid group), as CompressCode when code;
  // codecs with a dictionary keep it at most maxDictionary bytes. This one reads them whole.
  virtual Bytes CompressStream(uint64_t size, const Reader& read, bool code,
                               uint32_t maxDictionary) const;
  // Throws DataError on data it cannot decode.
  virtual Bytes Decompress(std::span<const uint8_t> block) const = 0;
  // The same, and DataError when the block holds more than maxOutput bytes: what its file's
  // record leaves. Codecs that can stop early override it; this one decodes whole, then checks.
  virtual Bytes DecompressAtMost(std::span<const uint8_t> block, uint64_t maxOutput) const;
  // Receives decoded bytes in order; what it throws comes out of DecompressTo.
  using Sink = std::function<void(std::span<const uint8_t> bytes)>;
  // As DecompressAtMost, the bytes passed to sink as they are decoded, so that a codec which
  // streams holds its window and not the whole block. A block found damaged at its end (a
  // checksum) throws after its bytes were given. This one decodes whole, then gives them once.
  virtual void DecompressTo(std::span<const uint8_t> block, uint64_t maxOutput,
                            const Sink& sink) const;
  // The same, the block of blockSize bytes read through `read` while it is decoded, so that a
  // codec which streams holds neither the block nor its output. This one reads it whole.
  virtual void DecompressStreamTo(uint64_t blockSize, const Reader& read, uint64_t maxOutput,
                                  const Sink& sink) const;
};

class BlockCodecs {
 public:
  // Methods 0 (stored) and 1 (zlib).
  BlockCodecs();
  void Register(uint32_t method, std::shared_ptr<const BlockCodec> codec);
  // Null when the method has no codec.
  const BlockCodec* Find(uint32_t method) const;

 private:
  std::map<uint32_t, std::shared_ptr<const BlockCodec>> codecs_;
};

inline constexpr int kZlibBestCompression = 9;

// One zlib stream (header 78 DA at level 9).
Bytes ZlibCompress(std::span<const uint8_t> data, int level = kZlibBestCompression);
// The whole stream inflated; DataError naming what when it is damaged, incomplete or would
// exceed maxOutput bytes.
Bytes ZlibInflate(std::span<const uint8_t> data, const std::string& what,
                  uint64_t maxOutput = UINT64_MAX);

}  // namespace setupkit
