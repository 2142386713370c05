#include "tools/sevenzip_codec.h"

#ifdef SETUPKIT_HAVE_SEVENZIP
#include "libs/sevenzip/sevenzip.h"
#endif

namespace setupkit {

#ifdef SETUPKIT_HAVE_SEVENZIP
namespace {

class SevenZipBlockCodec : public BlockCodec {
 public:
  // A fixed item time keeps builds of the same input byte-identical.
  Bytes Compress(std::span<const uint8_t> chunk) const override {
    return SevenZipCompress(chunk, 0);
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
#else
void RegisterSevenZipCodec(BlockCodecs&) {}
#endif

}  // namespace setupkit
