#include "package/sevenzip_block_codec.h"

#include "libs/sevenzip/sevenzip.h"

namespace setupkit {
namespace {

class SevenZipBlockCodec : public BlockCodec {
 public:
  // A fixed item time keeps builds of the same input byte-identical.
  Bytes Compress(std::span<const uint8_t> chunk) const override {
    return SevenZipCompress(chunk, 0);
  }
  Bytes CompressCode(std::span<const uint8_t> chunk) const override {
    return SevenZipCompress(chunk, 0, {.BranchFilter = true});
  }
  Bytes CompressStream(uint64_t size, const Reader& read, bool code,
                       uint32_t maxDictionary) const override {
    return SevenZipCompress(size, read, 0, {.BranchFilter = code, .MaxDictionary = maxDictionary});
  }
  Bytes Decompress(std::span<const uint8_t> block) const override {
    return SevenZipExtractFirst(block);
  }
  Bytes DecompressAtMost(std::span<const uint8_t> block, uint64_t maxOutput) const override {
    return SevenZipExtractFirst(block, maxOutput);
  }
  void DecompressTo(std::span<const uint8_t> block, uint64_t maxOutput,
                    const Sink& sink) const override {
    SevenZipExtractFirstTo(block, maxOutput, sink);
  }
  void DecompressStreamTo(uint64_t blockSize, const Reader& read, uint64_t maxOutput,
                          const Sink& sink) const override {
    SevenZipExtractFirstTo(blockSize, read, maxOutput, sink);
  }
};

}  // namespace

void RegisterSevenZipCodec(BlockCodecs& codecs) {
  codecs.Register(2, std::make_shared<SevenZipBlockCodec>());
}

}  // namespace setupkit
