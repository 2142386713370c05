// Writing the payload archive: one item in one folder (LZMA, the branch filter and LZMA, or the
// data stored), the header LZMA-compressed behind it.
#include <algorithm>
#include <stdexcept>

#include "libs/sevenzip/archive_format.h"
#include "libs/sevenzip/bcj_x86.h"
#include "libs/sevenzip/lzma_codec.h"
#include "libs/sevenzip/sevenzip.h"

namespace setupkit {
namespace {

using namespace sevenzip;

constexpr uint32_t kLevel5Dictionary = uint32_t(1) << 24;

// What a folder's packed stream holds: LZMA alone, the branch filter's output under LZMA, or the
// data as it is. The filter comes first in the coder list, fed by LZMA through one bind pair.
struct PackedItem {
  enum class Coders { Lzma, BranchFilterLzma, Copy } coders = Coders::Lzma;
  uint8_t props[kLzmaPropsSize] = {};
  std::span<const uint8_t> data;
};

void write_Folder(ByteWriter& out, const PackedItem& item) {
  if (item.coders == PackedItem::Coders::Copy) {
    WriteNumber(out, 1);
    out.u8(0x01);  // id size 1, one stream each way, no properties
    out.u8(0x00);
    return;
  }
  bool filtered = item.coders == PackedItem::Coders::BranchFilterLzma;
  WriteNumber(out, filtered ? 2 : 1);
  if (filtered) {
    out.u8(0x04);  // id size 4, no properties
    for (uint8_t b : {0x03, 0x03, 0x01, 0x03}) out.u8(b);
  }
  out.u8(0x23);  // id size 3, with properties
  out.u8(0x03);
  out.u8(0x01);
  out.u8(0x01);
  WriteNumber(out, kLzmaPropsSize);
  out.bytes(item.props);
  if (filtered) {
    // The filter's input is LZMA's output; LZMA's input, the one left, is the packed stream.
    WriteNumber(out, 0);
    WriteNumber(out, 1);
  }
}

// StreamsInfo of one packed stream at packPos decoding through one folder to unpackSize.
void write_StreamsInfo(ByteWriter& out, uint64_t packPos, const PackedItem& item,
                       uint64_t unpackSize, std::optional<uint32_t> folderCrc,
                       std::optional<uint32_t> itemCrc) {
  out.u8(kPackInfo);
  WriteNumber(out, packPos);
  WriteNumber(out, 1);
  out.u8(kSize);
  WriteNumber(out, item.data.size());
  out.u8(kEnd);

  out.u8(kUnPackInfo);
  out.u8(kFolder);
  WriteNumber(out, 1);
  out.u8(0);  // folders inline
  write_Folder(out, item);
  out.u8(kCodersUnPackSize);
  WriteNumber(out, unpackSize);  // one size per coder: the filter keeps the size
  if (item.coders == PackedItem::Coders::BranchFilterLzma) WriteNumber(out, unpackSize);
  if (folderCrc) {
    out.u8(kCRC);
    out.u8(1);  // all defined
    out.u32(*folderCrc);
  }
  out.u8(kEnd);

  if (itemCrc) {
    out.u8(kSubStreamsInfo);
    out.u8(kCRC);
    out.u8(1);
    out.u32(*itemCrc);
    out.u8(kEnd);
  }
  out.u8(kEnd);
}

PackedItem Lzma(const LzmaStream& stream) {
  PackedItem item;
  std::copy(std::begin(stream.props), std::end(stream.props), item.props);
  item.data = stream.data;
  return item;
}

// A FilesInfo property: id, byte size, data.
void write_Property(ByteWriter& out, uint8_t id, const ByteWriter& data) {
  out.u8(id);
  WriteNumber(out, data.size());
  out.bytes(data.data());
}

void write_FilesInfo(ByteWriter& out, bool empty, uint64_t fileTime) {
  out.u8(kFilesInfo);
  WriteNumber(out, 1);
  if (empty) {
    // An empty item has no stream and is a file, not a folder.
    ByteWriter bits;
    bits.u8(0x80);
    write_Property(out, kEmptyStream, bits);
    write_Property(out, kEmptyFile, bits);
  }
  ByteWriter name;
  name.u8(0);  // not external
  for (const char* c = kSevenZipItemName; *c; ++c) name.u16(uint8_t(*c));
  name.u16(0);
  write_Property(out, kName, name);

  ByteWriter time;
  time.u8(1);  // all defined
  time.u8(0);  // not external
  time.u64(fileTime);
  write_Property(out, kLastWriteTime, time);

  ByteWriter attributes;
  attributes.u8(1);
  attributes.u8(0);
  attributes.u32(kSevenZipItemAttributes);
  write_Property(out, kWinAttributes, attributes);
  out.u8(kEnd);
}

}  // namespace

uint32_t SevenZipDictionarySize(uint64_t inputSize) {
  if (inputSize >= kLevel5Dictionary) return kLevel5Dictionary;
  for (int i = 11; i < 24; ++i) {
    if (inputSize <= (uint64_t(2) << i)) return uint32_t(2) << i;
    if (inputSize <= (uint64_t(3) << i)) return uint32_t(3) << i;
  }
  return kLevel5Dictionary;
}

Bytes SevenZipCompress(std::span<const uint8_t> data, uint64_t fileTime,
                       const SevenZipOptions& options) {
  return SevenZipCompress(
      data.size(),
      [data](uint64_t offset, std::span<uint8_t> out) {
        std::copy_n(data.begin() + ptrdiff_t(offset), out.size(), out.begin());
      },
      fileTime, options);
}

Bytes SevenZipCompress(uint64_t size, const SevenZipReader& read, uint64_t fileTime,
                       const SevenZipOptions& options) {
  LzmaStream packed;
  PackedItem item;
  Bytes stored;
  uint32_t crc = 0;
  if (size > 0) {
    // The input goes to the encoder in pieces, through the filter when asked; the CRC is of the
    // bytes as they are. A piece may start with the filter's unfinished tail of the one before.
    constexpr size_t kPiece = size_t(1) << 20;
    Bytes piece;
    size_t ready = 0, pending = 0;  // [ready, pending) of piece are yet to go to the encoder
    uint64_t next = 0;
    BcjX86State filter;
    const LzmaInput input = [&](std::span<uint8_t> out) -> size_t {
      while (ready == pending) {
        if (next == size && pending == piece.size()) return 0;
        const size_t tail = piece.size() - pending;  // bytes the filter left unconverted
        std::copy(piece.end() - ptrdiff_t(tail), piece.end(), piece.begin());
        const size_t take = size_t(std::min<uint64_t>(kPiece, size - next));
        piece.resize(tail + take);
        read(next, {piece.data() + tail, take});
        crc = Crc32({piece.data() + tail, take}, crc);
        next += take;
        ready = 0;
        pending = options.BranchFilter ? filter.Convert(piece, true, next == size) : piece.size();
      }
      const size_t n = std::min(out.size(), pending - ready);
      std::copy_n(piece.begin() + ptrdiff_t(ready), n, out.begin());
      ready += n;
      return n;
    };
    packed = LzmaEncodeLevel5(input, size,
                              std::min(SevenZipDictionarySize(size), options.MaxDictionary));
    if (next != size) throw std::logic_error("the encoder stopped before the end of its input");
    item = Lzma(packed);
    if (options.BranchFilter) item.coders = PackedItem::Coders::BranchFilterLzma;
    // Data LZMA cannot shrink by a thirty-second is kept as it is: as small, and no decoding.
    if (packed.data.size() > size - size / 32) {
      packed.data = Bytes();
      stored.resize(size_t(size));
      read(0, stored);
      item.coders = PackedItem::Coders::Copy;
      item.data = stored;
    }
  }

  // Header: main streams (none for an empty item), then the one item.
  ByteWriter header;
  header.u8(kHeader);
  if (size > 0) {
    header.u8(kMainStreamsInfo);
    write_StreamsInfo(header, 0, item, size, std::nullopt, crc);
  }
  write_FilesInfo(header, size == 0, fileTime);
  header.u8(kEnd);

  // The header itself packed with LZMA, located by an encoded-header record.
  LzmaStream packedHeader = LzmaEncodeLevel5(header.data(), SevenZipDictionarySize(header.size()));
  ByteWriter encoded;
  encoded.u8(kEncodedHeader);
  write_StreamsInfo(encoded, item.data.size(), Lzma(packedHeader), header.size(),
                    Crc32(header.data()), std::nullopt);

  // Signature header: signature, version 0.3, start header CRC; then the start header.
  ByteWriter start;
  start.u64(item.data.size() + packedHeader.data.size());
  start.u64(encoded.size());
  start.u32(Crc32(encoded.data()));

  ByteWriter out;
  // Byte by byte: gcc 12 warns wrongly about a span inserted into an empty vector.
  for (uint8_t b : kSignature) out.u8(b);
  out.u8(0);
  out.u8(3);
  out.u32(Crc32(start.data()));
  out.bytes(start.data());
  out.bytes(item.data);
  out.bytes(packedHeader.data);
  out.bytes(encoded.data());
  return out.take();
}

}  // namespace setupkit
