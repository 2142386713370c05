#include "package/parallel_extract.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "package_fixture.h"

namespace setupkit {
namespace {

using test::FromMemory;
using test::Pattern;
using test::ReadAll;
using test::TempDir;

// Stands in for the 7z codec: bytes inverted, decoding optionally watched.
class InvertCodec : public BlockCodec {
 public:
  std::function<void()> OnDecode;
  Bytes Compress(std::span<const uint8_t> chunk) const override { return Invert(chunk); }
  Bytes Decompress(std::span<const uint8_t> block) const override {
    if (OnDecode) OnDecode();
    return Invert(block);
  }
  static Bytes Invert(std::span<const uint8_t> b) {
    Bytes out(b.begin(), b.end());
    for (uint8_t& c : out) c = uint8_t(~c);
    return out;
  }
};

constexpr size_t kChunk = 1000;

// Sizes of the files, by Index from 1: several blocks, empty files, a block and a bit.
const std::vector<size_t> kSizes = {3500, 0, 2000, 1, 0, 1001, 4999};

struct Fixture {
  BlockCodecs codecs;
  std::shared_ptr<InvertCodec> invert = std::make_shared<InvertCodec>();
  std::shared_ptr<MemorySource> stream;
  Package package;
  std::vector<uint32_t> indexes;

  explicit Fixture(uint32_t method, const std::vector<size_t>& sizes = kSizes,
                   size_t chunkSize = kChunk) {
    codecs.Register(2, invert);
    PackageContents contents;
    contents.Setup.Header.UninstallKeyName = "K";
    for (uint32_t i = 1; i <= sizes.size(); ++i) {
      contents.Setup.FileList.push_back(
          {i, "Z:\\f" + std::to_string(i), "", "", 0, 0, kProductFile, 0});
      contents.Payload[i] = FromMemory(Pattern(sizes[i - 1], i));
      indexes.push_back(i);
    }
    // A record without data comes out empty.
    contents.Setup.FileList.push_back({99, "Z:\\none", "", "", 0, 0, kProductFile, 0});
    indexes.push_back(99);
    WriteOptions options;
    options.Method = method;
    options.ChunkSize = chunkSize;
    options.Codecs = &codecs;
    options.LauncherImage = Bytes(100, 'L');
    TempDir dir;
    WritePackage(contents, options, dir.path() / "p.exe");
    Load(ReadAll(dir.path() / "p.exe"));
  }

  void Load(Bytes bytes) {
    stream = std::make_shared<MemorySource>(std::move(bytes));
    package = ReadPackage(*stream);
  }

