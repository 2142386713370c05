#pragma once
// The file table: where each payload piece lies.
#include <cstdint>
#include <span>
#include <vector>

#include "common/bytes.h"

namespace setupkit {

inline constexpr size_t kFileTableEntrySize = 20;

struct FileTableEntry {
  uint32_t Index = 0;   // file-list record whose data the piece holds
  uint32_t Volume = 1;  // data file of a split package, from 1
  uint32_t Reserved = 0;
  uint32_t Offset = 0;  // first block, from the start of its source stream
  uint32_t Size = 0;    // bytes of the piece, length prefixes included

  bool operator==(const FileTableEntry&) const = default;
};

using FileTable = std::vector<FileTableEntry>;

// count entries at offset of the inflated support block.
FileTable ReadFileTable(std::span<const uint8_t> inflatedBlock, uint32_t offset, uint32_t count);
Bytes WriteFileTable(const FileTable& table);
// The entries of one file, in table order.
std::vector<FileTableEntry> PiecesOf(const FileTable& table, uint32_t index);

}  // namespace setupkit
