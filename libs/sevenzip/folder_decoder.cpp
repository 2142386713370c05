// Decoding a folder: its coders run from the packed stream to the folder's result, following
// the bind pairs. Every coder we support has one input and one output.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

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

// The x86 filter keeps the size, and we support it without a start offset only.
void CheckBcj(const Coder& c, uint64_t inputSize, uint64_t outputSize) {
  if (!c.props.empty()) throw UnsupportedMethodError("unsupported method BCJ with a start offset");
  if (inputSize != outputSize) Damaged("BCJ data size mismatch");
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

// Where the packed stream feeding a coder's input lies: its offset and size in the archive.
std::pair<uint64_t, uint64_t> PackedStreamOf(const StreamsInfo& s, const Folder& f,
                                             uint64_t inIndex) {
  auto it = std::find(f.packedStreams.begin(), f.packedStreams.end(), inIndex);
  if (it == f.packedStreams.end()) Damaged("coder input not connected");
  size_t index = size_t(f.firstPackStream + (it - f.packedStreams.begin()));
  if (index >= s.packOffsets.size()) Damaged("packed stream missing");
  return {s.packOffsets[index], s.packSizes[index]};
}

class FolderDecoder {
 public:
  FolderDecoder(const ArchiveSource& archive, const StreamsInfo& s, const Folder& f)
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
    const auto [offset, size] = PackedStreamOf(streams_, folder_, inIndex);
    return archive_.view(offset, size, read_.emplace_back());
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
    CheckBcj(coder, data.size(), unpackSize);
    BcjX86Decode(data);
    return data;
  }

  const ArchiveSource& archive_;
  const StreamsInfo& streams_;
  const Folder& folder_;
  std::deque<Bytes> read_;  // packed streams read from a reader
};

}  // namespace

Bytes DecodeFolder(const ArchiveSource& archive, const StreamsInfo& streams, size_t folderIndex) {
  const Folder& folder = streams.folders.at(folderIndex);
  CheckSupported(folder);
  FolderDecoder decoder(archive, streams, folder);
  Bytes out = decoder.decodeOutput(folder.mainOutStream(), 0);
  if (folder.crc && Crc32(out) != *folder.crc) Damaged("data CRC mismatch");
  return out;
}

// The folder as a stream: its source coder (the one reading the packed stream) pushes pieces
// through the filters after it to a final stage, so no coder's whole output is held.
namespace {

using Piece = std::span<const uint8_t>;

class Stage {
 public:
  virtual ~Stage() = default;
  virtual void put(Piece bytes) = 0;
  virtual void end() = 0;
};

void PutInPieces(Stage& next, Piece bytes) {
  for (size_t at = 0; at < bytes.size(); at += kSevenZipPieceSize)
    next.put(bytes.subspan(at, std::min(kSevenZipPieceSize, bytes.size() - at)));
}

// The x86 filter converts a copy: what it receives may be the LZMA window, whose bytes later
// matches still read unfiltered.
class BcjStage : public Stage {
 public:
  explicit BcjStage(Stage& next) : next_(next) {}
  void put(Piece bytes) override {
    const size_t size = held_ + bytes.size();
    if (buffer_.size() < size) buffer_.resize(size);
    std::memcpy(buffer_.data() + held_, bytes.data(), bytes.size());
    const size_t done = state_.Convert({buffer_.data(), size}, false, false);
    PutInPieces(next_, {buffer_.data(), done});
    held_ = size - done;
    std::memmove(buffer_.data(), buffer_.data() + done, held_);
  }
  void end() override {
    const size_t done = state_.Convert({buffer_.data(), held_}, false, true);
    PutInPieces(next_, {buffer_.data(), done});
    held_ = 0;
    next_.end();
  }