  // Where the block of a file with this number (from 0) lies: its length prefix.
  uint64_t BlockAt(uint32_t index, int block) {
    uint64_t pos = PiecesOf(package.Files, index).at(0).Offset;
    for (int i = 0; i < block; ++i) {
      uint8_t prefix[4];
      stream->ReadAt(pos, prefix);
      pos += 4 + LoadLE32(prefix);
    }
    return pos;
  }
};

struct FileResult {
  Bytes data;
  std::string error;  // empty on success
  bool operator==(const FileResult&) const = default;
};

// Runs the extraction; failFile's second Write throws.
std::vector<FileResult> ExtractAll(Fixture& f, ParallelExtractOptions options,
                                   size_t failFile = SIZE_MAX) {
  PayloadSources sources = PayloadSources::Single(f.stream);
  std::vector<FileResult> results;
  size_t writes = 0;
  ExtractCallbacks callbacks;
  callbacks.Begin = [&](size_t file) {
    EXPECT_EQ(file, results.size());
    results.emplace_back();
    writes = 0;
  };
  callbacks.Write = [&](size_t file, std::span<const uint8_t> b) {
    EXPECT_EQ(file + 1, results.size());
    if (file == failFile && ++writes == 2) throw std::runtime_error("disk full");
    results.back().data.insert(results.back().data.end(), b.begin(), b.end());
  };
  callbacks.Finish = [&](size_t file, std::exception_ptr error) {
    EXPECT_EQ(file + 1, results.size());
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      results.back().error = e.what();
    }
  };
  ExtractFiles(f.package, sources, f.codecs, f.indexes, callbacks, options);
  EXPECT_EQ(results.size(), f.indexes.size());
  return results;
}

TEST(ParallelExtract, GivesEveryFileInOrderWhateverTheThreadCount) {
  for (uint32_t method : {0u, 1u, 2u}) {
    Fixture f(method);
    std::vector<FileResult> expected;
    for (uint32_t i = 1; i <= kSizes.size(); ++i) expected.push_back({Pattern(kSizes[i - 1], i)});
    expected.push_back({});
    for (unsigned threads : {1u, 2u, 3u, 8u})
      for (size_t inFlight : {size_t(0), size_t(1), size_t(3)}) {
        SCOPED_TRACE("method " + std::to_string(method) + ", " + std::to_string(threads) +
                     " threads, " + std::to_string(inFlight) + " in flight");
        EXPECT_EQ(ExtractAll(f, {threads, inFlight}), expected);
      }
  }
}

// Damage in the middle file: the files before and after are whole, and every thread count reports
// what the block-by-block run reports.
TEST(ParallelExtract, AFailureEndsItsOwnFileAsInTheSequentialRun) {
  struct Case {
    const char* name;
    std::function<void(Fixture&, Bytes&)> damage;
    size_t failWrite;
    const char* error;
  } cases[] = {
      {"undecodable second block",
       [](Fixture& f, Bytes& b) {
         uint64_t at = f.BlockAt(3, 1) + 4;
         b[at] = b[at + 1] = 0xFF;
       },
       SIZE_MAX, "zlib"},
      {"block running past its piece",
       [](Fixture& f, Bytes& b) { StoreLE32(&b[f.BlockAt(3, 1)], 5000); }, SIZE_MAX,
       "runs past the end of its piece"},
      {"write failing on the second block", [](Fixture&, Bytes&) {}, 2, "disk full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(1);
    Bytes bytes(f.stream->Size());
    f.stream->ReadAt(0, bytes);
    c.damage(f, bytes);
    f.Load(std::move(bytes));
    std::vector<FileResult> sequential = ExtractAll(f, {1, 0}, c.failWrite);
    ASSERT_EQ(sequential.size(), f.indexes.size());
    for (size_t i = 0; i < sequential.size(); ++i) {
      if (i == 2) continue;
      EXPECT_EQ(sequential[i].error, "") << i;
      EXPECT_EQ(sequential[i].data.size(), i < kSizes.size() ? kSizes[i] : 0) << i;
    }
    EXPECT_NE(sequential[2].error.find(c.error), std::string::npos) << sequential[2].error;
    // Only the block before the damage was passed on.
    const Bytes whole = Pattern(kSizes[2], 3);
    EXPECT_EQ(sequential[2].data, Bytes(whole.begin(), whole.begin() + kChunk));
    for (unsigned threads : {2u, 8u})
      EXPECT_EQ(ExtractAll(f, {threads, 0}, c.failWrite), sequential);
  }
}

TEST(ParallelExtract, ACallbackThatThrowsEndsTheRun) {
  Fixture f(2);
  PayloadSources sources = PayloadSources::Single(f.stream);
  for (unsigned threads : {1u, 4u}) {
    ExtractCallbacks callbacks;
    callbacks.Begin = [](size_t file) {
      if (file == 3) throw std::runtime_error("cannot create");
    };
    callbacks.Write = [](size_t, std::span<const uint8_t>) {};
    callbacks.Finish = [](size_t, std::exception_ptr error) { EXPECT_FALSE(error); };
    EXPECT_THROW(ExtractFiles(f.package, sources, f.codecs, f.indexes, callbacks, {threads, 1}),
                 std::runtime_error);
  }
}

// The most blocks being decoded at one time while decoding is slow.
int MostAtOnce(Fixture& f, ParallelExtractOptions options) {
  PayloadSources sources = PayloadSources::Single(f.stream);
  std::atomic<int> active{0}, most{0};
  f.invert->OnDecode = [&] {
    int now = ++active;
    for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    --active;
  };
  ExtractCallbacks callbacks;
  callbacks.Begin = [](size_t) {};
  callbacks.Write = [](size_t, std::span<const uint8_t>) {};
  callbacks.Finish = [](size_t, std::exception_ptr error) { EXPECT_FALSE(error); };
  ExtractFiles(f.package, sources, f.codecs, f.indexes, callbacks, options);
  return most.load();
}

// Slow decoding overlaps on the workers, whatever the number of free cores; the ends of files
// take no room, so files of one block each still keep two workers busy under a bound of two.
TEST(ParallelExtract, DecodesBlocksAtTheSameTime) {
  Fixture f(2);
  const int most = MostAtOnce(f, {4, 0});
  EXPECT_GE(most, 2);
  EXPECT_LE(most, 4);
  Fixture small(2, {500, 500, 500, 500, 500, 500});
  EXPECT_EQ(MostAtOnce(small, {2, 2}), 2);
}

// Blocks decoded, written, and the most decoded and not yet written at once, with a writer that
// takes writeMs per block.
struct Ahead {
  int Decoded = 0, Written = 0, Peak = 0;
};
Ahead RunWithSlowWriter(Fixture& f, const ParallelExtractOptions& options, int writeMs) {
  PayloadSources sources = PayloadSources::Single(f.stream);
  std::atomic<int> decoded{0}, written{0}, peak{0};
  f.invert->OnDecode = [&] {
    int ahead = ++decoded - written.load();
    for (int p = peak.load(); ahead > p && !peak.compare_exchange_weak(p, ahead);) {
    }
  };
  ExtractCallbacks callbacks;
  callbacks.Begin = [](size_t) {};
  callbacks.Write = [&](size_t, std::span<const uint8_t>) {
    std::this_thread::sleep_for(std::chrono::milliseconds(writeMs));
    ++written;
  };
  callbacks.Finish = [](size_t, std::exception_ptr error) { EXPECT_FALSE(error); };
  ExtractFiles(f.package, sources, f.codecs, f.indexes, callbacks, options);
  f.invert->OnDecode = nullptr;
  return {decoded.load(), written.load(), peak.load()};
}

// A slow writer: decoding runs ahead only as far as the bound allows.
TEST(ParallelExtract, KeepsAtMostTheBoundOfBlocksBetweenReadingAndWriting) {
  Fixture f(2);
  constexpr size_t kBound = 3;
  const Ahead run = RunWithSlowWriter(f, {4, kBound}, 3);
  EXPECT_EQ(run.Decoded, 14);  // the blocks of all files
  EXPECT_EQ(run.Written, 14);
  EXPECT_LE(run.Peak, int(kBound));
  EXPECT_GE(run.Peak, 2);  // it did run ahead
}

// Full-size blocks are also bounded by their bytes: a block per worker, the one being written
// and one ready, not the four per worker that small blocks may have.
TEST(ParallelExtract, KeepsAFewFullBlocksBetweenReadingAndWriting) {
  Fixture f(2, std::vector<size_t>(8, kChunkSize), kChunkSize);
  const Ahead run = RunWithSlowWriter(f, {.Threads = 2}, 50);
  EXPECT_EQ(run.Written, 8);
  EXPECT_LE(run.Peak, 4);
  EXPECT_GE(run.Peak, 2);  // it did run ahead
}

}  // namespace
}  // namespace setupkit
