#include "package/trailer.h"

#include <algorithm>
#include <cstring>

#include "package/byte_source.h"
#include "package/pe_signature.h"

namespace setupkit {

// The record is 27 little-endian words in the member order above.
PackageTrailer PackageTrailer::Parse(std::span<const uint8_t, kTrailerSize> bytes) {
  uint32_t words[kTrailerSize / 4];
  for (size_t i = 0; i < kTrailerSize / 4; ++i) words[i] = LoadLE32(bytes.data() + 4 * i);
  PackageTrailer t;
  std::memcpy(&t, words, sizeof t);
  return t;
}

std::array<uint8_t, kTrailerSize> PackageTrailer::Serialize() const {
  uint32_t words[kTrailerSize / 4];
  std::memcpy(words, this, sizeof words);
  std::array<uint8_t, kTrailerSize> out;
  for (size_t i = 0; i < kTrailerSize / 4; ++i) StoreLE32(out.data() + 4 * i, words[i]);
  return out;
}

namespace {

PackageTrailer TrailerAt(ByteSource& stream, uint64_t offset) {
  Bytes raw = stream.ReadExact(offset, kTrailerSize, "the trailer");
  return PackageTrailer::Parse(std::span<const uint8_t, kTrailerSize>(raw.data(), kTrailerSize));
}

struct FoundTrailer {
  PackageTrailer Trailer;
  uint64_t Offset = 0;
};

bool Closes(const PackageTrailer& t, uint64_t at) {
  return uint64_t(t.BlockOffset) + t.BlockSize == at;
}

FoundTrailer FindTrailer(ByteSource& stream) {
  // A signed setup program ends with its certificate table; the package ends where the signed
  // content does.
  const uint64_t size = SignedContentEnd(stream);
  if (size < kTrailerSize)
    throw DamagedPackage("the stream is " + std::to_string(size) +
                         " bytes, too short for the 108-byte trailer");
  const FoundTrailer last{TrailerAt(stream, size - kTrailerSize), size - kTrailerSize};
  if (size == stream.Size() || Closes(last.Trailer, last.Offset)) return last;
  // Signed after a build that did not end on the table's alignment: the signing tool put up to
  // seven zero bytes after the trailer, which still ends where its support block says.
  const Bytes tail = stream.ReadExact(size - std::min<uint64_t>(size, kCertificateTableAlignment),
                                      std::min<uint64_t>(size, kCertificateTableAlignment),
                                      "the end of the signed content");
  for (uint64_t pad = 1; pad < kCertificateTableAlignment && pad <= tail.size() &&
                         tail[tail.size() - pad] == 0 && size >= kTrailerSize + pad;
       ++pad) {
    const FoundTrailer padded{TrailerAt(stream, size - pad - kTrailerSize),
                              size - pad - kTrailerSize};
    if (Closes(padded.Trailer, padded.Offset)) return padded;
  }
  return last;
}

}  // namespace

PackageTrailer ReadTrailer(ByteSource& stream) { return FindTrailer(stream).Trailer; }

bool EndsWithPackage(ByteSource& stream) {
  if (SignedContentEnd(stream) < kTrailerSize) return false;
  const FoundTrailer found = FindTrailer(stream);
  return Closes(found.Trailer, found.Offset);
}

}  // namespace setupkit
