#include "package/solid.h"

#include <algorithm>
#include <string>

#include "common/bytes.h"
#include "common/errors.h"
#include "package/byte_source.h"

namespace setupkit {
namespace {

std::string GroupName(SolidGroupKey key) {
  return "the group at " + std::to_string(key.Offset) + " of volume " + std::to_string(key.Volume);
}

}  // namespace

uint64_t SolidGroupSize(uint64_t totalBytes) {
  // Enough groups for every core of a typical machine, none so small that it compresses badly.
  uint64_t size = (totalBytes + kSolidMinGroups - 1) / kSolidMinGroups;
  return std::clamp(size, kSolidMinGroupSize, kSolidGroupSize);
}

std::map<SolidGroupKey, uint64_t> SolidGroupEnds(std::span<const FileTableEntry> table) {
  std::map<SolidGroupKey, uint64_t> ends;
  for (const FileTableEntry& e : table) {
    if (e.Size == 0) continue;
    uint64_t& end = ends[GroupOf(e)];
    end = std::max(end, uint64_t(e.Reserved) + e.Size);
  }
  return ends;
}

namespace {

uint32_t GroupLength(SolidGroupKey key, ByteSource& source) {
  Bytes prefix = source.ReadExact(key.Offset, 4, "the length of " + GroupName(key));
  const uint32_t length = LoadLE32(prefix.data());
  if (length > kSolidMaxStoredGroupBytes)
    throw DamagedPackage(GroupName(key) + " says " + std::to_string(length) +
                         " bytes, more than a group may hold (" +
                         std::to_string(kSolidMaxStoredGroupBytes) + ")");
  return length;
}

}  // namespace

std::optional<SolidGroupPlace> LocateSolidGroup(SolidGroupKey key, const VolumeOpener& open) {
  std::shared_ptr<ByteSource> source = open(key.Volume);
  const uint32_t length = GroupLength(key, *source);
  const uint64_t offset = uint64_t(key.Offset) + 4;
  if (offset > source->Size() || length > source->Size() - offset) return std::nullopt;
  return SolidGroupPlace{std::move(source), offset, length};
}

Bytes ReadSolidGroup(SolidGroupKey key, bool split, const VolumeOpener& open) {
  std::shared_ptr<ByteSource> source = open(key.Volume);
  const uint32_t length = GroupLength(key, *source);
  Bytes archive;
  uint64_t pos = uint64_t(key.Offset) + 4;
  uint32_t volume = key.Volume;
  // Grown volume by volume, so a false length costs no more memory than the bytes really there.
  while (archive.size() < length) {
    const uint64_t size = source->Size();
    const uint64_t take = std::min<uint64_t>(length - archive.size(), size > pos ? size - pos : 0);
    if (take > 0) {
      Bytes part = source->ReadExact(pos, take, GroupName(key));
      if (archive.empty())
        archive = std::move(part);  // the whole group, unless it runs on into the next volume
      else
        archive.insert(archive.end(), part.begin(), part.end());
    }
    if (archive.size() == length) break;
    if (!split || volume == UINT32_MAX)
      throw DamagedPackage(GroupName(key) + " is cut short after " +
                           std::to_string(archive.size()) + " of " + std::to_string(length) +
                           " bytes");
    source = open(++volume);
    pos = 0;
    if (source->Size() == 0)
      throw DamagedPackage(GroupName(key) + " runs on into the empty volume " +
                           std::to_string(volume));
  }
  return archive;
}

namespace {

const BlockCodec& GroupCodec(const BlockCodecs& codecs, SolidGroupKey key, uint64_t end) {
  const BlockCodec* codec = codecs.Find(kSolidGroupCodec);
  if (!codec) throw DataError("no decoder for the groups of the solid method");
  if (end > kSolidMaxGroupBytes)
    throw DamagedPackage("the file table points " + std::to_string(end) + " bytes into " +
                         GroupName(key) + ", more than a group may hold (" +
                         std::to_string(kSolidMaxGroupBytes) + ")");
  return *codec;
}

[[noreturn]] void ShortGroup(SolidGroupKey key, uint64_t size, uint64_t end) {
  throw DamagedPackage(GroupName(key) + " holds " + std::to_string(size) +
                       " bytes, the file table points up to " + std::to_string(end));
}

}  // namespace

Bytes DecodeSolidGroup(const BlockCodecs& codecs, SolidGroupKey key,
                       std::span<const uint8_t> archive, uint64_t end) {
  const BlockCodec& codec = GroupCodec(codecs, key, end);
  Bytes bytes;
  try {
    bytes = codec.DecompressAtMost(archive, end);
  } catch (const std::exception& e) {
    throw DamagedPackage(GroupName(key) + ": " + e.what());
  }
  if (bytes.size() < end) ShortGroup(key, bytes.size(), end);
  return bytes;
}

namespace {

// Runs decode (a codec's streamed decode into the sink it is given) for the group at key.
void DecodeGroupTo(SolidGroupKey key, uint64_t end, const BlockCodec::Sink& sink,
                   const std::function<void(const BlockCodec::Sink&)>& decode) {
  uint64_t size = 0;
  // What the sink throws is the caller's, not a fault of the group.
  std::exception_ptr sinkFailure;
  try {
    decode([&](std::span<const uint8_t> bytes) {
      size += bytes.size();
      try {
        sink(bytes);
      } catch (...) {
        sinkFailure = std::current_exception();
        throw;
      }
    });
  } catch (const std::exception& e) {
    if (sinkFailure) std::rethrow_exception(sinkFailure);
    throw DamagedPackage(GroupName(key) + ": " + e.what());
  } catch (...) {
    if (sinkFailure) std::rethrow_exception(sinkFailure);
    throw;
  }
  if (size < end) ShortGroup(key, size, end);
}

}  // namespace

void DecodeSolidGroupTo(const BlockCodecs& codecs, SolidGroupKey key,
                        std::span<const uint8_t> archive, uint64_t end,
                        const BlockCodec::Sink& sink) {
  const BlockCodec& codec = GroupCodec(codecs, key, end);
  DecodeGroupTo(key, end, sink, [&](const BlockCodec::Sink& counted) {
    codec.DecompressTo(archive, end, counted);
  });
}

void DecodeSolidGroupTo(const BlockCodecs& codecs, SolidGroupKey key, uint64_t length,
                        const BlockCodec::Reader& read, uint64_t end,
                        const BlockCodec::Sink& sink) {
  const BlockCodec& codec = GroupCodec(codecs, key, end);
  DecodeGroupTo(key, end, sink, [&](const BlockCodec::Sink& counted) {
    codec.DecompressStreamTo(length, read, end, counted);
  });
}

SolidPieceReader::SolidPieceReader(const BlockCodecs& codecs, std::span<const FileTableEntry> table)
    : codecs_(codecs), ends_(SolidGroupEnds(table)) {}

void SolidPieceReader::Extract(const FileTableEntry& entry, const PayloadSources& sources,
                               const ByteSink& dest) {
  if (entry.Size == 0) return;
  const SolidGroupKey key = GroupOf(entry);
  if (!hasGroup_ || key != cached_) {
    hasGroup_ = false;
    group_.clear();
    group_.shrink_to_fit();
    const Bytes archive = ReadSolidGroup(
        key, sources.IsSplit(), [&](uint32_t volume) { return sources.OpenPayloadSource(volume); });
    group_ = DecodeSolidGroup(codecs_, key, archive, ends_.at(key));
    cached_ = key;
    hasGroup_ = true;
  }
  dest(std::span<const uint8_t>(group_).subspan(entry.Reserved, entry.Size));
}

}  // namespace setupkit
