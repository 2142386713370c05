#pragma once
// The 7z container: property ids, the parsed header and the variable-length numbers.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "libs/sevenzip/sevenzip.h"

namespace setupkit::sevenzip {

inline constexpr uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
inline constexpr size_t kSignatureHeaderSize = 32;

// Property ids of the header.
enum PropertyId : uint8_t {
  kEnd = 0x00,
  kHeader = 0x01,
  kArchiveProperties = 0x02,
  kAdditionalStreamsInfo = 0x03,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnPackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCRC = 0x0A,
  kFolder = 0x0B,
  kCodersUnPackSize = 0x0C,
  kNumUnPackStream = 0x0D,
  kEmptyStream = 0x0E,
  kEmptyFile = 0x0F,
  kAnti = 0x10,
  kName = 0x11,
  kCreationTime = 0x12,
  kLastAccessTime = 0x13,
  kLastWriteTime = 0x14,
  kWinAttributes = 0x15,
  kComment = 0x16,
  kEncodedHeader = 0x17,
  kStartPos = 0x18,
  kDummy = 0x19,
};

// Method ids, big-endian as stored.
inline constexpr uint64_t kMethodCopy = 0x00;
inline constexpr uint64_t kMethodLzma = 0x030101;
inline constexpr uint64_t kMethodLzma2 = 0x21;
inline constexpr uint64_t kMethodBcjX86 = 0x03030103;
inline constexpr uint64_t kMethodBcj2 = 0x0303011B;
inline constexpr uint64_t kMethodAes = 0x06F10701;

struct Coder {
  uint64_t methodId = 0;
  uint64_t numInStreams = 1;   // packed side
  uint64_t numOutStreams = 1;  // unpacked side
  Bytes props;
};

struct BindPair {
  uint64_t inIndex;
  uint64_t outIndex;
};

struct Folder {
  std::vector<Coder> coders;
  std::vector<BindPair> bindPairs;
  std::vector<uint64_t> packedStreams;  // in-stream index of each packed stream
  std::vector<uint64_t> unpackSizes;    // one per out-stream of all coders
  std::optional<uint32_t> crc;
  uint64_t firstPackStream = 0;  // index into StreamsInfo::packSizes

  uint64_t numOutStreamsTotal() const;
  // The out-stream that no bind pair consumes: the folder's result.
  uint64_t mainOutStream() const;
  uint64_t unpackSize() const { return unpackSizes.at(mainOutStream()); }
};

struct StreamsInfo {
  uint64_t packPos = 0;
  std::vector<uint64_t> packSizes;
  std::vector<uint64_t> packOffsets;  // archive offset of each packed stream
  std::vector<Folder> folders;
  std::vector<uint64_t> numUnpackStreams;  // per folder
  std::vector<uint64_t> subStreamSizes;    // all substreams, folder by folder
  std::vector<std::optional<uint32_t>> subStreamCrcs;
};

struct FileEntry {
  std::u16string name;
  bool hasStream = true;
  bool isDirectory = false;
  bool isAnti = false;
  std::optional<uint32_t> attributes;
  std::optional<uint64_t> modificationTime;
};

struct Archive {
  StreamsInfo streams;
  std::vector<FileEntry> files;
};

// An archive's bytes: in memory, or read on demand through the caller's reader.
class ArchiveSource {
 public:
  explicit ArchiveSource(std::span<const uint8_t> archive)
      : memory_(archive), size_(archive.size()) {}
  ArchiveSource(uint64_t size, const SevenZipReader& read) : read_(&read), size_(size) {}
  uint64_t size() const { return size_; }
  // count bytes at offset, which the caller has found inside the archive: a view of the memory,
  // or read into keep.
  std::span<const uint8_t> view(uint64_t offset, uint64_t count, Bytes& keep) const;

 private:
  friend class PackedStream;
  std::span<const uint8_t> memory_;
  const SevenZipReader* read_ = nullptr;
  uint64_t size_;
};

// A run of an archive's bytes in order, a piece per call of next() and an empty span after the
// last: all at once from memory, a read buffer's worth at a time through a reader.
class PackedStream {
 public:
  PackedStream(const ArchiveSource& source, uint64_t offset, uint64_t size)
      : source_(source), offset_(offset), left_(size) {}
  std::span<const uint8_t> next();

 private:
  static constexpr size_t kReadSize = size_t(128) << 10;
  const ArchiveSource& source_;
  uint64_t offset_;
  uint64_t left_;
  Bytes buffer_;
};

// The archive's header, decoding an encoded header through its own folder first.
Archive ReadArchive(const ArchiveSource& archive);

// Decodes one folder of `streams` from the archive bytes and checks its CRC.
Bytes DecodeFolder(const ArchiveSource& archive, const StreamsInfo& streams, size_t folderIndex);

// 7z variable-length numbers: the count of leading one bits of the first byte tells how many
// little-endian bytes follow; the rest of the first byte gives the top bits.
uint64_t ReadNumber(ByteReader& in);
void WriteNumber(ByteWriter& out, uint64_t value);

// The CRC of data; of a stream given in pieces when each piece passes the CRC so far.
uint32_t Crc32(std::span<const uint8_t> data, uint32_t previous = 0);

std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace setupkit::sevenzip
