// Reading the 7z header: one function per structure of the format, each reading exactly its
// structure. Every count is checked against the bytes left before it sizes anything.
#include <zlib.h>

#include <algorithm>
#include <limits>

#include "common/errors.h"
#include "libs/sevenzip/archive_format.h"
#include "libs/sevenzip/sevenzip.h"

namespace setupkit::sevenzip {
namespace {

// Coders and streams per folder; far above what any encoder writes.
constexpr uint64_t kMaxFolderStreams = 64;
// An encoded header may itself be encoded; real archives use one level.
constexpr int kMaxHeaderNesting = 4;
// The most an encoded header may unpack to: generous for the names and sizes of many items.
constexpr uint64_t kMinHeaderBound = 1 << 20;
constexpr uint64_t kHeaderRatioBound = 256;

[[noreturn]] void Damaged(const std::string& what) { throw DamagedArchive(what); }

}  // namespace

uint32_t Crc32(std::span<const uint8_t> data, uint32_t previous) {
  uLong crc = previous;
  const uint8_t* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    uInt n = uInt(std::min<size_t>(left, 1u << 30));
    crc = crc32(crc, p, n);
    p += n;
    left -= n;
  }
  return uint32_t(crc);
}

namespace {

// A count read from the header that will size an array of items needing at least
// `bytesPerItem` bytes each: larger than the bytes left means a damaged header.
uint64_t ReadCount(ByteReader& in, const char* what, size_t bytesPerItem = 1) {
  uint64_t n = ReadNumber(in);
  if (bytesPerItem && n > in.remaining() / bytesPerItem)
    in.fail(std::string(what) + " count " + std::to_string(n) + " exceeds the header");
  return n;
}

uint64_t AddSize(uint64_t a, uint64_t b, ByteReader& in) {
  if (a > std::numeric_limits<uint64_t>::max() - b) in.fail("sizes overflow");
  return a + b;
}

void ExpectId(ByteReader& in, uint8_t id, const char* what) {
  uint8_t got = in.u8();
  if (got != id)
    in.fail(std::string("expected ") + what + ", found property " + std::to_string(got));
}

// BitField: n bits, most significant bit first.
std::vector<bool> read_Bits(ByteReader& in, uint64_t n) {
  in.require(size_t((n + 7) / 8));
  std::vector<bool> bits(static_cast<size_t>(n));
  uint8_t byte = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i % 8 == 0) byte = in.u8();
    bits[i] = (byte & (0x80 >> (i % 8))) != 0;
  }
  return bits;
}

// AllAreDefined byte, then a BitField unless all are defined.
std::vector<bool> read_Defined(ByteReader& in, uint64_t n) {
  if (in.u8() != 0) return std::vector<bool>(size_t(n), true);
  return read_Bits(in, n);
}

// Digests: defined flags and a CRC32 for each defined stream.
std::vector<std::optional<uint32_t>> read_Digests(ByteReader& in, uint64_t n) {
  std::vector<bool> defined = read_Defined(in, n);
  std::vector<std::optional<uint32_t>> crcs(static_cast<size_t>(n));
  for (size_t i = 0; i < n; ++i)
    if (defined[i]) crcs[i] = in.u32();
  return crcs;
}

// PackInfo: position of the packed streams, their sizes and optional CRCs.
void read_PackInfo(ByteReader& in, StreamsInfo& s) {
  s.packPos = ReadNumber(in);
  uint64_t numPackStreams = ReadCount(in, "packed stream");
  uint8_t id = in.u8();
  if (id == kSize) {
    s.packSizes.resize(size_t(numPackStreams));
    for (auto& size : s.packSizes) size = ReadNumber(in);
    id = in.u8();
  } else if (numPackStreams) {
    in.fail("packed stream sizes missing");
  }
  if (id == kCRC) {
    read_Digests(in, numPackStreams);  // the folder and item CRCs cover the same bytes
    id = in.u8();
  }
  if (id != kEnd) in.fail("unexpected property in pack info");
}

