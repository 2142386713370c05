#include "package/package_reader.h"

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

void ExtractFile(const Package& package, const PayloadSources& sources, uint32_t index,
                 const ByteSink& dest, PieceReader& reader) {
  for (const FileTableEntry& entry : PiecesOf(package.Files, index)) {
    std::shared_ptr<ByteSource> source = sources.OpenPayloadSource(entry.Volume);
    reader.ExtractPiece(*source, dest, entry);
  }
}

}  // namespace setupkit
