#include "package/package_reader.h"

#include <algorithm>

#include "package/byte_source.h"

namespace setupkit {

Package ReadPackage(ByteSource& stream) {
  Package p;
  p.Trailer = ReadTrailer(stream);
  if (!p.Trailer.HasPackage()) return p;
  p.Block = SupportBlock::Read(stream, p.Trailer);
  std::span<const uint8_t> setupData = p.Block.SetupData(p.Trailer);
  p.Info.DataStream.assign(setupData.begin(), setupData.end());
  p.Info.Parse();
  p.Files = ReadFileTable(p.Block.Inflated(), p.Trailer.FileTableOffset, p.Trailer.FileCount);
  return p;
}

PayloadIndex::PayloadIndex(const Package& package)
    : PayloadIndex(package.Files, package.Info.FileList) {}

PayloadIndex::PayloadIndex(const FileTable& files, const std::vector<TCOMPILE_FILE_DATA>& records)
    : byIndex_(files) {
  std::stable_sort(
      byIndex_.begin(), byIndex_.end(),
      [](const FileTableEntry& a, const FileTableEntry& b) { return a.Index < b.Index; });
  for (const TCOMPILE_FILE_DATA& record : records)
    if (record.Kind != kProductFolder)
      sizes_.emplace(record.Index, uint64_t(std::max<int64_t>(record.Size, 0)));
}

std::span<const FileTableEntry> PayloadIndex::Pieces(uint32_t index) const {
  auto [first, last] = std::equal_range(
      byIndex_.begin(), byIndex_.end(), FileTableEntry{.Index = index},
      [](const FileTableEntry& a, const FileTableEntry& b) { return a.Index < b.Index; });
  return {first, last};
}

uint64_t PayloadIndex::RecordedSize(uint32_t index) const {
  auto it = sizes_.find(index);
  return it == sizes_.end() ? UINT64_MAX : it->second;
}

void ExtractFile(const PayloadIndex& files, const PayloadSources& sources, uint32_t index,
                 const ByteSink& dest, PieceReader& reader) {
  reader.Limit = files.RecordedSize(index);
  for (const FileTableEntry& entry : files.Pieces(index)) {
    std::shared_ptr<ByteSource> source = sources.OpenPayloadSource(entry.Volume);
    reader.ExtractPiece(*source, dest, entry);
  }
}

void ExtractFile(const Package& package, const PayloadSources& sources, uint32_t index,
                 const ByteSink& dest, PieceReader& reader) {
  ExtractFile(PayloadIndex(package), sources, index, dest, reader);
}

}  // namespace setupkit