// Folder: coders with their method ids and properties, bind pairs, packed stream indices.
Folder read_Folder(ByteReader& in) {
  Folder f;
  uint64_t numCoders = ReadCount(in, "coder");
  if (numCoders == 0 || numCoders > kMaxFolderStreams) in.fail("bad coder count");
  uint64_t totalIn = 0, totalOut = 0;
  for (uint64_t i = 0; i < numCoders; ++i) {
    Coder c;
    uint8_t flags = in.u8();
    size_t idSize = flags & 0x0F;
    if (idSize > 8) in.fail("method id of more than 8 bytes");
    if (flags & 0x80) throw UnsupportedMethodError("unsupported method: alternative coder lists");
    for (uint8_t b : in.bytes(idSize)) c.methodId = c.methodId << 8 | b;
    if (flags & 0x10) {
      c.numInStreams = ReadNumber(in);
      c.numOutStreams = ReadNumber(in);
      if (c.numInStreams > kMaxFolderStreams || c.numOutStreams > kMaxFolderStreams)
        in.fail("bad coder stream count");
    }
    if (flags & 0x20) {
      auto props = in.bytes(size_t(ReadCount(in, "coder property")));
      c.props.assign(props.begin(), props.end());
    }
    totalIn += c.numInStreams;
    totalOut += c.numOutStreams;
    f.coders.push_back(std::move(c));
  }
  if (totalOut == 0 || totalIn > kMaxFolderStreams || totalOut > kMaxFolderStreams)
    in.fail("bad folder stream count");
  uint64_t numBindPairs = totalOut - 1;
  if (totalIn < numBindPairs + 1) in.fail("folder without a packed stream");
  for (uint64_t i = 0; i < numBindPairs; ++i) {
    BindPair bp{ReadNumber(in), ReadNumber(in)};
    if (bp.inIndex >= totalIn || bp.outIndex >= totalOut) in.fail("bind pair out of range");
    for (const auto& other : f.bindPairs)
      if (other.inIndex == bp.inIndex || other.outIndex == bp.outIndex)
        in.fail("stream bound twice");
    f.bindPairs.push_back(bp);
  }
  uint64_t numPacked = totalIn - numBindPairs;
  auto isBound = [&](uint64_t inIndex) {
    return std::any_of(f.bindPairs.begin(), f.bindPairs.end(),
                       [&](const BindPair& bp) { return bp.inIndex == inIndex; });
  };
  if (numPacked == 1) {
    for (uint64_t i = 0; i < totalIn; ++i)
      if (!isBound(i)) {
        f.packedStreams.push_back(i);
        break;
      }
  } else {
    for (uint64_t i = 0; i < numPacked; ++i) {
      uint64_t index = ReadNumber(in);
      if (index >= totalIn || isBound(index)) in.fail("packed stream index out of range");
      f.packedStreams.push_back(index);
    }
  }
  return f;
}

// UnPackInfo (coders info): the folders, every coder output's size, optional folder CRCs.
void read_UnPackInfo(ByteReader& in, StreamsInfo& s) {
  ExpectId(in, kFolder, "folder list");
  uint64_t numFolders = ReadCount(in, "folder", 2);
  if (in.u8() != 0) in.fail("folders stored outside the header");
  s.folders.reserve(size_t(numFolders));
  uint64_t packIndex = 0;
  for (uint64_t i = 0; i < numFolders; ++i) {
    Folder f = read_Folder(in);
    f.firstPackStream = packIndex;
    packIndex += f.packedStreams.size();
    if (packIndex > s.packSizes.size()) in.fail("folder uses more packed streams than listed");
    s.folders.push_back(std::move(f));
  }
  ExpectId(in, kCodersUnPackSize, "unpacked sizes");
  for (auto& f : s.folders) {
    f.unpackSizes.resize(size_t(f.numOutStreamsTotal()));
    for (auto& size : f.unpackSizes) size = ReadNumber(in);
  }
  uint8_t id = in.u8();
  if (id == kCRC) {
    auto crcs = read_Digests(in, numFolders);
    for (size_t i = 0; i < numFolders; ++i) s.folders[i].crc = crcs[i];
    id = in.u8();
  }
  if (id != kEnd) in.fail("unexpected property in coders info");
}

