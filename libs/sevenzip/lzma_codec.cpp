#include "libs/sevenzip/lzma_codec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <string>

#include "LzmaDec.h"
#include "LzmaEnc.h"

// Defined by LzmaDec.c without a declaration in its header; LZMA2 chunk resets need it.
extern "C" void LzmaDec_InitDicAndState(CLzmaDec* p, Bool initDic, Bool initState);

namespace setupkit::sevenzip {
namespace {

void* SdkAlloc(void*, size_t size) { return size ? std::malloc(size) : nullptr; }
void SdkFree(void*, void* address) { std::free(address); }

struct SdkAllocator : ISzAlloc {
  SdkAllocator() {
    Alloc = SdkAlloc;
    Free = SdkFree;
  }
};

[[noreturn]] void Damaged(const std::string& what) { throw DamagedArchive(what); }

void CheckSdkResult(SRes res, const char* coder) {
  if (res == SZ_OK) return;
  // The output stream fails only when it cannot grow.
  if (res == SZ_ERROR_MEM || res == SZ_ERROR_WRITE) throw std::bad_alloc();
  Damaged(std::string(coder) + " data error");
}

// The caller's reader behind the encoder's C code, which no exception may cross: a failure is
// kept and handed back as a read error, then thrown again once the encoder has returned.
struct CallbackInStream : ISeqInStream {
  const LzmaInput* read;
  std::exception_ptr failure;
  explicit CallbackInStream(const LzmaInput* r) : read(r) { Read = ReadFn; }
  static SRes ReadFn(void* p, void* buf, size_t* size) noexcept {
    auto* self = static_cast<CallbackInStream*>(p);
    try {
      *size = (*self->read)({static_cast<uint8_t*>(buf), *size});
    } catch (...) {
      self->failure = std::current_exception();
      *size = 0;
      return SZ_ERROR_READ;
    }
    return SZ_OK;
  }
};

struct VectorOutStream : ISeqOutStream {
  Bytes* out;
  explicit VectorOutStream(Bytes* o) : out(o) { Write = WriteFn; }
  // Called from the encoder's C code, which no exception may cross: a short count is how the
  // encoder learns of a failure (it returns SZ_ERROR_WRITE).
  static size_t WriteFn(void* p, const void* buf, size_t size) noexcept {
    auto* self = static_cast<VectorOutStream*>(p);
    const auto* b = static_cast<const uint8_t*>(buf);
    try {
      self->out->insert(self->out->end(), b, b + size);
    } catch (...) {
      return 0;
    }
    return size;
  }
};

// Decoded output that the LZMA decoder writes into directly (it is the decoder's dictionary),
// enlarged step by step up to the announced size.
class GrowingOutput {
 public:
  GrowingOutput(uint64_t target, size_t packedSize) {
    if (target > std::numeric_limits<size_t>::max() / 2)
      Damaged("unpacked size " + std::to_string(target) + " too large");
    target_ = size_t(target);
    size_t first =
        packedSize > (kFirstMax - kFirstMin) / 64 ? kFirstMax : packedSize * 64 + kFirstMin;
    buf_.resize(std::min(target_, first));
  }
  size_t target() const { return target_; }
  size_t capacity() const { return buf_.size(); }
  // Called when the decoder has filled the buffer; returns the new base address.
  uint8_t* grow() {
    size_t next = buf_.size() > target_ / 2 ? target_ : buf_.size() * 2;
    buf_.resize(next);
    return buf_.data();
  }
  uint8_t* data() { return buf_.data(); }
  Bytes take() { return std::move(buf_); }

 private:
  static constexpr size_t kFirstMin = size_t(1) << 20;
  static constexpr size_t kFirstMax = size_t(256) << 20;
  size_t target_;
  Bytes buf_;
};

class LzmaDecoder {
 public:
  LzmaDecoder() { LzmaDec_Construct(&dec_); }
  ~LzmaDecoder() { LzmaDec_FreeProbs(&dec_, &alloc_); }
  LzmaDecoder(const LzmaDecoder&) = delete;
  LzmaDecoder& operator=(const LzmaDecoder&) = delete;

