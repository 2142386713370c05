#include "package/payload.h"

#include <gtest/gtest.h>

#include "package/byte_source.h"
#include "tests/unit/support/test_support.h"

namespace setupkit {
namespace {

// Blocks of a piece: each chunk encoded, behind its 32-bit length.
Bytes MakePiece(const std::vector<Bytes>& chunks, const BlockCodec* codec) {
  ByteWriter w;
  for (const Bytes& chunk : chunks) {
    Bytes block = codec ? codec->Compress(chunk) : chunk;
    w.u32(uint32_t(block.size()));
    w.bytes(block);
  }
  return w.take();
}

using test::Pattern;

// Stands in for a decoder the engine supplies: bytes inverted.
class InvertCodec : public BlockCodec {
 public:
  Bytes Compress(std::span<const uint8_t> chunk) const override { return Invert(chunk); }
  Bytes Decompress(std::span<const uint8_t> block) const override { return Invert(block); }
  static Bytes Invert(std::span<const uint8_t> b) {
    Bytes out(b.begin(), b.end());
    for (uint8_t& c : out) c = uint8_t(~c);
    return out;
  }
};

struct Extracted {
  Bytes output;
  std::vector<uint64_t> progress;  // done counter at each call
  uint64_t total = 0;
};

Extracted ExtractWith(uint32_t method, const BlockCodecs& codecs, const Bytes& stream,
                      FileTableEntry entry, bool startUp, uint64_t initialTotal = 0) {
  MemorySource source(stream);
  PieceReader reader(method, codecs);
  reader.Total = initialTotal;
  reader.CurrentFile = "C:\\x";
  Extracted e;
  reader.OnProgress = [&](const std::string& name, uint64_t done, uint64_t) {
    EXPECT_EQ(name, "C:\\x");
    e.progress.push_back(done);
  };
  ByteSink sink = [&](std::span<const uint8_t> b) {
    e.output.insert(e.output.end(), b.begin(), b.end());
  };
  if (startUp)
    reader.ExtractPieceAt(entry.Offset, entry.Size, source, sink);
  else
    reader.ExtractPiece(source, sink, entry);
  e.total = reader.Total;
  return e;
}

TEST(PieceReader, DecodesBlocksByMethod) {
  BlockCodecs codecs;
  codecs.Register(2, std::make_shared<InvertCodec>());
  const Bytes a = Pattern(395, 1), b = Pattern(1000, 2), c = Pattern(3, 3);
  Bytes ab = a;
  ab.insert(ab.end(), b.begin(), b.end());
  struct Case {
    const char* name;
    uint32_t method;
    std::vector<Bytes> chunks;
    Bytes expected;
  } cases[] = {
      {"stored, one block of 395 bytes", 0, {a}, a},
      {"zlib, two blocks", 1, {a, b}, ab},
      {"decoder given by the caller", 2, {a, b}, ab},
      {"method 3 gives no bytes", 3, {a, c}, {}},
  };
  for (const Case& k : cases) {
    const BlockCodec* codec = k.method <= 2 ? codecs.Find(k.method) : nullptr;
    Bytes piece = MakePiece(k.chunks, codec);
    // The piece lies after some filler, at an absolute offset.
    Bytes stream(800 + piece.size(), 0xEE);
    std::copy(piece.begin(), piece.end(), stream.begin() + 800);
    FileTableEntry entry{1, 1, 0, 800, uint32_t(piece.size())};
    Extracted e = ExtractWith(k.method, codecs, stream, entry, false);
    EXPECT_EQ(e.output, k.expected) << k.name;
    EXPECT_EQ(e.progress.size(), k.chunks.size()) << k.name;
  }
}

TEST(PieceReader, CountersOfTheTwoFlavours) {
  BlockCodecs codecs;
  const Bytes a = Pattern(5000, 1), b = Pattern(700, 2);
  Bytes piece = MakePiece({a, b}, codecs.Find(1));
  FileTableEntry entry{1, 1, 0, 0, uint32_t(piece.size())};
  uint64_t firstBlock = LoadLE32(piece.data());

  // Install flavour: decoded bytes; a total of 0 follows the done counter.
  Extracted install = ExtractWith(1, codecs, piece, entry, false);
  EXPECT_EQ(install.progress, (std::vector<uint64_t>{5000, 5700}));
  EXPECT_EQ(install.total, 5000u);  // set once, from the first block
  EXPECT_EQ(ExtractWith(1, codecs, piece, entry, false, 99999).total, 99999u);

  // Start-up flavour: block bytes read, total left alone.
  Extracted startUp = ExtractWith(1, codecs, piece, entry, true);
  EXPECT_EQ(startUp.progress, (std::vector<uint64_t>{firstBlock, piece.size() - 8}));
  EXPECT_EQ(startUp.total, 0u);
  EXPECT_EQ(startUp.output, install.output);
}

TEST(PieceReader, EmptyPieceWritesNothing) {
  BlockCodecs codecs;
  Extracted e = ExtractWith(1, codecs, Bytes(10), FileTableEntry{1, 1, 0, 10, 0}, false);
  EXPECT_TRUE(e.output.empty());
  EXPECT_TRUE(e.progress.empty());
}

TEST(PieceReader, Method2WithoutDecoderIsAnError) {
  BlockCodecs codecs;
  Bytes piece = MakePiece({Pattern(10, 0)}, nullptr);
  EXPECT_THROW(
      ExtractWith(2, codecs, piece, FileTableEntry{1, 1, 0, 0, uint32_t(piece.size())}, false),
      std::runtime_error);
}

TEST(FileTable, PiecesOfOneIndexInTableOrder) {
  FileTable table = {{3, 1, 0, 0, 10}, {5, 1, 0, 10, 20}, {3, 2, 0, 0, 7}, {4, 2, 0, 7, 0}};
  Bytes raw = WriteFileTable(table);
  ASSERT_EQ(raw.size(), 4 * kFileTableEntrySize);
  Bytes block(13, 0);  // the table need not start the block
  block.insert(block.end(), raw.begin(), raw.end());
  FileTable read = ReadFileTable(block, 13, 4);
  EXPECT_EQ(read, table);
  EXPECT_EQ(PiecesOf(read, 3), (std::vector<FileTableEntry>{table[0], table[2]}));
  EXPECT_TRUE(PiecesOf(read, 9).empty());
}

}  // namespace
}  // namespace setupkit
