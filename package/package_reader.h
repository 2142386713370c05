#pragma once
// A whole package as the engine loads it: trailer, support block, setup data, file table.
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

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

// The pieces and the recorded size of each file index, gathered in one pass over the tables so
// that looking up every file stays linear in their length.
class PayloadIndex {
 public:
  explicit PayloadIndex(const Package& package);
  PayloadIndex(const FileTable& files, const std::vector<TCOMPILE_FILE_DATA>& records);
  // In table order.
  std::span<const FileTableEntry> Pieces(uint32_t index) const;
  // The Size of the first file-list record with this index: no more may its pieces decode to.
  // UINT64_MAX when no record has the index.
  uint64_t RecordedSize(uint32_t index) const;
  // Every entry, by index.
  std::span<const FileTableEntry> All() const { return byIndex_; }

 private:
  std::vector<FileTableEntry> byIndex_;
  std::unordered_map<uint32_t, uint64_t> sizes_;
};

// The data of the file-list records with this index: all its pieces, in table order; DataError
// when they decode to more than the record's Size.
void ExtractFile(const Package& package, const PayloadSources& sources, uint32_t index,
                 const ByteSink& dest, PieceReader& reader);
void ExtractFile(const PayloadIndex& files, const PayloadSources& sources, uint32_t index,
                 const ByteSink& dest, PieceReader& reader);

}  // namespace setupkit
