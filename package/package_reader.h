#pragma once
// A whole package as the engine loads it: trailer, support block, setup data, file table.
#include <cstdint>

#include "package/compile_info.h"
#include "package/file_table.h"
#include "package/payload.h"
#include "package/side_files.h"
#include "package/support_block.h"
#include "package/trailer.h"

namespace setupkit {

struct Package {
  PackageTrailer Trailer;
  SupportBlock Block;
  FileTable Files;
  TCompileInfo Info;
};

// Reads the trailer and, when PackageFlag is set, the support block, the setup data and the file
// table; with PackageFlag 0 nothing else is read.
Package ReadPackage(ByteSource& stream);

// The data of the file-list records with this index: all its pieces, in table order.
void ExtractFile(const Package& package, const PayloadSources& sources, uint32_t index,
                 const ByteSink& dest, PieceReader& reader);

}  // namespace setupkit