// SubStreamsInfo: how many items each folder holds, their sizes and CRCs.
void read_SubStreamsInfo(ByteReader& in, StreamsInfo& s) {
  s.numUnpackStreams.assign(s.folders.size(), 1);
  uint8_t id = in.u8();
  if (id == kNumUnPackStream) {
    for (auto& n : s.numUnpackStreams) n = ReadNumber(in);
    id = in.u8();
  }
  for (size_t i = 0; i < s.folders.size(); ++i) {
    uint64_t n = s.numUnpackStreams[i];
    if (n == 0) continue;
    uint64_t folderSize = s.folders[i].unpackSize();
    uint64_t sum = 0;
    if (n > 1) {
      if (id != kSize) in.fail("item sizes missing");
      if (n - 1 > in.remaining())
        in.fail("item count " + std::to_string(n) + " exceeds the header");
      for (uint64_t j = 1; j < n; ++j) {
        uint64_t size = ReadNumber(in);
        sum = AddSize(sum, size, in);
        s.subStreamSizes.push_back(size);
      }
    }
    if (sum > folderSize) in.fail("item sizes exceed their folder");
    s.subStreamSizes.push_back(folderSize - sum);
  }
  if (id == kSize) id = in.u8();

  // Items alone in a folder with a CRC inherit it; every other item has a digest here.
  uint64_t numDigests = 0;
  for (size_t i = 0; i < s.folders.size(); ++i)
    if (s.numUnpackStreams[i] != 1 || !s.folders[i].crc) numDigests += s.numUnpackStreams[i];
  std::vector<std::optional<uint32_t>> digests;
  if (id == kCRC) {
    digests = read_Digests(in, numDigests);
    id = in.u8();
  }
  size_t next = 0;
  for (size_t i = 0; i < s.folders.size(); ++i) {
    uint64_t n = s.numUnpackStreams[i];
    if (n == 1 && s.folders[i].crc) {
      s.subStreamCrcs.push_back(s.folders[i].crc);
      continue;
    }
    for (uint64_t j = 0; j < n; ++j, ++next)
      s.subStreamCrcs.push_back(next < digests.size() ? digests[next] : std::nullopt);
  }
  if (id != kEnd) in.fail("unexpected property in substreams info");
}

// StreamsInfo: PackInfo, CodersInfo and SubStreamsInfo, each optional, in that order.
StreamsInfo read_StreamsInfo(ByteReader& in) {
  StreamsInfo s;
  bool haveSubStreams = false;
  uint8_t id = in.u8();
  if (id == kPackInfo) {
    read_PackInfo(in, s);
    id = in.u8();
  }
  if (id == kUnPackInfo) {
    read_UnPackInfo(in, s);
    id = in.u8();
  }
  if (id == kSubStreamsInfo) {
    read_SubStreamsInfo(in, s);
    haveSubStreams = true;
    id = in.u8();
  }
  if (id != kEnd) in.fail("unexpected property in streams info");
  if (!haveSubStreams) {
    s.numUnpackStreams.assign(s.folders.size(), 1);
    for (const auto& f : s.folders) {
      s.subStreamSizes.push_back(f.unpackSize());
      s.subStreamCrcs.push_back(f.crc);
    }
  }
  return s;
}

// Packed streams lie one after another from PackPos, behind the signature header.
void LocatePackedStreams(StreamsInfo& s, uint64_t archiveSize) {
  uint64_t offset = kSignatureHeaderSize;
  auto past = [&]() {
    Damaged("packed data past the end of the archive (" + std::to_string(archiveSize) + " bytes)");
  };
  if (s.packPos > archiveSize) past();
  offset += s.packPos;
  for (uint64_t size : s.packSizes) {
    if (offset > archiveSize || size > archiveSize - offset) past();
    s.packOffsets.push_back(offset);
    offset += size;
  }
}

// A property of FilesInfo holding one value per item (or per empty item).
std::vector<bool> read_ItemFlags(ByteReader& in, uint64_t n) { return read_Bits(in, n); }

void read_Names(ByteReader& in, std::vector<FileEntry>& files) {
  if (in.u8() != 0) in.fail("names stored outside the header");
  for (auto& f : files) {
    for (;;) {
      char16_t c = char16_t(in.u16());
      if (c == 0) break;
      f.name.push_back(c);
    }
  }
}

void read_Times(ByteReader& in, std::vector<FileEntry>& files, bool modification) {
  std::vector<bool> defined = read_Defined(in, files.size());
  if (in.u8() != 0) in.fail("times stored outside the header");
  for (size_t i = 0; i < files.size(); ++i)
    if (defined[i]) {
      uint64_t t = in.u64();
      if (modification) files[i].modificationTime = t;
    }
}

void read_Attributes(ByteReader& in, std::vector<FileEntry>& files) {
  std::vector<bool> defined = read_Defined(in, files.size());
  if (in.u8() != 0) in.fail("attributes stored outside the header");
  for (size_t i = 0; i < files.size(); ++i)
    if (defined[i]) files[i].attributes = in.u32();
}

