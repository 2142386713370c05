#include "package/split_hashes.h"

#include <algorithm>

#include "package/byte_source.h"

namespace setupkit {
namespace {

// "SKSPLIT1" in file order.
constexpr uint64_t kMagic = 0x3154494C50534B53;
constexpr size_t kFileHashSize = 8 + 32;
// Reading pieces: large enough to be quick, small enough for a 32-bit process.
constexpr size_t kReadPiece = 1 << 20;

void WriteFileHash(ByteWriter& out, const FileHash& hash) {
  out.u64(hash.Size);
  out.bytes(hash.Digest);
}

FileHash ReadFileHash(ByteReader& in) {
  FileHash hash;
  hash.Size = in.u64();
  const std::span<const uint8_t> digest = in.bytes(hash.Digest.size());
  std::copy(digest.begin(), digest.end(), hash.Digest.begin());
  return hash;
}

}  // namespace

Bytes SplitHashes::Serialize() const {
  ByteWriter out;
  out.u64(kMagic);
  out.u32(uint32_t(Volumes.size()));
  WriteFileHash(out, SideFile);
  for (const FileHash& volume : Volumes) WriteFileHash(out, volume);
  return out.take();
}

SplitHashes SplitHashes::Parse(std::span<const uint8_t> bytes) {
  ByteReader in(bytes, "damaged package: the hashes of the split package");
  if (in.u64() != kMagic)
    throw DamagedPackage("the hashes of the split package are of an unknown kind");
  const uint32_t count = in.u32();
  // The count is believed only as far as the bytes go.
  if (uint64_t(count) + 1 > in.remaining() / kFileHashSize || in.remaining() % kFileHashSize)
    throw DamagedPackage("the hashes of the split package do not hold " + std::to_string(count) +
                         " data files");
  SplitHashes hashes;
  hashes.SideFile = ReadFileHash(in);
  hashes.Volumes.reserve(count);
  for (uint32_t i = 0; i < count; ++i) hashes.Volumes.push_back(ReadFileHash(in));
  return hashes;
}

FileHash HashOf(ByteSource& source) {
  FileHash hash;
  hash.Size = source.Size();
  Sha256 sha;
  Bytes piece(size_t(std::min<uint64_t>(hash.Size, kReadPiece)));
  for (uint64_t at = 0; at < hash.Size;) {
    const size_t want = size_t(std::min<uint64_t>(piece.size(), hash.Size - at));
    const size_t got = source.ReadAt(at, std::span<uint8_t>(piece.data(), want));
    if (got == 0) break;
    sha.Update(std::span<const uint8_t>(piece.data(), got));
    at += got;
  }
  hash.Digest = sha.Final();
  return hash;
}

void CheckFileHash(ByteSource& source, const FileHash& expected, const std::string& what) {
  // The size first: a file of another size is not read at all.
  if (source.Size() != expected.Size || HashOf(source) != expected)
    throw DamagedPackage(what + " does not match the setup program");
}

}  // namespace setupkit
