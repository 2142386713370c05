#pragma once
// Extracting many files with their blocks decoded on several threads: one thread reads the blocks
// in one pass, workers decode them, and the caller's thread receives the bytes in file order, so
// what it sees does not depend on the thread count.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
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
};

struct ParallelExtractOptions {
  // Decoding threads; 0 = one per core; 1 = everything on the caller's thread, block by block.
  unsigned Threads = 0;
  // Blocks read but not yet written, which bounds the memory; 0 = four per thread, so that
  // the other workers keep decoding while a slow block holds up the writer.
  size_t MaxInFlight = 0;
};

// The data of the file-list records with these indexes (all pieces of each, in table order).
void ExtractFiles(const Package& package, const PayloadSources& sources, const BlockCodecs& codecs,
                  const std::vector<uint32_t>& indexes, const ExtractCallbacks& callbacks,
                  const ParallelExtractOptions& options = {});

}  // namespace setupkit
