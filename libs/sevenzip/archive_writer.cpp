// Writing the payload archive: one item in one LZMA folder, the header LZMA-compressed behind it.
#include "libs/sevenzip/archive_format.h"
#include "libs/sevenzip/lzma_codec.h"
#include "libs/sevenzip/sevenzip.h"

namespace setupkit {
namespace {

using namespace sevenzip;

constexpr uint32_t kLevel5Dictionary = uint32_t(1) << 24;

// Folder: one LZMA coder (id size 3, with properties).
void write_Folder(ByteWriter& out, const LzmaStream& lzma) {
  WriteNumber(out, 1);
  out.u8(0x23);
  out.u8(0x03);
  out.u8(0x01);
  out.u8(0x01);
  WriteNumber(out, kLzmaPropsSize);
  out.bytes(lzma.props);
}

// StreamsInfo of one packed stream at packPos decoding through one LZMA folder to unpackSize.
void write_StreamsInfo(ByteWriter& out, uint64_t packPos, const LzmaStream& lzma,
                       uint64_t unpackSize, std::optional<uint32_t> folderCrc,
                       std::optional<uint32_t> itemCrc) {
  out.u8(kPackInfo);
  WriteNumber(out, packPos);
  WriteNumber(out, 1);
  out.u8(kSize);
  WriteNumber(out, lzma.data.size());
  out.u8(kEnd);

  out.u8(kUnPackInfo);
  out.u8(kFolder);
  WriteNumber(out, 1);
  out.u8(0);  // folders inline
  write_Folder(out, lzma);
  out.u8(kCodersUnPackSize);
  WriteNumber(out, unpackSize);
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

Bytes SevenZipCompress(std::span<const uint8_t> data, uint64_t fileTime) {
  LzmaStream item;
  if (!data.empty()) item = LzmaEncodeLevel5(data, SevenZipDictionarySize(data.size()));

  // Header: main streams (none for an empty item), then the one item.
  ByteWriter header;
  header.u8(kHeader);
  if (!data.empty()) {
    header.u8(kMainStreamsInfo);
    write_StreamsInfo(header, 0, item, data.size(), std::nullopt, Crc32(data));
  }
  write_FilesInfo(header, data.empty(), fileTime);
  header.u8(kEnd);

  // The header itself packed with LZMA, located by an encoded-header record.
  LzmaStream packedHeader = LzmaEncodeLevel5(header.data(), SevenZipDictionarySize(header.size()));
  ByteWriter encoded;
  encoded.u8(kEncodedHeader);
  write_StreamsInfo(encoded, item.data.size(), packedHeader, header.size(), Crc32(header.data()),
                    std::nullopt);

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
