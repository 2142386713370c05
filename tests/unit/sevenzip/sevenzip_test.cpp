// The codec on its own: round trips, the dictionary rule, 7z numbers and damaged archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "libs/sevenzip/archive_format.h"
#include "libs/sevenzip/bcj_x86.h"
#include "libs/sevenzip/lzma_codec.h"
#include "libs/sevenzip/sevenzip.h"
#include "test_data.h"

namespace setupkit {
namespace {

constexpr uint64_t kTime = 0x01DD8C902A2BBB5CULL;  // some FILETIME in 2027

using test::ProgramBytes;
using test::RandomBytes;
using test::SemiRandomBytes;
using test::TextBytes;

struct RoundTripCase {
  const char* name;
  Bytes data;
  SevenZipOptions options = {};
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class SevenZipRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(SevenZipRoundTrip, GivesBackTheInput) {
  const RoundTripCase& c = GetParam();
  Bytes archive = SevenZipCompress(c.data, kTime, c.options);
  EXPECT_EQ(SevenZipExtractFirst(archive), c.data);
  auto items = SevenZipList(archive);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, kSevenZipItemName);
  EXPECT_EQ(items[0].size, c.data.size());
  EXPECT_FALSE(items[0].isDirectory);
  EXPECT_EQ(items[0].attributes, kSevenZipItemAttributes);
  EXPECT_EQ(items[0].modificationTime, kTime);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SevenZipRoundTrip,
    ::testing::Values(
        RoundTripCase{"Empty", {}}, RoundTripCase{"OneByte", {0x42}},
        RoundTripCase{"Text3MB", TextBytes(3 << 20, 1)},
        RoundTripCase{"Incompressible300KB", RandomBytes(300 << 10, 2)},
        RoundTripCase{"Zeros5MiB", Bytes(5 << 20, 0)},
        RoundTripCase{"ProgramFiltered", ProgramBytes(1 << 20, 3), {.BranchFilter = true}},
        RoundTripCase{"IncompressibleFiltered", RandomBytes(100 << 10, 4), {.BranchFilter = true}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SevenZipWriter, WritesVersion03AndCompressesText) {
  Bytes data = TextBytes(1 << 20, 3);
  Bytes archive = SevenZipCompress(data, kTime);
  ASSERT_GE(archive.size(), 32u);
  EXPECT_EQ(archive[6], 0);
  EXPECT_EQ(archive[7], 3);
  EXPECT_LT(archive.size(), data.size() / 4);
  auto items = SevenZipList(archive);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].crc.has_value());
}

// Code as compilers lay it out: many calls to a few hundred functions, each call's operand
// relative to where it stands, so the same target gives different bytes everywhere.
Bytes CallHeavyCode(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> functions(300);
  for (uint32_t& f : functions) f = rng() % uint32_t(n);
  Bytes b;
  while (b.size() + 5 <= n) {
    if (rng() % 3 == 0) {
      uint32_t rel = functions[rng() % functions.size()] - uint32_t(b.size() + 5);
      b.push_back(0xE8);
      for (int i = 0; i < 4; ++i) b.push_back(uint8_t(rel >> (8 * i)));
    } else {
      static const uint8_t ops[] = {0x55, 0x8B, 0xEC, 0x83, 0xC4, 0x5D, 0xC3, 0x89, 0x45, 0x90};
      b.push_back(ops[rng() % 10]);
    }
  }
  b.resize(n, 0x90);
  return b;
}

// Machine code shrinks further through the branch filter; data LZMA cannot shrink is stored.
TEST(SevenZipWriter, FiltersCodeAndStoresWhatDoesNotShrink) {
  Bytes code = CallHeavyCode(1 << 20, 5);
  EXPECT_LT(SevenZipCompress(code, kTime, {.BranchFilter = true}).size(),
            SevenZipCompress(code, kTime).size() * 9 / 10);
  Bytes noise = RandomBytes(200 << 10, 6);
  for (bool filter : {false, true}) {
    Bytes archive = SevenZipCompress(noise, kTime, {.BranchFilter = filter});
    EXPECT_LT(archive.size(), noise.size() + 200);
    EXPECT_TRUE(std::search(archive.begin(), archive.end(), noise.begin(), noise.end()) !=
                archive.end());
  }
}

// Input read in pieces while it is compressed: the filter carried across the pieces gives the
// bytes the whole buffer gives, and what the reader throws reaches the caller.
TEST(SevenZipWriter, ReadsItsInputInPieces) {
  const Bytes code = ProgramBytes((3 << 20) + 12345, 8);
  Bytes filtered = code;
  sevenzip::BcjX86Encode(filtered);
  const sevenzip::LzmaStream whole =
      sevenzip::LzmaEncodeLevel5(filtered, SevenZipDictionarySize(code.size()));
  size_t reads = 0;
  const Bytes archive =
      SevenZipCompress(code.size(),
                       [&](uint64_t offset, std::span<uint8_t> out) {
                         ++reads;
                         std::copy_n(code.begin() + ptrdiff_t(offset), out.size(), out.begin());
                       },
                       kTime, {.BranchFilter = true});
  EXPECT_GT(reads, 3u);
  EXPECT_TRUE(std::search(archive.begin(), archive.end(), whole.data.begin(), whole.data.end()) !=
              archive.end());
  EXPECT_EQ(SevenZipExtractFirst(archive), code);

  auto failing = [](uint64_t offset, std::span<uint8_t> out) {
    if (offset >= (1 << 20)) throw std::runtime_error("cannot read the payload of index 7");
    std::fill(out.begin(), out.end(), uint8_t(0));
  };
  EXPECT_THROW(
      {
        try {
          SevenZipCompress(4 << 20, failing, kTime);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "cannot read the payload of index 7");
          throw;
        }
      },
      std::runtime_error);
}

TEST(SevenZipDictionary, ShrinksToTheInput) {
  struct Case {
    uint64_t input;
    uint32_t dictionary;
  } cases[] = {
      {0, 4 << 10},           {1, 4 << 10},
      {4096, 4 << 10},        {4097, 6 << 10},
      {5000, 6 << 10},        {70000, 96 << 10},
      {109 << 10, 128 << 10}, {111616, 128 << 10},
      {5 << 20, 6 << 20},     {(16 << 20) - 1, 16 << 20},
      {16 << 20, 16 << 20},   {1ull << 32, 16 << 20},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SevenZipDictionarySize(c.input), c.dictionary) << "input " << c.input;
}

TEST(SevenZipNumber, EncodesAndDecodesEveryLength) {
  struct Case {
    uint64_t value;
    Bytes encoded;
  } cases[] = {
      {0, {0x00}},
      {0x7F, {0x7F}},
      {0x80, {0x80, 0x80}},
      {0x3FFF, {0xBF, 0xFF}},
      {0x4000, {0xC0, 0x00, 0x40}},
      {0x123456, {0xD2, 0x56, 0x34}},  // not 0xE0..: 21 bits fit in two extra bytes
      {0xFFFFFFFFFFFFFFull, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {~0ull, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    ByteWriter w;
    sevenzip::WriteNumber(w, c.value);
    EXPECT_EQ(w.data(), c.encoded) << c.value;
    ByteReader r(c.encoded);
    EXPECT_EQ(sevenzip::ReadNumber(r), c.value);
    EXPECT_TRUE(r.atEnd());
  }
}

// --- Hand-made archives for the damaged cases ---

using namespace sevenzip;

// The packed bytes behind a signature header, then `header`; `offsetShift` moves the recorded
// header position, `version` is the minor version byte.
Bytes Assemble(const Bytes& packed, const Bytes& header, uint64_t offsetShift = 0) {
  ByteWriter start;
  start.u64(packed.size() + offsetShift);
  start.u64(header.size());
  start.u32(Crc32(header));
  ByteWriter out;
  // Byte by byte: gcc 12 warns wrongly about a span inserted into an empty vector.
  for (uint8_t b : kSignature) out.u8(b);
  out.u8(0);
  out.u8(4);
  out.u32(Crc32(start.data()));
  out.bytes(start.data());
  out.bytes(packed);
  out.bytes(header);
  return out.take();
}

// A plain header with one folder of one coder (flags byte, id, properties as stored).
struct FixtureSpec {
  Bytes packed;
  Bytes coder;
  uint64_t unpackSize;
  std::optional<uint32_t> crc;
  uint64_t numPackStreams = 1;
  uint64_t numFiles = 1;
};

Bytes Fixture(const FixtureSpec& s) {
  ByteWriter h;
  h.u8(kHeader);
  h.u8(kMainStreamsInfo);
  h.u8(kPackInfo);
  WriteNumber(h, 0);
  WriteNumber(h, s.numPackStreams);
  h.u8(kSize);
  WriteNumber(h, s.packed.size());
  h.u8(kEnd);
  h.u8(kUnPackInfo);
  h.u8(kFolder);
  WriteNumber(h, 1);
  h.u8(0);
  WriteNumber(h, 1);
  h.bytes(s.coder);
  h.u8(kCodersUnPackSize);
  WriteNumber(h, s.unpackSize);
  if (s.crc) {
    h.u8(kCRC);
    h.u8(1);
    h.u32(*s.crc);
  }
  h.u8(kEnd);
  h.u8(kEnd);
  h.u8(kFilesInfo);
  WriteNumber(h, s.numFiles);
  h.u8(kEnd);
  h.u8(kEnd);
  return Assemble(s.packed, h.data());
}

const Bytes kHello = {'h', 'e', 'l', 'l', 'o'};
const Bytes kCopyCoder = {0x01, 0x00};

Bytes LzmaCoder(const LzmaStream& lzma) {
  Bytes c = {0x23, 0x03, 0x01, 0x01, 0x05};
  for (uint8_t b : lzma.props) c.push_back(b);
  return c;
}

TEST(SevenZipReader, ReadsAHandMadeStoredArchive) {
  // The fixture itself is sound: the damaged cases below each break one thing in it.
  Bytes archive = Fixture({kHello, kCopyCoder, 5, Crc32(kHello)});
  EXPECT_EQ(SevenZipExtractFirst(archive), kHello);
  EXPECT_EQ(SevenZipList(archive).at(0).name, "");
}

TEST(SevenZipReader, RejectsDamagedArchivesClearly) {
  Bytes good = SevenZipCompress(TextBytes(100 << 10, 9), kTime);
  auto with = [&](auto change) {
    Bytes b = good;
    change(b);
    return b;
  };
  Bytes text = TextBytes(64 << 10, 10);
  LzmaStream lzma = LzmaEncodeLevel5(text, 64 << 10);
  Bytes halfLzma(lzma.data.begin(), lzma.data.begin() + lzma.data.size() / 2);

  struct Case {
    const char* name;
    Bytes archive;
    const char* message;
    bool unsupported = false;
  } cases[] = {
      {"bad signature", with([](Bytes& b) { b[2] ^= 1; }), "not a 7z archive"},
      {"too short for a signature header", Bytes(good.begin(), good.begin() + 20),
       "not a 7z archive"},
      {"bad start header CRC", with([](Bytes& b) { b[20] ^= 1; }), "start header CRC mismatch"},
      {"bad header CRC", with([](Bytes& b) { b.back() ^= 1; }), "header CRC mismatch"},
      {"truncated", Bytes(good.begin(), good.end() - 7), "past the end"},
      {"header offset past the end", Assemble(kHello, {kHeader, kEnd}, 1000), "past the end"},
      {"header offset overflowing", Assemble({}, {kHeader, kEnd}, ~0ull - 3), "past the end"},
      {"damaged compressed data", with([](Bytes& b) { b[40] ^= 0x55; }), "damaged archive"},
      {"bad data CRC", Fixture({kHello, kCopyCoder, 5, Crc32(kHello) ^ 1}), "data CRC mismatch"},
      {"stored size mismatch", Fixture({kHello, kCopyCoder, 6, std::nullopt}),
       "stored data size mismatch"},
      {"huge pack stream count", Fixture({kHello, kCopyCoder, 5, {}, uint64_t(1) << 60}),
       "packed stream count"},
      {"huge item count", Fixture({kHello, kCopyCoder, 5, {}, 1, uint64_t(1) << 40}), "item count"},
      // A 32-bit build refuses the size before decoding; a 64-bit one finds the data too short.
      {"huge unpacked size", Fixture({lzma.data, LzmaCoder(lzma), uint64_t(1) << 40, {}}),
       sizeof(size_t) == 4 ? "unpacked size 1099511627776 too large" : "LZMA data ends"},
      {"truncated LZMA data", Fixture({halfLzma, LzmaCoder(lzma), text.size(), {}}),
       "damaged archive"},
      {"no items", Assemble({}, {kHeader, kEnd}), "no items"},
      {"empty archive", Assemble({}, {}), "no items"},
      {"Deflate", Fixture({kHello, {0x03, 0x04, 0x01, 0x08}, 5, {}}), "unsupported method Deflate",
       true},
      {"encrypted", Fixture({kHello, {0x04, 0x06, 0xF1, 0x07, 0x01}, 5, {}}), "encrypted archive",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      SevenZipExtractFirst(c.archive);
      ADD_FAILURE() << "no error";
    } catch (const UnsupportedMethodError& e) {
      EXPECT_TRUE(c.unsupported) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    } catch (const DataError& e) {
      EXPECT_FALSE(c.unsupported) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// LZMA2 streams of stored chunks can be written by hand: control 1 (dictionary reset) or 2,
// big-endian size - 1, the bytes; control 0 ends the stream.
TEST(SevenZipLzma2, DecodesChunksAndRejectsBrokenOnes) {
  const Bytes coder = {0x21, 0x21, 0x01, 0x18};  // LZMA2, 1 property byte: 16 MiB dictionary
  struct Case {
    const char* name;
    Bytes stream;
    uint64_t unpackSize;
    const char* error;  // nullptr: decodes to "hello" (or "hellohello")
  } cases[] = {
      {"one stored chunk", {0x01, 0x00, 0x04, 'h', 'e', 'l', 'l', 'o', 0x00}, 5, nullptr},
      {"second chunk keeps the dictionary",
       {0x01, 0x00, 0x04, 'h', 'e', 'l', 'l', 'o', 0x02, 0x00, 0x04, 'h', 'e', 'l', 'l', 'o', 0},
       10,
       nullptr},
      {"first chunk without dictionary reset",
       {0x02, 0x00, 0x04, 'h', 'e', 'l', 'l', 'o', 0x00},
       5,
       "without dictionary reset"},
      {"LZMA chunk without properties",
       {0x01, 0x00, 0x04, 'h', 'e', 'l', 'l', 'o', 0xA0, 0x00, 0x00, 0x00, 0x00, 0x00},
       6,
       "without properties"},
      {"bad control byte", {0x05, 0x00}, 5, "bad chunk control byte 5"},
      {"chunk larger than the item",
       {0x01, 0x00, 0x04, 'h', 'e', 'l', 'l', 'o', 0x00},
       3,
       "past the unpacked size"},
      {"chunk cut short", {0x01, 0x00, 0x04, 'h', 'e'}, 5, "needs 5 bytes"},
      {"no end marker", {0x01, 0x00, 0x04, 'h', 'e', 'l', 'l', 'o'}, 5, "needs 1 bytes"},
      {"ends before the item does",
       {0x01, 0x00, 0x04, 'h', 'e', 'l', 'l', 'o', 0x00},
       9,
       "LZMA2 data ends after 5 of 9 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes archive = Fixture({c.stream, coder, c.unpackSize, {}});
    if (!c.error) {
      Bytes expected;
      for (uint64_t i = 0; i < c.unpackSize / 5; ++i)
        expected.insert(expected.end(), kHello.begin(), kHello.end());
      EXPECT_EQ(SevenZipExtractFirst(archive), expected);
      continue;
    }
    try {
      SevenZipExtractFirst(archive);
      ADD_FAILURE() << "no error";
    } catch (const DataError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

// CALL/JMP operands hold absolute targets after the packer's filter; decoding subtracts the
// position after the instruction. Only operands whose high byte is 00 or FF are touched, and the
// last four bytes never start an instruction.
TEST(SevenZipBcj, RestoresRelativeBranches) {
  struct Case {
    const char* name;
    Bytes in, out;
  } cases[] = {
      {"call at 0",
       {0xE8, 0x05, 0, 0, 0, 0x90, 0x90, 0x90, 0x90},
       {0xE8, 0x00, 0, 0, 0, 0x90, 0x90, 0x90, 0x90}},
      {"jmp at 2",
       {0x90, 0x90, 0xE9, 0x27, 0, 0, 0, 0x90, 0x90, 0x90, 0x90},
       {0x90, 0x90, 0xE9, 0x20, 0, 0, 0, 0x90, 0x90, 0x90, 0x90}},
      {"backward target",
       {0xE8, 0x00, 0, 0, 0, 0x90, 0x90, 0x90, 0x90},
       {0xE8, 0xFB, 0xFF, 0xFF, 0xFF, 0x90, 0x90, 0x90, 0x90}},
      {"far operand left alone",
       {0xE8, 0x05, 0, 0, 0x12, 0x90, 0x90, 0x90, 0x90},
       {0xE8, 0x05, 0, 0, 0x12, 0x90, 0x90, 0x90, 0x90}},
      {"operand cut by the end", {0x90, 0x90, 0xE8, 0x05, 0, 0}, {0x90, 0x90, 0xE8, 0x05, 0, 0}},
      {"operand just fits", {0x90, 0xE8, 0x06, 0, 0, 0}, {0x90, 0xE8, 0x00, 0, 0, 0}},
      {"shorter than an instruction", {0xE8, 0x05, 0, 0}, {0xE8, 0x05, 0, 0}},
  };
  for (const auto& c : cases) {
    Bytes b = c.in;
    BcjX86Decode(b);
    EXPECT_EQ(b, c.out) << c.name;
    BcjX86Encode(b);
    EXPECT_EQ(b, c.in) << c.name << ", encoded back";
  }
}

// Given in pieces of any size, each starting with what the last one left, the filter converts
// exactly as over the whole buffer.
TEST(SevenZipBcj, PiecesConvertAsTheWhole) {
  const Bytes code = ProgramBytes(64 << 10, 9);
  for (bool encoding : {true, false}) {
    Bytes whole = code;
    encoding ? BcjX86Encode(whole) : BcjX86Decode(whole);
    for (size_t pieceSize : {1, 3, 5, 6, 4096, 65535}) {
      BcjX86State state;
      Bytes out, piece;
      for (size_t pos = 0; pos < code.size();) {
        const size_t take = std::min(pieceSize, code.size() - pos);
        piece.insert(piece.end(), code.begin() + ptrdiff_t(pos),
                     code.begin() + ptrdiff_t(pos + take));
        pos += take;
        const size_t done = state.Convert(piece, encoding, pos == code.size());
        out.insert(out.end(), piece.begin(), piece.begin() + ptrdiff_t(done));
        piece.erase(piece.begin(), piece.begin() + ptrdiff_t(done));
        ASSERT_LE(piece.size(), 4u);
      }
      EXPECT_TRUE(piece.empty());
      EXPECT_EQ(out, whole) << "pieces of " << pieceSize
                            << (encoding ? ", encoding" : ", decoding");
    }
  }
}

// Streamed, an item comes out as the whole decode gives it, in pieces no larger than the bound
// or, for LZMA, than the window its dictionary sets.
TEST(SevenZipStream, PiecesJoinToTheWholeItem) {
  const Bytes program = ProgramBytes(3 << 20, 21);
  Bytes filtered = ProgramBytes(200 << 10, 22);
  BcjX86Encode(filtered);
  const struct Case {
    const char* name;
    Bytes archive;
    size_t largest;  // the most one piece may hold
  } cases[] = {
      {"LZMA", SevenZipCompress(TextBytes(3 << 20, 23), kTime), kSevenZipPieceSize},
      {"LZMA, the window wrapping",
       SevenZipCompress(SemiRandomBytes(3 << 20, 24), kTime, {.MaxDictionary = 64 << 10}),
       64 << 10},
      {"LZMA with BCJ, the window wrapping",
       SevenZipCompress(program, kTime, {.BranchFilter = true, .MaxDictionary = 64 << 10}),
       (64 << 10) + 4},
      {"LZMA with BCJ", SevenZipCompress(program, kTime, {.BranchFilter = true}),
       kSevenZipPieceSize},
      {"Copy", SevenZipCompress(RandomBytes(2500 << 10, 25), kTime), kSevenZipPieceSize},
      {"BCJ alone", Fixture({filtered, {0x04, 0x03, 0x03, 0x01, 0x03}, filtered.size(), {}}),
       kSevenZipPieceSize},
      {"empty item", SevenZipCompress({}, kTime), 0},
  };
  for (const Case& c : cases)
    for (bool throughReader : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (throughReader ? ", through a reader" : ""));
      const Bytes whole = SevenZipExtractFirst(c.archive);
      const test::Streamed streamed = test::ExtractInPieces(c.archive, throughReader);
      EXPECT_EQ(streamed.bytes, whole);
      EXPECT_LE(streamed.largest, c.largest);
      EXPECT_FALSE(streamed.emptyPiece);
      // Large items come in several pieces, not held whole and given once.
      if (whole.size() > kSevenZipPieceSize) {
        EXPECT_GT(streamed.pieces, 1u);
      }
      // Read once, and never the packed data whole.
      EXPECT_LE(streamed.bytesRead, c.archive.size());
      EXPECT_LE(streamed.largestRead, size_t(128) << 10);
    }
}

TEST(SevenZipStream, FailuresComeOutOfTheCall) {
  const Bytes data = TextBytes(2 << 20, 27);
  const Bytes archive = SevenZipCompress(data, kTime);
  Bytes flipped = archive;
  flipped[kSignatureHeaderSize + 1000] ^= 0x10;
  Bytes stored = SevenZipCompress(RandomBytes(100 << 10, 28), kTime);
  stored[kSignatureHeaderSize + 500] ^= 0x10;  // found by the CRC once every byte was given

  for (const Bytes* damaged : {&flipped, &stored})
    for (bool throughReader : {false, true})
      EXPECT_THROW(test::ExtractInPieces(*damaged, throughReader), DataError);
  // A reader's failure, and an archive shorter than its header says.
  struct Unreadable {};
  size_t reads = 0;
  EXPECT_THROW(SevenZipExtractFirstTo(
                   archive.size(),
                   [&](uint64_t offset, std::span<uint8_t> out) {
                     if (++reads == 3) throw Unreadable{};
                     std::copy_n(archive.begin() + ptrdiff_t(offset), out.size(), out.begin());
                   },
                   UINT64_MAX, [](std::span<const uint8_t>) {}),
               Unreadable);
  EXPECT_THROW(test::ExtractInPieces(std::span(archive).first(archive.size() - 40), true),
               DataError);

  size_t given = 0;
  const SevenZipSink count = [&](std::span<const uint8_t> b) { given += b.size(); };
  try {
    SevenZipExtractFirstTo(archive, data.size() - 1, count);
    ADD_FAILURE() << "decoded past the bound";
  } catch (const DataError& e) {
    EXPECT_NE(std::string(e.what()).find("more than the 2097151 allowed"), std::string::npos);
  }
  EXPECT_EQ(given, 0u);

  struct Full {};
  size_t calls = 0;
  EXPECT_THROW(SevenZipExtractFirstTo(archive, UINT64_MAX,
                                      [&](std::span<const uint8_t>) {
                                        ++calls;
                                        throw Full{};
                                      }),
               Full);
  EXPECT_EQ(calls, 1u);
}

}  // namespace
}  // namespace setupkit
