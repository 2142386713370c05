// Hostile blocks: a block that claims or inflates past what the format allows is damage, found
// before the reader holds more than a block's worth, whatever its file's record claims.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/byte_source.h"
#include "package/parallel_extract.h"
#include "package/sevenzip_block_codec.h"
#include "package/solid.h"

namespace setupkit {
namespace {

// A file record that claims a gigabyte, so that only the block bound stops a block.
constexpr int64_t kClaimed = int64_t(1) << 30;

Bytes Prefixed(const Bytes& block, uint32_t length) {
  Bytes out(4);
  StoreLE32(out.data(), length);
  out.insert(out.end(), block.begin(), block.end());
  return out;
}
Bytes Prefixed(const Bytes& block) { return Prefixed(block, uint32_t(block.size())); }

Bytes SevenZip(size_t zeros) {
  BlockCodecs codecs;
  RegisterSevenZipCodec(codecs);
  return codecs.Find(2)->Compress(Bytes(zeros, 0));
}

struct Outcome {
  std::string error;  // empty on success
  uint64_t given = 0;
};

// File 1's piece is `piece` at offset 16 of the payload stream; for the solid method `groupEnd` is
// where its entry's run ends in the group.
Outcome Extract(uint32_t method, const Bytes& piece, unsigned threads, bool streaming,
                uint64_t groupEnd = 0) {
  Bytes stream(16, 'L');
  stream.insert(stream.end(), piece.begin(), piece.end());
  stream.resize(stream.size() + 108, 0);
  FileTableEntry entry{1, 1, 0, 16, uint32_t(piece.size())};
  if (method == kSolidMethod) {
    entry.Reserved = uint32_t(groupEnd - 1);
    entry.Size = 1;
  }
  TCOMPILE_FILE_DATA record;
  record.Index = 1;
  record.Path = "Z:\\big.bin";
  record.Size = kClaimed;
  const PayloadIndex index(FileTable{entry}, {record});
  const PayloadSources sources = PayloadSources::Single(std::make_shared<MemorySource>(stream));
  BlockCodecs codecs;
  RegisterSevenZipCodec(codecs);

  Outcome out;
  ExtractCallbacks callbacks;
  callbacks.Begin = [](size_t) {};
  callbacks.Write = [&](size_t, std::span<const uint8_t> bytes) { out.given += bytes.size(); };
  callbacks.Finish = [&](size_t, std::exception_ptr e) {
    try {
      if (e) std::rethrow_exception(e);
    } catch (const DataError& x) {
      out.error = x.what();
    }
  };
  ExtractFiles(index, method, sources, codecs, {1}, callbacks,
               {.Threads = threads, .Streaming = streaming});
  if (method == kSolidMethod && out.error.empty()) {
    // The start-up reader keeps its group whole: the same bound holds for it.
    SolidPieceReader reader(codecs, index.All());
    try {
      reader.Extract(entry, sources, [](std::span<const uint8_t>) {});
    } catch (const DataError& x) {
      out.error = "start-up: " + std::string(x.what());
    }
  }
  return out;
}

TEST(BlockBound, HostileBlocksFailCleanly) {
  const Bytes zlibAtBound = ZlibCompress(Bytes(kMaxBlockBytes, 0));
  const Bytes zlibBomb = ZlibCompress(Bytes(kMaxBlockBytes + 1, 0));
  const Bytes sevenZipBomb = SevenZip(kMaxBlockBytes + 1);
  const Bytes group = SevenZip(1 << 20);
  struct Case {
    const char* name;
    uint32_t method;
    Bytes piece;
    uint64_t groupEnd;
    std::string error;  // a part of the message; empty when the file comes out whole
  };
  const std::vector<Case> cases = {
      {"stored block of a chunk and a byte", 0, Prefixed(Bytes(kMaxBlockBytes + 1, 'x')), 0,
       "the block at 20 says 5242881 bytes, more than a block may hold (5242880)"},
      {"zlib block of exactly a chunk", 1, Prefixed(zlibAtBound), 0, ""},
      {"zlib block inflating a byte past a chunk", 1, Prefixed(zlibBomb), 0,
       "holds more than 5242880 bytes"},
      {"zlib block stored longer than a block may be", 1,
       Prefixed(Bytes(kMaxStoredBlockBytes + 1, 'x')), 0, "more than a block may hold"},
      {"7z block whose item claims a chunk and a byte", 2, Prefixed(sevenZipBomb), 0, "5242881"},
      {"7z block stored longer than a block may be", 2,
       Prefixed(Bytes(kMaxStoredBlockBytes + 1, 'x')), 0, "more than a block may hold"},
      {"solid group the table reaches past the largest group", kSolidMethod, Prefixed(group),
       kSolidMaxGroupBytes + 1, "more than a group may hold (33554432)"},
      {"solid group that claims more than a group may be stored", kSolidMethod,
       Prefixed(Bytes(16, 'x'), uint32_t(kSolidMaxStoredGroupBytes + 1)), 1,
       "more than a group may hold"},
      {"solid group that decodes past where the table ends", kSolidMethod, Prefixed(group), 1000,
       "the group at 16 of volume 1"},
  };
  for (const Case& c : cases) {
    for (unsigned threads : {1u, 2u}) {
      for (bool streaming : {false, true}) {
        if (streaming && c.method != kSolidMethod) continue;
        SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads) +
                     (streaming ? ", streaming" : ""));
        const Outcome out = Extract(c.method, c.piece, threads, streaming, c.groupEnd);
        if (c.error.empty()) {
          EXPECT_EQ(out.error, "");
          EXPECT_EQ(out.given, kMaxBlockBytes);
        } else {
          EXPECT_EQ(out.error.rfind("damaged ", 0), 0u) << out.error;
          EXPECT_NE(out.error.find(c.error), std::string::npos) << out.error;
          // Nothing past the bound ever reached the writer.
          EXPECT_LE(out.given, c.method == kSolidMethod ? kSolidMaxGroupBytes : kMaxBlockBytes);
        }
      }
    }
  }
}

}  // namespace
}  // namespace setupkit