 private:
  Stage& next_;
  BcjX86State state_;
  Bytes buffer_;
  size_t held_ = 0;  // the bytes a branch's operand may still need, at the buffer's start
};

// The folder's result: its CRC over every byte, the first item's bytes to the caller.
class FirstItemStage : public Stage {
 public:
  FirstItemStage(const SevenZipSink& sink, uint64_t itemSize, std::optional<uint32_t> folderCrc,
                 std::optional<uint32_t> itemCrc)
      : sink_(sink), left_(itemSize), folderCrc_(folderCrc), itemCrc_(itemCrc) {}
  void put(Piece bytes) override {
    if (folderCrc_) folderSum_ = Crc32(bytes, folderSum_);
    if (left_ == 0) return;
    Piece item = bytes.first(size_t(std::min<uint64_t>(left_, bytes.size())));
    left_ -= item.size();
    if (itemCrc_) itemSum_ = Crc32(item, itemSum_);
    sink_(item);
  }
  void end() override {
    if (folderCrc_ && folderSum_ != *folderCrc_) Damaged("data CRC mismatch");
    if (itemCrc_ && itemSum_ != *itemCrc_) Damaged("data CRC mismatch");
  }

 private:
  const SevenZipSink& sink_;
  uint64_t left_;
  std::optional<uint32_t> folderCrc_, itemCrc_;
  uint32_t folderSum_ = 0, itemSum_ = 0;
};

class FolderStreamer {
 public:
  FolderStreamer(const ArchiveSource& archive, const StreamsInfo& s, const Folder& f)
      : archive_(archive), streams_(s), folder_(f) {}

  void run(Stage& result) {
    // The coders from the folder's result back to the one reading the packed stream.
    std::vector<uint64_t> chain;
    for (uint64_t index = folder_.mainOutStream();;) {
      if (chain.size() > folder_.coders.size()) Damaged("coder chain loops");
      chain.push_back(index);
      auto bound = std::find_if(folder_.bindPairs.begin(), folder_.bindPairs.end(),
                                [&](const BindPair& bp) { return bp.inIndex == index; });
      if (bound == folder_.bindPairs.end()) break;
      index = bound->outIndex;
    }
    // A decoder fed by another coder is not met in our archives: decoded whole instead.
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
      uint64_t method = coder(chain[i]).methodId;
      if (method == kMethodLzma || method == kMethodLzma2) {
        FolderDecoder whole(archive_, streams_, folder_);
        PutInPieces(result, whole.decodeOutput(chain[0], 0));
        result.end();
        return;
      }
    }
    const uint64_t source = chain.back();
    const auto [offset, size] = PackedStreamOf(streams_, folder_, source);
    // Checked from the source on, as the whole decode meets them.
    checkSource(source, size);
    for (size_t i = chain.size() - 1; i-- > 0;) checkFilter(chain[i], chain[i + 1]);

    std::vector<std::unique_ptr<Stage>> stages;
    Stage* next = &result;
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
      if (coder(chain[i]).methodId != kMethodBcjX86) continue;  // Copy passes bytes as they are
      stages.push_back(std::make_unique<BcjStage>(*next));
      next = stages.back().get();
    }
    PackedStream packed(archive_, offset, size);
    feed(source, packed, size, *next);
  }

 private:
  const Coder& coder(uint64_t index) const { return folder_.coders[size_t(index)]; }
  uint64_t unpackSize(uint64_t index) const { return folder_.unpackSizes[size_t(index)]; }

  void checkSource(uint64_t index, uint64_t packedSize) const {
    const Coder& c = coder(index);
    if (c.methodId == kMethodCopy && packedSize != unpackSize(index))
      Damaged("stored data size mismatch");
    if (c.methodId == kMethodBcjX86) CheckBcj(c, packedSize, unpackSize(index));
  }

  void checkFilter(uint64_t index, uint64_t inputIndex) const {
    const Coder& c = coder(index);
    if (c.methodId == kMethodCopy && unpackSize(inputIndex) != unpackSize(index))
      Damaged("stored data size mismatch");
    if (c.methodId == kMethodBcjX86) CheckBcj(c, unpackSize(inputIndex), unpackSize(index));
  }

  void feed(uint64_t index, PackedStream& packed, uint64_t packedSize, Stage& next) {
    const Coder& c = coder(index);
    auto each = [&](Stage& to) {
      for (auto bytes = packed.next(); !bytes.empty(); bytes = packed.next())
        PutInPieces(to, bytes);
    };
    switch (c.methodId) {
      case kMethodLzma:
        LzmaDecodeTo(
            c.props, [&] { return packed.next(); }, packedSize, unpackSize(index),
            kSevenZipPieceSize, [&](Piece bytes) { next.put(bytes); });
        break;
      case kMethodLzma2: {
        // Our writer never makes LZMA2: whole, then in pieces.
        Bytes whole;
        for (auto bytes = packed.next(); !bytes.empty(); bytes = packed.next())
          whole.insert(whole.end(), bytes.begin(), bytes.end());
        PutInPieces(next, Lzma2Decode(c.props, whole, unpackSize(index)));
        break;
      }
      case kMethodBcjX86: {
        BcjStage bcj(next);
        each(bcj);
        bcj.end();
        return;
      }
      default:  // Copy
        each(next);
        break;
    }
    next.end();
  }

  const ArchiveSource& archive_;
  const StreamsInfo& streams_;
  const Folder& folder_;
};

}  // namespace
}  // namespace setupkit::sevenzip