// FilesInfo: the item count, then properties each with its own size.
std::vector<FileEntry> read_FilesInfo(ByteReader& in, uint64_t numStreams) {
  uint64_t numFiles = ReadNumber(in);
  // Every item without data still needs header bytes (its name, at the least).
  if (numFiles > numStreams && numFiles - numStreams > in.remaining())
    in.fail("item count " + std::to_string(numFiles) + " exceeds the header");
  std::vector<FileEntry> files(static_cast<size_t>(numFiles));
  std::vector<bool> emptyStream(files.size(), false), emptyFile, anti;
  uint64_t numEmpty = 0;
  for (;;) {
    uint8_t type = in.u8();
    if (type == kEnd) break;
    uint64_t size = ReadCount(in, "property byte");
    ByteReader prop(in.bytes(size_t(size)),
                    in.context() + " (item property " + std::to_string(type) + ")");
    switch (type) {
      case kEmptyStream:
        emptyStream = read_ItemFlags(prop, numFiles);
        numEmpty = uint64_t(std::count(emptyStream.begin(), emptyStream.end(), true));
        emptyFile.assign(size_t(numEmpty), false);
        anti.assign(size_t(numEmpty), false);
        break;
      case kEmptyFile:
        emptyFile = read_ItemFlags(prop, numEmpty);
        break;
      case kAnti:
        anti = read_ItemFlags(prop, numEmpty);
        break;
      case kName:
        read_Names(prop, files);
        break;
      case kLastWriteTime:
        read_Times(prop, files, true);
        break;
      case kCreationTime:
      case kLastAccessTime:
        read_Times(prop, files, false);
        break;
      case kWinAttributes:
        read_Attributes(prop, files);
        break;
      default:
        break;  // comments, start positions and padding carry nothing we use
    }
  }
  uint64_t emptyIndex = 0, withStream = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    FileEntry& f = files[i];
    f.hasStream = !emptyStream[i];
    if (f.hasStream) {
      ++withStream;
      continue;
    }
    f.isDirectory = !emptyFile[size_t(emptyIndex)];
    f.isAnti = anti[size_t(emptyIndex)];
    ++emptyIndex;
  }
  if (withStream != numStreams)
    in.fail(std::to_string(withStream) + " items with data for " + std::to_string(numStreams) +
            " streams");
  return files;
}

// Header: archive properties, additional and main streams, files.
Archive read_Header(ByteReader& in, uint64_t archiveSize) {
  Archive a;
  uint8_t id = in.u8();
  if (id == kArchiveProperties) {
    // Property type, size, data; none are used.
    while (uint8_t type = in.u8()) {
      (void)type;
      in.skip(size_t(ReadCount(in, "archive property byte")));
    }
    id = in.u8();
  }
  if (id == kAdditionalStreamsInfo) {
    read_StreamsInfo(in);  // not used by any current writer
    id = in.u8();
  }
  if (id == kMainStreamsInfo) {
    a.streams = read_StreamsInfo(in);
    LocatePackedStreams(a.streams, archiveSize);
    id = in.u8();
  }
  if (id == kFilesInfo) {
    a.files = read_FilesInfo(in, a.streams.subStreamSizes.size());
    id = in.u8();
  } else if (!a.streams.subStreamSizes.empty()) {
    in.fail("streams without items");
  }
  if (id != kEnd) in.fail("unexpected property in header");
  return a;
}

}  // namespace

uint64_t Folder::numOutStreamsTotal() const {
  uint64_t n = 0;
  for (const auto& c : coders) n += c.numOutStreams;
  return n;
}

uint64_t Folder::mainOutStream() const {
  uint64_t total = numOutStreamsTotal();
  for (uint64_t i = 0; i < total; ++i) {
    bool bound = std::any_of(bindPairs.begin(), bindPairs.end(),
                             [&](const BindPair& bp) { return bp.outIndex == i; });
    if (!bound) return i;
  }
  Damaged("folder without a result stream");
}

uint64_t ReadNumber(ByteReader& in) {
  uint8_t first = in.u8();
  uint8_t mask = 0x80;
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) {
    if ((first & mask) == 0) {
      uint64_t high = first & (mask - 1u);
      return value | (high << (8 * i));
    }
    value |= uint64_t(in.u8()) << (8 * i);
    mask >>= 1;
  }
  return value;
}

void WriteNumber(ByteWriter& out, uint64_t value) {
  int extra = 0;
  while (extra < 8 && value >= (uint64_t(1) << (7 * (extra + 1)))) ++extra;
  uint8_t first = uint8_t(0xFF00 >> extra);
  if (extra < 8) first |= uint8_t(value >> (8 * extra));
  out.u8(first);
  for (int i = 0; i < extra; ++i) out.u8(uint8_t(value >> (8 * i)));
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18);
      out += char(0x80 | (c >> 12 & 0x3F));
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::span<const uint8_t> ArchiveSource::view(uint64_t offset, uint64_t count, Bytes& keep) const {
  if (offset > size_ || count > size_ - offset) Damaged("read past the end of the archive");
  if (!read_) return memory_.subspan(size_t(offset), size_t(count));
  if (count > std::numeric_limits<size_t>::max()) Damaged("a part of the archive too large");
  keep.resize(size_t(count));
  (*read_)(offset, keep);
  return keep;
}

