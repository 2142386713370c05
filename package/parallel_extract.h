#pragma once
// Extracting many files with their blocks decoded on several threads: one thread reads the blocks
// in one pass, workers decode them, and the caller's thread receives the bytes in file order, so
// what it sees does not depend on the thread count.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "package/block_codec.h"
#include "package/package_reader.h"

namespace setupkit {

// Called on the caller's thread, file after file; `file` is a position in the index list.
struct ExtractCallbacks {
  // Before the first bytes of a file, also of an empty one. Throwing ends the whole run.
  std::function<void(size_t file)> Begin;
  // The file's decoded bytes in order. Throwing fails this file alone.
  std::function<void(size_t file, std::span<const uint8_t> bytes)> Write;
  // After the file's last bytes, with its first failure (null on success); later bytes of a
  // failed file are not passed on. Throwing ends the whole run.
  std::function<void(size_t file, std::exception_ptr error)> Finish;
  // Optional: opens the source of a volume's pieces, on the caller's thread, once every byte read
  // from the volume before has been written, so that it may ask for the next disc. A source is
  // kept while the following pieces lie in the same volume and released on the caller's thread.
  // Throwing ends the whole run. Without it the reading thread opens the sources itself.
  std::function<std::shared_ptr<ByteSource>(uint32_t volume)> OpenVolume;
};

struct ParallelExtractOptions {
  // Decoding threads; 0 = one per core; 1 = everything on the caller's thread, block by block.
  unsigned Threads = 0;
  // Blocks read but not yet written, which bounds the memory; 0 = four per thread, so that
  // the other workers keep decoding while a slow block holds up the writer. For the solid
  // method, groups; 0 = one per thread.
  size_t MaxInFlight = 0;
  // Solid method: a group's bytes are written while it is decoded, so a few MiB per group are
  // held rather than whole groups, and its checksum is checked at its end: a damaged group fails
  // the file being written when the damage shows, at the latest the group's last file, after
  // earlier files of the group were finished. For callers that undo the whole run on any failure
  // (the install run). At least one worker decodes, also with Threads 1.
  bool Streaming = false;
};

// The data of the file-list records with these indexes (all pieces of each, in table order),
// whose blocks are compressed with `method` (the solid method included). A file whose blocks decode
// to more than its record's Size fails with DataError.
void ExtractFiles(const PayloadIndex& files, uint32_t method, const PayloadSources& sources,
                  const BlockCodecs& codecs, const std::vector<uint32_t>& indexes,
                  const ExtractCallbacks& callbacks, const ParallelExtractOptions& options = {});

inline void ExtractFiles(const Package& package, const PayloadSources& sources,
                         const BlockCodecs& codecs, const std::vector<uint32_t>& indexes,
                         const ExtractCallbacks& callbacks,
                         const ParallelExtractOptions& options = {}) {
  ExtractFiles(PayloadIndex(package), package.Trailer.Method, sources, codecs, indexes, callbacks,
               options);
}

}  // namespace setupkit