namespace setupkit {
namespace {

// The folder holding the first item's data, its size checked against maxOutput; nullopt for an
// item without data.
std::optional<size_t> FirstItemFolder(const sevenzip::Archive& a, uint64_t maxOutput) {
  if (a.files.empty()) throw DamagedArchive("the archive has no items");
  if (!a.files[0].hasStream) return std::nullopt;
  // The first item's data is the first substream: the start of the first non-empty folder.
  const auto& s = a.streams;
  for (size_t i = 0; i < s.folders.size(); ++i) {
    if (s.numUnpackStreams[i] == 0) continue;
    // Every coder's output may be held whole, so each is held to the bound.
    for (uint64_t size : s.folders[i].unpackSizes)
      if (size > maxOutput)
        throw DamagedArchive("a folder of " + std::to_string(size) + " bytes, more than the " +
                             std::to_string(maxOutput) + " allowed");
    return i;
  }
  throw DamagedArchive("item data missing");
}

}  // namespace

Bytes SevenZipExtractFirst(std::span<const uint8_t> archive, uint64_t maxOutput) {
  const sevenzip::ArchiveSource source(archive);
  sevenzip::Archive a = sevenzip::ReadArchive(source);
  const std::optional<size_t> i = FirstItemFolder(a, maxOutput);
  if (!i) return {};
  const auto& s = a.streams;
  Bytes folder = sevenzip::DecodeFolder(source, s, *i);
  uint64_t size = s.subStreamSizes.at(0);
  folder.resize(size_t(size));
  // An item alone in its folder shares the folder's CRC, already checked.
  bool checked = s.numUnpackStreams[*i] == 1 && s.folders[*i].crc;
  if (auto crc = s.subStreamCrcs.at(0); crc && !checked && sevenzip::Crc32(folder) != *crc)
    throw DamagedArchive("data CRC mismatch");
  return folder;
}

namespace {

void ExtractFirstTo(const sevenzip::ArchiveSource& source, uint64_t maxOutput,
                    const SevenZipSink& sink) {
  sevenzip::Archive a = sevenzip::ReadArchive(source);
  const std::optional<size_t> i = FirstItemFolder(a, maxOutput);
  if (!i) return;
  const auto& s = a.streams;
  const sevenzip::Folder& folder = s.folders[*i];
  sevenzip::CheckSupported(folder);
  // An item alone in its folder shares the folder's CRC.
  const bool alone = s.numUnpackStreams[*i] == 1 && folder.crc;
  sevenzip::FirstItemStage result(sink, s.subStreamSizes.at(0), folder.crc,
                                  alone ? std::nullopt : s.subStreamCrcs.at(0));
  sevenzip::FolderStreamer(source, s, folder).run(result);
}

}  // namespace

void SevenZipExtractFirstTo(std::span<const uint8_t> archive, uint64_t maxOutput,
                            const SevenZipSink& sink) {
  ExtractFirstTo(sevenzip::ArchiveSource(archive), maxOutput, sink);
}

void SevenZipExtractFirstTo(uint64_t archiveSize, const SevenZipReader& read, uint64_t maxOutput,
                            const SevenZipSink& sink) {
  ExtractFirstTo(sevenzip::ArchiveSource(archiveSize, read), maxOutput, sink);
}

}  // namespace setupkit
