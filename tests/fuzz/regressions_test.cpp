// Inputs that once made a reader fail in a way other than its clean error, replayed through the
// fuzz entries (the files under regressions/TARGET/), and hostile inputs built here that must
// cost no more than their recorded sizes allow.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "libs/sevenzip/sevenzip.h"
#include "package/byte_source.h"
#include "package/parallel_extract.h"
#include "package/support_block.h"
#include "tests/fuzz/targets.h"
#include "package/sevenzip_block_codec.h"
#include "uninstall/UnsLib.h"

namespace setupkit {
namespace {

namespace fs = std::filesystem;

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FuzzRegressions, EveryKeptInputEndsCleanly) {
  size_t replayed = 0;
  for (const fuzz::Target& target : fuzz::kTargets) {
    fs::path folder = fs::path(SETUPKIT_FUZZ_REGRESSIONS) / target.Name;
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      SCOPED_TRACE(entry.path().string());
      EXPECT_NO_THROW(target.Run(ReadAll(entry.path())));
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0u);
}

// One file of index 1 whose record gives recordedSize, held in the given blocks.
struct OneFile {
  Package package;
  std::shared_ptr<MemorySource> stream;

  OneFile(uint32_t method, int64_t recordedSize, const std::vector<Bytes>& blocks) {
    ByteWriter payload;
    for (const Bytes& b : blocks) {
      payload.u32(uint32_t(b.size()));
      payload.bytes(b);
    }
    package.Trailer.PackageFlag = kPackageFlagWritten;
    package.Trailer.Method = method;
    package.Files.push_back({1, 1, 0, 0, uint32_t(payload.size())});
    TCOMPILE_FILE_DATA record;
    record.Index = 1;
    record.Size = recordedSize;
    package.Info.FileList.push_back(record);
    stream = std::make_shared<MemorySource>(payload.take());
  }

  // The file's error, empty when it was read whole; its bytes in written.
  std::string Extract(unsigned threads, uint64_t& written) {
    BlockCodecs codecs;
    RegisterSevenZipCodec(codecs);
    std::string error;
    written = 0;
    ExtractCallbacks callbacks;
    callbacks.Begin = [](size_t) {};
    callbacks.Write = [&](size_t, std::span<const uint8_t> b) { written += b.size(); };
    callbacks.Finish = [&](size_t, std::exception_ptr e) {
      try {
        if (e) std::rethrow_exception(e);
      } catch (const DataError& d) {
        error = d.what();
      }
    };
    ExtractFiles(package, PayloadSources::Single(stream), codecs, {1}, callbacks,
                 {.Threads = threads});
    return error;
  }
};

TEST(FuzzRegressions, BlocksDecodeToNoMoreThanTheRecordGives) {
  const Bytes zeros(1 << 20, 0);
  const Bytes half(zeros.begin(), zeros.begin() + zeros.size() / 2);
  struct Case {
    const char* name;
    uint32_t method;
    int64_t recorded;
    std::vector<Bytes> blocks;
    bool damaged;
  } cases[] = {
      {"stored block larger than the record", 0, 1000, {Bytes(1001, 'x')}, true},
      {"stored blocks exactly the record", 0, 2000, {Bytes(1000, 'x'), Bytes(1000, 'y')}, false},
      {"zlib block inflating past the record", 1, 4096, {ZlibCompress(zeros)}, true},
      {"zlib block of exactly the record", 1, int64_t(zeros.size()), {ZlibCompress(zeros)}, false},
      {"second zlib block going past the record",
       1,
       int64_t(zeros.size()),
       {ZlibCompress(half), ZlibCompress(half), ZlibCompress(half)},
       true},
      {"7z block whose archive records more than the file",
       2,
       4096,
       {SevenZipCompress(zeros, 0)},
       true},
      {"7z blocks of exactly the record",
       2,
       int64_t(zeros.size()),
       {SevenZipCompress(half, 0), SevenZipCompress(half, 0)},
       false},
      {"record with a negative size takes no bytes", 1, -1, {ZlibCompress(half)}, true},
  };
  for (const Case& c : cases) {
    for (unsigned threads : {1u, 2u}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      OneFile file(c.method, c.recorded, c.blocks);
      uint64_t written = 0;
      std::string error = file.Extract(threads, written);
      if (c.damaged) {
        EXPECT_NE(error, "");
        EXPECT_LE(written, uint64_t(std::max<int64_t>(c.recorded, 0)));
      } else {
        EXPECT_EQ(error, "");
        EXPECT_EQ(written, uint64_t(c.recorded));
      }
    }
  }
}

TEST(FuzzRegressions, SupportBlockInflatesNoFurtherThanItsLastItem) {
  Bytes inflated(100000, 0);
  Bytes stored = ZlibCompress(inflated);
  PackageTrailer t;
  t.PackageFlag = kPackageFlagWritten;
  t.BlockOffset = 0;
  t.BlockSize = uint32_t(stored.size());
  t.SetupDataOffset = 0;
  t.SetupDataSize = 1000;
  t.FileTableOffset = 1000;
  t.FileCount = 2;
  MemorySource source(stored);
  EXPECT_THROW(SupportBlock::Read(source, t), DataError);
  t.EngineOffset = 90000;
  t.EngineSize = 10000;
  EXPECT_EQ(SupportBlock::Read(source, t).Inflated().size(), inflated.size());

  // Items that claim a block far larger than its bytes could honestly hold.
  Bytes bomb = ZlibCompress(Bytes(16 << 20, 0));
  MemorySource bombSource(bomb);
  t.BlockSize = uint32_t(bomb.size());
  t.EngineOffset = 0;
  t.EngineSize = 16 << 20;
  EXPECT_THROW(SupportBlock::Read(bombSource, t), DataError);
}

TEST(FuzzRegressions, UninstallLogBodyIsBounded) {
  TCustomUnsLib log;
  log.AddFile("C:\\App\\a.txt", 0, 0);
  Bytes file = log.SaveToBytes();
  // The same header with a body of 80 MB of zeros, a few kilobytes compressed.
  Bytes body = ZlibCompress(Bytes(80 << 20, 0), 1);
  file.resize(TUnsLogHeader::kSize);
  ByteWriter w;
  w.bytes(file);
  w.i32(int32_t(body.size()));
  w.bytes(body);
  TCustomUnsLib read;
  try {
    read.LoadFromBytes(w.data());
    FAIL() << "a body of 80 MB was read";
  } catch (const DataError& e) {
    EXPECT_NE(std::string(e.what()).find("inflates to more than"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace setupkit
