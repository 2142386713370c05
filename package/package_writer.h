#pragma once
// Writes packages: the appended form (launcher image, payload pieces, support block, trailer), the
// resource form (the same stream as the launcher's "ISPA"/"MEDIA" resource) and the split form
// ("_Setup.dat" plus "Data\_NNNN.dat" volumes).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "package/block_codec.h"
#include "package/compile_info.h"
#include "package/file_table.h"
#include "package/payload.h"
#include "package/split_hashes.h"
#include "package/trailer.h"

namespace setupkit {

class ByteSource;

enum class PackageForm { Appended, Split, Resource };

// Opens the bytes of one payload file when the writer reaches it, so only a few are open at once.
using PayloadOpener = std::function<std::unique_ptr<ByteSource>()>;

struct PackageContents {
  // Header (UninstallKeyName) and the five lists. Size of every record with payload is set from
  // its bytes.
  TCompileInfo Setup;
  // Data of the file-list records, by Index; folders have none.
  std::map<uint32_t, PayloadOpener> Payload;
  Bytes ZipLib, SevenZipLib, MusicLib, Uninstaller, Engine;
};

inline constexpr uint64_t kDefaultVolumeSize = 100ull * 1024 * 1024;

struct WriteOptions {
  // 0 stored, 1 zlib, 2 7z blocks, 3 (kSolidMethod) solid groups of 7z archives.
  uint32_t Method = 1;
  PackageForm Form = PackageForm::Appended;
  // Appended form: the front of the setup program. Resource form: the program that receives the
  // package as a resource. Split form: written beside "_Setup.dat" as LauncherName when not empty,
  // with the package's SplitHashes as its "ISPA"/"SPLIT" resource (bytes that are no program, as
  // tests use, are written as they are).
  Bytes LauncherImage;
  std::string LauncherName = "Setup.exe";
  // Split form: a volume is closed before a block that would take it past this size; a block
  // larger than the size gets a volume of its own.
  uint64_t VolumeSize = kDefaultVolumeSize;
  size_t ChunkSize = kChunkSize;
  // Solid method: bytes of input per group; 0 = sized to the payload (SolidGroupSize).
  uint64_t SolidGroupSize = 0;
  // Blocks compressed at once; 0 = one per core. The output does not depend on it.
  unsigned Threads = 0;
  // Chunks of x86 programs (by content) go to the codec's CompressCode, for its branch filter.
  bool BranchFilter = true;
  // Null: the built-in codecs (stored and zlib).
  const BlockCodecs* Codecs = nullptr;
  // Called after each block is written, with the payload bytes taken in so far and in all.
  std::function<void(uint64_t done, uint64_t total)> OnProgress;
};

struct WriteResult {
  PackageTrailer Trailer;
  FileTable Files;
  uint32_t Volumes = 0;  // split form
  SplitHashes Hashes;    // split form
};

// Appended and resource form: out is the setup program's file. Split form: out is a folder that
// receives the launcher, "_Setup.dat" and "Data/_NNNN.dat". Files are written under temporary names
// and renamed when complete.
WriteResult WritePackage(PackageContents contents, const WriteOptions& options,
                         const std::filesystem::path& out);

// A build-machine path as the setup data records it: a Windows path with backslashes; on Linux
// "Z:" stands for the root, as Wine maps it.
std::string BuildMachinePath(std::string_view absoluteHostPath);

}  // namespace setupkit