std::span<const uint8_t> PackedStream::next() {
  if (left_ == 0) return {};
  Bytes keep;
  if (!source_.read_) {
    const auto all = source_.view(offset_, left_, keep);
    left_ = 0;
    return all;
  }
  const size_t count = size_t(std::min<uint64_t>(left_, kReadSize));
  if (offset_ > source_.size_ || count > source_.size_ - offset_)
    Damaged("read past the end of the archive");
  buffer_.resize(count);
  (*source_.read_)(offset_, buffer_);
  offset_ += count;
  left_ -= count;
  return buffer_;
}

Archive ReadArchive(const ArchiveSource& archive) {
  // Signature header: signature, version, CRC of the start header, then the start header.
  if (archive.size() < kSignatureHeaderSize) throw DataError("not a 7z archive (no signature)");
  Bytes keepSignature;
  const auto signature = archive.view(0, kSignatureHeaderSize, keepSignature);
  if (!std::equal(std::begin(kSignature), std::end(kSignature), signature.begin()))
    throw DataError("not a 7z archive (no signature)");
  ByteReader sig(signature, "damaged archive: signature header");
  sig.skip(sizeof kSignature);
  uint8_t major = sig.u8(), minor = sig.u8();
  if (major != 0)
    throw UnsupportedMethodError("unsupported archive version " + std::to_string(major) + "." +
                                 std::to_string(minor));
  uint32_t startHeaderCrc = sig.u32();
  if (Crc32(signature.subspan(12, 20)) != startHeaderCrc) Damaged("start header CRC mismatch");
  uint64_t nextOffset = sig.u64(), nextSize = sig.u64();
  uint32_t nextCrc = sig.u32();

  const uint64_t afterSignature = archive.size() - kSignatureHeaderSize;
  if (nextSize == 0) return Archive{};  // an archive of nothing
  if (nextOffset > afterSignature || nextSize > afterSignature - nextOffset)
    Damaged("header at offset " + std::to_string(nextOffset) + " (" + std::to_string(nextSize) +
            " bytes) past the end of the archive (" + std::to_string(archive.size()) + " bytes)");
  Bytes keepHeader;
  std::span<const uint8_t> header =
      archive.view(kSignatureHeaderSize + nextOffset, nextSize, keepHeader);
  if (Crc32(header) != nextCrc) Damaged("header CRC mismatch");

  Bytes decoded;
  for (int level = 0; level <= kMaxHeaderNesting; ++level) {
    ByteReader in(header, "damaged archive: header");
    uint8_t id = in.u8();
    if (id == kHeader) return read_Header(in, archive.size());
    if (id != kEncodedHeader) in.fail("unknown header type " + std::to_string(id));
    // Encoded header: a StreamsInfo whose one folder decodes to the real header.
    StreamsInfo s = read_StreamsInfo(in);
    LocatePackedStreams(s, archive.size());
    if (s.folders.empty()) in.fail("encoded header without a folder");
    // Header bytes describe items; they compress well, but not without bound.
    uint64_t maxHeader = kMinHeaderBound + uint64_t(archive.size()) * kHeaderRatioBound;
    for (uint64_t size : s.folders[0].unpackSizes)
      if (size > maxHeader)
        in.fail("encoded header of " + std::to_string(size) + " bytes in an archive of " +
                std::to_string(archive.size()));
    decoded = DecodeFolder(archive, s, 0);
    header = decoded;
  }
  Damaged("header nested too deeply");
}

}  // namespace setupkit::sevenzip

namespace setupkit {

std::vector<SevenZipItem> SevenZipList(std::span<const uint8_t> archive) {
  sevenzip::Archive a = sevenzip::ReadArchive(sevenzip::ArchiveSource(archive));
  std::vector<SevenZipItem> items;
  size_t stream = 0;
  for (const auto& f : a.files) {
    SevenZipItem item;
    item.name = sevenzip::Utf16ToUtf8(f.name);
    item.isDirectory = f.isDirectory || (f.attributes && (*f.attributes & 0x10));
    item.attributes = f.attributes;
    item.modificationTime = f.modificationTime;
    if (f.hasStream) {
      item.size = a.streams.subStreamSizes[stream];
      item.crc = a.streams.subStreamCrcs[stream];
      ++stream;
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace setupkit
