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
  Bytes Decompress(std::span<const uint8_t> block) const override {
    return SevenZipExtractFirst(block);
  }
  Bytes DecompressAtMost(std::span<const uint8_t> block, uint64_t maxOutput) const override {
    return SevenZipExtractFirst(block, maxOutput);
  }
};

}  // namespace

void RegisterSevenZipCodec(BlockCodecs& codecs) {
  codecs.Register(2, std::make_shared<SevenZipBlockCodec>());
}

}  // namespace setupkit
