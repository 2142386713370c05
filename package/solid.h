#pragma once
// The solid method: the files' bytes end to end, cut into a few large groups, each group one 7z
// archive decoded by the method-2 codec. A group is stored like a block (a 32-bit length, then the
// archive) and may run on into the next volumes; each file-table entry names one file's run of
// bytes inside one group (docs/solid.md).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "package/block_codec.h"
#include "package/file_table.h"
#include "package/payload.h"
#include "package/side_files.h"

namespace setupkit {

class ByteSource;
class PayloadIndex;
struct ExtractCallbacks;

inline constexpr uint32_t kSolidMethod = 3;
// The codec whose archives hold the groups.
inline constexpr uint32_t kSolidGroupCodec = 2;
// Bytes of input per group when the package is large enough to fill every core with groups.
inline constexpr uint64_t kSolidGroupSize = 32ull << 20;
// Least input per group: below it a group costs more ratio than its thread gains.
inline constexpr uint64_t kSolidMinGroupSize = 4ull << 20;
// Groups a package is cut into at least, when its size allows.
inline constexpr uint64_t kSolidMinGroups = 8;
// The groups' LZMA dictionary at most: an encoder needs about ten times it and the build runs
// one per thread; the setup holds it once per decoding thread.
inline constexpr uint32_t kSolidMaxDictionary = 4u << 20;
// The largest group the reader takes, decoded: more is a damaged package. Extraction holds a
// group's bytes until the group is checked, so this bounds its memory for any input.
inline constexpr uint64_t kSolidMaxGroupBytes = kSolidGroupSize;
// ...and stored: a group that does not compress grows by the archive's framing only.
inline constexpr uint64_t kSolidMaxStoredGroupBytes =
    kSolidMaxGroupBytes + kSolidMaxGroupBytes / 16 + 65536;

// The input bytes per group for a payload of totalBytes.
uint64_t SolidGroupSize(uint64_t totalBytes);

// Where a group starts: its length prefix.
struct SolidGroupKey {
  uint32_t Volume = 0;
  uint32_t Offset = 0;
  auto operator<=>(const SolidGroupKey&) const = default;
};

inline SolidGroupKey GroupOf(const FileTableEntry& e) { return {e.Volume, e.Offset}; }

// The decoded bytes each group must hold: the furthest end of the runs the table points into it.
std::map<SolidGroupKey, uint64_t> SolidGroupEnds(std::span<const FileTableEntry> table);

// Opens the source of a volume; the readers pass their own (a disc prompt, a kept source).
using VolumeOpener = std::function<std::shared_ptr<ByteSource>(uint32_t volume)>;

// The archive of the group at key, following it into the next volumes of a split package.
// DamagedPackage when it is cut short or longer than any group may be.
Bytes ReadSolidGroup(SolidGroupKey key, bool split, const VolumeOpener& open);

// A group's archive where it lies, for reading it on demand.
struct SolidGroupPlace {
  std::shared_ptr<ByteSource> Source;
  uint64_t Offset = 0;  // of the archive, behind its length
  uint32_t Length = 0;
};

// Where the archive of the group at key lies when it is all in its volume; nullopt when it runs
// on into the next (ReadSolidGroup follows it). DamagedPackage as ReadSolidGroup.
std::optional<SolidGroupPlace> LocateSolidGroup(SolidGroupKey key, const VolumeOpener& open);

// The group's bytes, at most `end` of them; DamagedPackage naming the group when it cannot be
// decoded or holds fewer than `end` bytes.
Bytes DecodeSolidGroup(const BlockCodecs& codecs, SolidGroupKey key,
                       std::span<const uint8_t> archive, uint64_t end);

// The same, the bytes passed to sink as they are decoded (a damaged group may throw after
// giving some); what the sink throws comes out unchanged.
void DecodeSolidGroupTo(const BlockCodecs& codecs, SolidGroupKey key,
                        std::span<const uint8_t> archive, uint64_t end,
                        const BlockCodec::Sink& sink);
// The same, the archive of `length` bytes read through `read` as it is decoded.
void DecodeSolidGroupTo(const BlockCodecs& codecs, SolidGroupKey key, uint64_t length,
                        const BlockCodec::Reader& read, uint64_t end, const BlockCodec::Sink& sink);

// Reads single entries, keeping the last group decoded so the next file of the same group costs
// nothing: the engine's start-up files, read one after the other.
class SolidPieceReader {
 public:
  // codecs and table must outlive the reader.
  SolidPieceReader(const BlockCodecs& codecs, std::span<const FileTableEntry> table);
  void Extract(const FileTableEntry& entry, const PayloadSources& sources, const ByteSink& dest);

 private:
  const BlockCodecs& codecs_;
  std::map<SolidGroupKey, uint64_t> ends_;
  SolidGroupKey cached_;
  Bytes group_;
  bool hasGroup_ = false;
};

// The files of these indexes, as ExtractFiles gives them: groups read in order on the caller's
// thread, decoded on `threads` workers with at most `maxGroups` read and not yet written, and
// each file's runs written from its groups. With `streaming`, see ParallelExtractOptions.
void ExtractSolidFiles(const PayloadIndex& files, const PayloadSources& sources,
                       const BlockCodecs& codecs, const std::vector<uint32_t>& indexes,
                       const ExtractCallbacks& callbacks, unsigned threads, size_t maxGroups,
                       bool streaming);

}  // namespace setupkit
