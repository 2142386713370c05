#include "package/pe_signature.h"

#include <cstring>

#include "common/bytes.h"
#include "package/byte_source.h"

namespace setupkit {
namespace {

constexpr uint32_t kSecurityDirectory = 4;

// Up to count bytes at offset; fewer at the end of the file.
Bytes ReadSome(ByteSource& file, uint64_t offset, size_t count) {
  Bytes bytes(count);
  bytes.resize(file.ReadAt(offset, bytes));
  return bytes;
}

}  // namespace

std::optional<PeCertificateTable> FindCertificateTable(ByteSource& file) {
  const uint64_t size = file.Size();
  const Bytes dos = ReadSome(file, 0, 64);
  if (dos.size() < 64 || dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
  const uint64_t pe = LoadLE32(&dos[0x3C]);
  // The signature, the COFF header and the optional header up to its data directories.
  const Bytes head = ReadSome(file, pe, 24 + 112 + 8 * (kSecurityDirectory + 1));
  if (head.size() < 24 + 2 || std::memcmp(head.data(), "PE\0\0", 4) != 0) return std::nullopt;
  const uint16_t optionalSize = LoadLE16(&head[20]);
  const uint16_t magic = LoadLE16(&head[24]);
  const size_t directories = magic == 0x10B ? 96 : magic == 0x20B ? 112 : 0;
  const size_t entry = directories + 8 * kSecurityDirectory;
  if (!directories || optionalSize < entry + 8 || head.size() < 24 + entry + 8) return std::nullopt;
  if (LoadLE32(&head[24 + directories - 4]) <= kSecurityDirectory) return std::nullopt;
  const uint64_t offset = LoadLE32(&head[24 + entry]);
  const uint64_t length = LoadLE32(&head[24 + entry + 4]);
  const uint64_t headersEnd = pe + 24 + optionalSize;
  if (length == 0 || offset < headersEnd || offset > size || length != size - offset)
    return std::nullopt;
  return PeCertificateTable{offset, length};
}

uint64_t SignedContentEnd(ByteSource& file) {
  const std::optional<PeCertificateTable> table = FindCertificateTable(file);
  return table ? table->Offset : file.Size();
}

}  // namespace setupkit
