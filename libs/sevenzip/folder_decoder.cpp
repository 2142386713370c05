// Decoding a folder: its coders run from the packed stream to the folder's result, following
// the bind pairs. Every coder we support has one input and one output.
#include <algorithm>
#include <cstdio>

#include "common/errors.h"
#include "libs/sevenzip/archive_format.h"
#include "libs/sevenzip/bcj_x86.h"
#include "libs/sevenzip/lzma_codec.h"
#include "libs/sevenzip/sevenzip.h"

namespace setupkit::sevenzip {
namespace {

[[noreturn]] void Damaged(const std::string& what) { throw DamagedArchive(what); }

std::string MethodName(uint64_t id) {
  switch (id) {
    case kMethodCopy:
      return "Copy";
    case kMethodLzma:
      return "LZMA";
    case kMethodLzma2:
      return "LZMA2";
    case kMethodBcjX86:
      return "BCJ";
    case kMethodBcj2:
      return "BCJ2";
    case 0x030401:
      return "PPMD";
    case 0x040108:
      return "Deflate";
    case 0x040109:
      return "Deflate64";
    case 0x040202:
      return "BZip2";
    case 0x03:
      return "Delta";
    case 0x03030501:
      return "ARM";
    case 0x03030701:
      return "ARMT";
    default: {
      char hex[20];
      std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(id));
      return std::string("id ") + hex;
    }
  }
}

void CheckSupported(const Folder& f) {
  for (const auto& c : f.coders) {
    if (c.methodId == kMethodAes) throw UnsupportedMethodError("encrypted archive: not supported");
    bool known = c.methodId == kMethodCopy || c.methodId == kMethodLzma ||
                 c.methodId == kMethodLzma2 || c.methodId == kMethodBcjX86;
    if (!known) throw UnsupportedMethodError("unsupported method " + MethodName(c.methodId));
    if (c.numInStreams != 1 || c.numOutStreams != 1)
      throw UnsupportedMethodError("unsupported coder layout for " + MethodName(c.methodId));
  }
}

class FolderDecoder {
 public:
  FolderDecoder(std::span<const uint8_t> archive, const StreamsInfo& s, const Folder& f)
      : archive_(archive), streams_(s), folder_(f) {}

  // With one stream per coder, out-stream i and in-stream i both belong to coder i.
  Bytes decodeOutput(uint64_t coderIndex, size_t depth) {
    if (depth > folder_.coders.size()) Damaged("coder chain loops");
    const Coder& coder = folder_.coders[size_t(coderIndex)];
    uint64_t unpackSize = folder_.unpackSizes[size_t(coderIndex)];
    auto bound = std::find_if(folder_.bindPairs.begin(), folder_.bindPairs.end(),
                              [&](const BindPair& bp) { return bp.inIndex == coderIndex; });
    if (bound != folder_.bindPairs.end()) {
      Bytes input = decodeOutput(bound->outIndex, depth + 1);
      // The filter works in place on what the coder before it gave: no second copy of the data.
      if (coder.methodId == kMethodBcjX86) return runBcj(coder, std::move(input), unpackSize);
      return runCoder(coder, input, unpackSize);
    }
    return runCoder(coder, packedStream(coderIndex), unpackSize);
  }

 private:
  std::span<const uint8_t> packedStream(uint64_t inIndex) {
    auto it = std::find(folder_.packedStreams.begin(), folder_.packedStreams.end(), inIndex);
    if (it == folder_.packedStreams.end()) Damaged("coder input not connected");
    size_t index = size_t(folder_.firstPackStream + (it - folder_.packedStreams.begin()));
    if (index >= streams_.packOffsets.size()) Damaged("packed stream missing");
    return archive_.subspan(size_t(streams_.packOffsets[index]), size_t(streams_.packSizes[index]));
  }

  Bytes runCoder(const Coder& coder, std::span<const uint8_t> input, uint64_t unpackSize) {
    switch (coder.methodId) {
      case kMethodLzma:
        return LzmaDecode(coder.props, input, unpackSize);
      case kMethodLzma2:
        return Lzma2Decode(coder.props, input, unpackSize);
      case kMethodCopy:
        if (input.size() != unpackSize) Damaged("stored data size mismatch");
        return Bytes(input.begin(), input.end());
      case kMethodBcjX86:
        return runBcj(coder, Bytes(input.begin(), input.end()), unpackSize);
    }
    throw UnsupportedMethodError("unsupported method " + MethodName(coder.methodId));
  }

  static Bytes runBcj(const Coder& coder, Bytes data, uint64_t unpackSize) {
    if (!coder.props.empty())
      throw UnsupportedMethodError("unsupported method BCJ with a start offset");
    if (data.size() != unpackSize) Damaged("BCJ data size mismatch");
    BcjX86Decode(data);
    return data;
  }

  std::span<const uint8_t> archive_;
  const StreamsInfo& streams_;
  const Folder& folder_;
};

}  // namespace

Bytes DecodeFolder(std::span<const uint8_t> archive, const StreamsInfo& streams,
                   size_t folderIndex) {
  const Folder& folder = streams.folders.at(folderIndex);
  CheckSupported(folder);
  FolderDecoder decoder(archive, streams, folder);
  Bytes out = decoder.decodeOutput(folder.mainOutStream(), 0);
  if (folder.crc && Crc32(out) != *folder.crc) Damaged("data CRC mismatch");
  return out;
}

}  // namespace setupkit::sevenzip

namespace setupkit {

Bytes SevenZipExtractFirst(std::span<const uint8_t> archive, uint64_t maxOutput) {
  sevenzip::Archive a = sevenzip::ReadArchive(archive);
  if (a.files.empty()) throw DamagedArchive("the archive has no items");
  if (!a.files[0].hasStream) return {};
  // The first item's data is the first substream: the start of the first non-empty folder.
  const auto& s = a.streams;
  for (size_t i = 0; i < s.folders.size(); ++i) {
    if (s.numUnpackStreams[i] == 0) continue;
    // Every coder's output is held whole, so each is held to the bound.
    for (uint64_t size : s.folders[i].unpackSizes)
      if (size > maxOutput)
        throw DamagedArchive("a folder of " + std::to_string(size) + " bytes, more than the " +
                             std::to_string(maxOutput) + " allowed");
    Bytes folder = sevenzip::DecodeFolder(archive, s, i);
    uint64_t size = s.subStreamSizes.at(0);
    folder.resize(size_t(size));
    // An item alone in its folder shares the folder's CRC, already checked.
    bool checked = s.numUnpackStreams[i] == 1 && s.folders[i].crc;
    if (auto crc = s.subStreamCrcs.at(0); crc && !checked && sevenzip::Crc32(folder) != *crc)
      throw DamagedArchive("data CRC mismatch");
    return folder;
  }
  throw DamagedArchive("item data missing");
}

}  // namespace setupkit

namespace setupkit {

void SevenZipExtractFirstTo(std::span<const uint8_t> archive, uint64_t maxOutput,
                            const SevenZipSink& sink) {
  const Bytes item = SevenZipExtractFirst(archive, maxOutput);
  if (!item.empty()) sink(item);
}

}  // namespace setupkit