  void allocate(const uint8_t* props, const char* coder) {
    SRes res = LzmaDec_AllocateProbs(&dec_, props, kLzmaPropsSize, &alloc_);
    if (res == SZ_ERROR_UNSUPPORTED) Damaged(std::string(coder) + " properties");
    CheckSdkResult(res, coder);
  }
  void attach(GrowingOutput& out) {
    dec_.dic = out.data();
    dec_.dicBufSize = out.capacity();
  }
  CLzmaDec* get() { return &dec_; }

 private:
  SdkAllocator alloc_;
  CLzmaDec dec_;
};

// One call of the decoder on the input not yet taken, filling its window up to limit; the end
// of the stream is expected when `last`.
ELzmaStatus DecodeStep(CLzmaDec* dec, size_t limit, std::span<const uint8_t> packed, size_t& inPos,
                       bool last) {
  SizeT inLen = packed.size() - inPos;
  // The decoder moves its input pointer even over no bytes, which a null pointer may not take.
  static const uint8_t kNoInput = 0;
  const uint8_t* in = packed.empty() ? &kNoInput : packed.data() + inPos;
  ELzmaStatus status;
  SRes res = LzmaDec_DecodeToDic(dec, limit, in, &inLen, last ? LZMA_FINISH_END : LZMA_FINISH_ANY,
                                 &status);
  inPos += inLen;
  CheckSdkResult(res, "LZMA");
  return status;
}

}  // namespace

LzmaStream LzmaEncodeLevel5(std::span<const uint8_t> data, uint32_t dictionarySize) {
  size_t pos = 0;
  const LzmaInput read = [&](std::span<uint8_t> out) {
    const size_t n = std::min(out.size(), data.size() - pos);
    if (n) std::memcpy(out.data(), data.data() + pos, n);
    pos += n;
    return n;
  };
  return LzmaEncodeLevel5(read, data.size(), dictionarySize);
}

LzmaStream LzmaEncodeLevel5(const LzmaInput& read, uint64_t sizeHint, uint32_t dictionarySize) {
  SdkAllocator alloc;
  CLzmaEncHandle enc = LzmaEnc_Create(&alloc);
  if (!enc) throw std::bad_alloc();
  struct Destroy {
    CLzmaEncHandle enc;
    SdkAllocator* alloc;
    ~Destroy() { LzmaEnc_Destroy(enc, alloc, alloc); }
  } destroy{enc, &alloc};

  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 5;
  props.dictSize = dictionarySize;
  props.lc = 3;
  props.lp = 0;
  props.pb = 2;
  props.algo = 1;
  props.fb = 32;
  props.btMode = 1;
  props.numHashBytes = 4;
  props.mc = 32;
  props.writeEndMark = 0;
  props.numThreads = 1;
  if (LzmaEnc_SetProps(enc, &props) != SZ_OK) throw std::invalid_argument("LZMA parameters");

  LzmaStream result;
  SizeT propsSize = kLzmaPropsSize;
  if (LzmaEnc_WriteProperties(enc, result.props, &propsSize) != SZ_OK)
    throw std::invalid_argument("LZMA parameters");

  result.data.reserve(size_t(std::min<uint64_t>(sizeHint / 2, 64u << 20)) + 64);
  CallbackInStream in(&read);
  VectorOutStream out(&result.data);
  SRes res = LzmaEnc_Encode(enc, &out, &in, nullptr, &alloc, &alloc);
  if (in.failure) std::rethrow_exception(in.failure);
  // The output stream fails only when it cannot grow.
  if (res == SZ_ERROR_MEM || res == SZ_ERROR_WRITE) throw std::bad_alloc();
  if (res != SZ_OK) throw std::runtime_error("LZMA encoder failed (" + std::to_string(res) + ")");
  return result;
}

Bytes LzmaDecode(std::span<const uint8_t> props, std::span<const uint8_t> packed,
                 uint64_t unpackSize) {
  if (props.size() != kLzmaPropsSize)
    Damaged("LZMA properties of " + std::to_string(props.size()) + " bytes");
  LzmaDecoder decoder;
  decoder.allocate(props.data(), "LZMA");
  GrowingOutput out(unpackSize, packed.size());
  CLzmaDec* dec = decoder.get();
  decoder.attach(out);
  LzmaDec_Init(dec);

  size_t inPos = 0;
  for (;;) {
    size_t limit = out.capacity();
    bool last = limit == out.target();
    const ELzmaStatus status = DecodeStep(dec, limit, packed, inPos, last);
    if (dec->dicPos == out.target() && (status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK ||
                                        status == LZMA_STATUS_FINISHED_WITH_MARK))
      break;
    if (status == LZMA_STATUS_NEEDS_MORE_INPUT || status == LZMA_STATUS_FINISHED_WITH_MARK)
      Damaged("LZMA data ends after " + std::to_string(dec->dicPos) + " of " +
              std::to_string(out.target()) + " bytes");
    if (dec->dicPos == limit && !last) {
      out.grow();
      decoder.attach(out);
      continue;
    }
    Damaged("LZMA data error");
  }
  return out.take();
}

void LzmaDecodeTo(std::span<const uint8_t> props, std::span<const uint8_t> packed,
                  uint64_t unpackSize, size_t maxPiece, const LzmaOutput& out) {
  bool given = false;
  const LzmaPackedInput input = [&] {
    if (given) return std::span<const uint8_t>();
    given = true;
    return packed;
  };
  LzmaDecodeTo(props, input, packed.size(), unpackSize, maxPiece, out);
}

void LzmaDecodeTo(std::span<const uint8_t> props, const LzmaPackedInput& input, uint64_t packedSize,
                  uint64_t unpackSize, size_t maxPiece, const LzmaOutput& out) {
  if (props.size() != kLzmaPropsSize)
    Damaged("LZMA properties of " + std::to_string(props.size()) + " bytes");
  LzmaDecoder decoder;
  decoder.allocate(props.data(), "LZMA");
  CLzmaDec* dec = decoder.get();
  // Distances never reach past the dictionary (the decoder's, at least its minimum), so older
  // bytes may be overwritten. The window grows as data comes, as the whole output does.
  const uint64_t window =
      std::max<uint64_t>(std::min<uint64_t>(dec->prop.dicSize, unpackSize), uint64_t(1) << 12);
  GrowingOutput buffer(window, size_t(std::min<uint64_t>(packedSize, SIZE_MAX)));
  decoder.attach(buffer);
  LzmaDec_Init(dec);

  uint64_t done = 0;
  std::span<const uint8_t> packed;
  size_t inPos = 0;
  bool inputEnded = false;
  while (done < unpackSize) {
    if (dec->dicPos == buffer.capacity()) {
      // Grown only before the first wrap, so the bytes keep their places.
      if (buffer.capacity() < buffer.target()) {
        buffer.grow();
        decoder.attach(buffer);
      } else {
        dec->dicPos = 0;
      }
    }
    if (inPos == packed.size() && !inputEnded) {
      packed = input();
      inPos = 0;
      inputEnded = packed.empty();
    }
    const size_t start = dec->dicPos;
    const size_t limit =
        start +
        size_t(std::min<uint64_t>({buffer.capacity() - start, maxPiece, unpackSize - done}));
    const bool last = done + (limit - start) == unpackSize;
    const ELzmaStatus status = DecodeStep(dec, limit, packed, inPos, last);
    const size_t got = dec->dicPos - start;
    done += got;
    if (got) out({dec->dic + start, got});
    if (done == unpackSize) {
      if (status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK ||
          status == LZMA_STATUS_FINISHED_WITH_MARK)
        break;
      Damaged("LZMA data error");
    }
    // The decoder takes all the input it is given before it asks for more.
    if (status == LZMA_STATUS_NEEDS_MORE_INPUT && !inputEnded && inPos == packed.size()) continue;
    if (status == LZMA_STATUS_NEEDS_MORE_INPUT || status == LZMA_STATUS_FINISHED_WITH_MARK)
      Damaged("LZMA data ends after " + std::to_string(done) + " of " + std::to_string(unpackSize) +
              " bytes");
    if (dec->dicPos != limit) Damaged("LZMA data error");
  }
}

Bytes Lzma2Decode(std::span<const uint8_t> props, std::span<const uint8_t> packed,
                  uint64_t unpackSize) {
  if (props.size() != 1 || props[0] > 40) Damaged("LZMA2 properties");
  uint32_t dictSize = props[0] == 40 ? 0xFFFFFFFFu : (2u | (props[0] & 1u)) << (props[0] / 2 + 11);
  // Probabilities sized for the largest lc + lp that LZMA2 allows (4).
  const uint8_t maxProps[kLzmaPropsSize] = {4, uint8_t(dictSize), uint8_t(dictSize >> 8),
                                            uint8_t(dictSize >> 16), uint8_t(dictSize >> 24)};
  LzmaDecoder decoder;
  decoder.allocate(maxProps, "LZMA2");
  CLzmaDec* dec = decoder.get();
  GrowingOutput out(unpackSize, packed.size());
  decoder.attach(out);
  LzmaDec_Init(dec);

  ByteReader in(packed, "damaged archive: LZMA2 data");
  bool needDicReset = true, needStateReset = true, needProps = true;
  for (;;) {
    // Chunk control byte: 0 end, 1/2 stored chunk, 0x80.. LZMA chunk with its reset level.
    uint8_t control = in.u8();
    if (control == 0) break;
    size_t chunkUnpacked, chunkPacked = 0;
    if (control == 1 || control == 2) {
      chunkUnpacked = size_t(in.u8()) << 8;
      chunkUnpacked = (chunkUnpacked | in.u8()) + 1;
    } else if (control >= 0x80) {
      chunkUnpacked = size_t(control & 0x1F) << 16;
      chunkUnpacked |= size_t(in.u8()) << 8;
      chunkUnpacked = (chunkUnpacked | in.u8()) + 1;
      chunkPacked = size_t(in.u8()) << 8;
      chunkPacked = (chunkPacked | in.u8()) + 1;
    } else {
      in.fail("bad chunk control byte " + std::to_string(control));
    }

    size_t pos = dec->dicPos;
    if (chunkUnpacked > out.target() - pos) in.fail("chunk runs past the unpacked size");
    while (out.capacity() - pos < chunkUnpacked) {
      out.grow();
      decoder.attach(out);
    }

    if (control <= 2) {
      bool dicReset = control == 1;
      if (dicReset) {
        needProps = needStateReset = true;
      } else if (needDicReset) {
        in.fail("stored chunk without dictionary reset");
      }
      needDicReset = false;
      LzmaDec_InitDicAndState(dec, dicReset, False);
      auto bytes = in.bytes(chunkUnpacked);
      std::memcpy(dec->dic + pos, bytes.data(), chunkUnpacked);
      dec->dicPos += chunkUnpacked;
      if (dec->checkDicSize == 0 && dec->prop.dicSize - dec->processedPos <= chunkUnpacked)
        dec->checkDicSize = dec->prop.dicSize;
      dec->processedPos += uint32_t(chunkUnpacked);
      continue;
    }

    unsigned mode = (control >> 5) & 3;
    bool dicReset = mode == 3, stateReset = mode > 0;
    if ((!dicReset && needDicReset) || (!stateReset && needStateReset))
      in.fail("LZMA chunk without the reset it needs");
    if (mode >= 2) {
      unsigned b = in.u8();
      unsigned lc = b % 9;
      b /= 9;
      unsigned lp = b % 5, pb = b / 5;
      if (lc + lp > 4 || pb > 4) in.fail("bad LZMA2 chunk properties");
      dec->prop.lc = lc;
      dec->prop.lp = lp;
      dec->prop.pb = pb;
      needProps = false;
    } else if (needProps) {
      in.fail("LZMA chunk without properties");
    }
    LzmaDec_InitDicAndState(dec, dicReset, stateReset);
    needDicReset = needStateReset = false;

    auto chunk = in.bytes(chunkPacked);
    SizeT inLen = chunk.size();
    ELzmaStatus status;
    SRes res = LzmaDec_DecodeToDic(dec, pos + chunkUnpacked, chunk.data(), &inLen, LZMA_FINISH_END,
                                   &status);
    CheckSdkResult(res, "LZMA2");
    if (dec->dicPos != pos + chunkUnpacked || inLen != chunk.size() ||
        status != LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK)
      Damaged("LZMA2 chunk does not decode to its size");
  }
  if (dec->dicPos != out.target())
    Damaged("LZMA2 data ends after " + std::to_string(dec->dicPos) + " of " +
            std::to_string(out.target()) + " bytes");
  Bytes result = out.take();
  result.resize(dec->dicPos);
  return result;
}

}  // namespace setupkit::sevenzip
