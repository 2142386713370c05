#pragma once
// The Authenticode certificate table of a signed program: where it lies, so that data appended
// to the program (the appended form's package) is found before it.
#include <cstdint>
#include <optional>

namespace setupkit {

class ByteSource;

// A signing tool pads the signed content to this many bytes before it appends the table.
inline constexpr uint64_t kCertificateTableAlignment = 8;

struct PeCertificateTable {
  uint64_t Offset = 0;  // in the file; the security directory gives a file offset, not an RVA
  uint64_t Size = 0;
};

// The table the security directory of a PE image names, when it lies after the headers and ends
// exactly at the end of the file, as the signing tools place it. Nothing for anything else: not
// an image, unsigned, or a directory that points elsewhere (such a file is read as unsigned).
// Never throws on bad bytes; only a failing read of the source propagates.
std::optional<PeCertificateTable> FindCertificateTable(ByteSource& file);

// Where the signed content of the file ends: the start of its certificate table, or its size.
uint64_t SignedContentEnd(ByteSource& file);

}  // namespace setupkit
