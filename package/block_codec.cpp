#include "package/block_codec.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>

namespace setupkit {
namespace {

[[noreturn]] void TooLarge(const std::string& what, uint64_t maxOutput) {
  throw DamagedPackage(what + " holds more than " + std::to_string(maxOutput) + " bytes");
}

class StoredCodec : public BlockCodec {
 public:
  Bytes Compress(std::span<const uint8_t> chunk) const override {
    return Bytes(chunk.begin(), chunk.end());
  }
  Bytes Decompress(std::span<const uint8_t> block) const override {
    return Bytes(block.begin(), block.end());
  }
  Bytes DecompressAtMost(std::span<const uint8_t> block, uint64_t maxOutput) const override {
    if (block.size() > maxOutput) TooLarge("stored payload block", maxOutput);
    return Decompress(block);
  }
};

class ZlibCodec : public BlockCodec {
 public:
  Bytes Compress(std::span<const uint8_t> chunk) const override { return ZlibCompress(chunk); }
  Bytes Decompress(std::span<const uint8_t> block) const override {
    return ZlibInflate(block, "zlib payload block");
  }
  Bytes DecompressAtMost(std::span<const uint8_t> block, uint64_t maxOutput) const override {
    return ZlibInflate(block, "zlib payload block", maxOutput);
  }
};

}  // namespace

Bytes BlockCodec::DecompressAtMost(std::span<const uint8_t> block, uint64_t maxOutput) const {
  Bytes out = Decompress(block);
  if (out.size() > maxOutput) TooLarge("a payload block", maxOutput);
  return out;
}

void BlockCodec::DecompressTo(std::span<const uint8_t> block, uint64_t maxOutput,
                              const Sink& sink) const {
  const Bytes out = DecompressAtMost(block, maxOutput);
  if (!out.empty()) sink(out);
}

void BlockCodec::DecompressStreamTo(uint64_t blockSize, const Reader& read, uint64_t maxOutput,
                                    const Sink& sink) const {
  Bytes block(static_cast<size_t>(blockSize));
  read(0, block);
  DecompressTo(block, maxOutput, sink);
}

Bytes BlockCodec::CompressStream(uint64_t size, const Reader& read, bool code,
                                 uint32_t /*maxDictionary*/) const {
  Bytes data(static_cast<size_t>(size));
  read(0, data);
  return code ? CompressCode(data) : Compress(data);
}

BlockCodecs::BlockCodecs() {
  Register(0, std::make_shared<StoredCodec>());
  Register(1, std::make_shared<ZlibCodec>());
}

void BlockCodecs::Register(uint32_t method, std::shared_ptr<const BlockCodec> codec) {
  codecs_[method] = std::move(codec);
}

const BlockCodec* BlockCodecs::Find(uint32_t method) const {
  auto it = codecs_.find(method);
  return it == codecs_.end() ? nullptr : it->second.get();
}

Bytes ZlibCompress(std::span<const uint8_t> data, int level) {
  if (data.size() > UINT_MAX / 2) throw std::length_error("zlib input too large");
  uLongf bound = compressBound(uLong(data.size()));
  Bytes out(bound);
  if (compress2(out.data(), &bound, data.data(), uLong(data.size()), level) != Z_OK)
    throw std::runtime_error("zlib compression failed");
  out.resize(bound);
  return out;
}

Bytes ZlibInflate(std::span<const uint8_t> data, const std::string& what, uint64_t maxOutput) {
  if (data.size() > UINT_MAX) throw DamagedPackage(what + " is too large");
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw std::runtime_error("zlib initialisation failed");
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = uInt(data.size());
  // The output grows with what the stream really produces, never from a stored length. One byte
  // of room past the limit tells a stream that ends there from one that goes on.
  maxOutput = std::min<uint64_t>(maxOutput, SIZE_MAX - 1);
  const uint64_t room = maxOutput + 1;
  Bytes out(size_t(std::min<uint64_t>(std::max<uint64_t>(uint64_t(data.size()) * 4, 4096), room)));
  size_t produced = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (produced > maxOutput) {
      inflateEnd(&zs);
      TooLarge(what, maxOutput);
    }
    if (produced == out.size())
      out.resize(size_t(std::min<uint64_t>(uint64_t(out.size()) * 2, room)));
    size_t free = std::min<size_t>(out.size() - produced, UINT_MAX);
    zs.next_out = out.data() + produced;
    zs.avail_out = uInt(free);
    rc = inflate(&zs, Z_NO_FLUSH);
    produced += free - zs.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) {
      inflateEnd(&zs);
      if (rc == Z_BUF_ERROR) throw DamagedPackage(what + " ends inside its zlib stream");
      throw DamagedPackage(what + " is not a valid zlib stream");
    }
  }
  inflateEnd(&zs);
  if (produced > maxOutput) TooLarge(what, maxOutput);
  out.resize(produced);
  return out;
}

}  // namespace setupkit
