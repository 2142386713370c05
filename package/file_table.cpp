#include "package/file_table.h"

#include <string>

namespace setupkit {

FileTable ReadFileTable(std::span<const uint8_t> block, uint32_t offset, uint32_t count) {
  uint64_t bytes = uint64_t(count) * kFileTableEntrySize;
  if (offset > block.size() || bytes > block.size() - offset)
    throw DamagedPackage("the file table (" + std::to_string(count) + " entries at " +
                         std::to_string(offset) + ") lies past the end of the support block (" +
                         std::to_string(block.size()) + " bytes)");
  ByteReader r(block.subspan(offset, size_t(bytes)), "damaged package: file table");
  FileTable table;
  table.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    FileTableEntry e;
    e.Index = r.u32();
    e.Volume = r.u32();
    e.Reserved = r.u32();
    e.Offset = r.u32();
    e.Size = r.u32();
    table.push_back(e);
  }
  return table;
}

Bytes WriteFileTable(const FileTable& table) {
  ByteWriter w;
  for (const FileTableEntry& e : table) {
    w.u32(e.Index);
    w.u32(e.Volume);
    w.u32(e.Reserved);
    w.u32(e.Offset);
    w.u32(e.Size);
  }
  return w.take();
}

std::vector<FileTableEntry> PiecesOf(const FileTable& table, uint32_t index) {
  std::vector<FileTableEntry> pieces;
  for (const FileTableEntry& e : table)
    if (e.Index == index) pieces.push_back(e);
  return pieces;
}

}  // namespace setupkit
