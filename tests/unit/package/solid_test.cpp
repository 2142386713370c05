#include "package/solid.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>

#include "package/package_file.h"
#include "package/package_reader.h"
#include "package/parallel_extract.h"
#include "package/sevenzip_block_codec.h"
#include "package_fixture.h"

namespace setupkit {
namespace {

namespace fs = std::filesystem;
using test::FromMemory;
using test::Pattern;
using test::ReadAll;
using test::TempDir;

// The 7z codec, its decodings counted.
class CountingCodec : public BlockCodec {
 public:
  explicit CountingCodec(const BlockCodec& inner) : inner_(inner) {}
  mutable std::atomic<int> Decoded{0};
  Bytes Compress(std::span<const uint8_t> chunk) const override { return inner_.Compress(chunk); }
  Bytes CompressCode(std::span<const uint8_t> chunk) const override {
    return inner_.CompressCode(chunk);
  }
  Bytes Decompress(std::span<const uint8_t> block) const override {
    ++Decoded;
    return inner_.Decompress(block);
  }
  Bytes DecompressAtMost(std::span<const uint8_t> block, uint64_t maxOutput) const override {
    ++Decoded;
    return inner_.DecompressAtMost(block, maxOutput);
  }
  void DecompressTo(std::span<const uint8_t> block, uint64_t maxOutput,
                    const Sink& sink) const override {
    ++Decoded;
    inner_.DecompressTo(block, maxOutput, sink);
  }
  // The most bytes of a group read at once.
  mutable std::atomic<size_t> LargestRead{0};
  void DecompressStreamTo(uint64_t blockSize, const Reader& read, uint64_t maxOutput,
                          const Sink& sink) const override {
    ++Decoded;
    const Reader counted = [&](uint64_t offset, std::span<uint8_t> out) {
      for (size_t seen = LargestRead; out.size() > seen;)
        LargestRead.compare_exchange_weak(seen, out.size());
      read(offset, out);
    };
    inner_.DecompressStreamTo(blockSize, counted, maxOutput, sink);
  }

 private:
  const BlockCodec& inner_;
};

// Groups stored as they are and given back in 64 KiB pieces, each piece counted: builds large
// groups fast and shows how far decoding runs ahead of the writer.
class PieceCodec : public BlockCodec {
 public:
  mutable std::atomic<uint64_t> Given{0};
  Bytes Compress(std::span<const uint8_t> chunk) const override {
    return Bytes(chunk.begin(), chunk.end());
  }
  Bytes Decompress(std::span<const uint8_t> block) const override {
    return Bytes(block.begin(), block.end());
  }
  void DecompressTo(std::span<const uint8_t> block, uint64_t, const Sink& sink) const override {
    for (size_t at = 0; at < block.size(); at += kPiece) {
      const auto piece = block.subspan(at, std::min(kPiece, block.size() - at));
      Given += piece.size();
      sink(piece);
    }
  }

 private:
  static constexpr size_t kPiece = 64 << 10;
};

struct Solid {
  BlockCodecs sevenZip;
  BlockCodecs codecs;
  std::shared_ptr<const BlockCodec> inner;
  std::shared_ptr<CountingCodec> counting;
  std::vector<Bytes> data;  // by Index from 1
  TempDir dir;
  fs::path path;
  WriteResult written;
  Package package;
  std::unique_ptr<PayloadSources> sources;
  PackageStream stream;
  HostFiles host;

  Solid(const std::vector<size_t>& sizes, uint64_t groupSize,
        PackageForm form = PackageForm::Appended, uint64_t volumeSize = kDefaultVolumeSize,
        unsigned threads = 2, std::shared_ptr<const BlockCodec> codec = nullptr,
        bool incompressible = false) {
    RegisterSevenZipCodec(sevenZip);
    inner = codec;
    counting = std::make_shared<CountingCodec>(inner ? *inner : *sevenZip.Find(2));
    codecs.Register(2, counting);
    PackageContents contents;
    contents.Setup.Header.UninstallKeyName = "K";
    for (uint32_t i = 1; i <= sizes.size(); ++i) {
      data.push_back(Pattern(sizes[i - 1], i));
      if (incompressible) {
        std::mt19937 random(i);
        for (uint8_t& b : data.back()) b = uint8_t(random());
      }
      contents.Setup.FileList.push_back(
          {i, "Z:\\f" + std::to_string(i), "", "", 0, 0, kProductFile, 0});
      contents.Payload[i] = FromMemory(data.back());
    }
    WriteOptions options;
    options.Method = kSolidMethod;
    options.Form = form;
    options.SolidGroupSize = groupSize;
    options.VolumeSize = volumeSize;
    options.Threads = threads;
    options.Codecs = &codecs;
    options.LauncherImage = Bytes(100, 'L');
    path = dir.path() / (form == PackageForm::Split ? "split" : "p.exe");
    written = WritePackage(std::move(contents), options, path);
    Reload();
  }

  void Reload() {
    stream = OpenPackageStream(path);
    package = ReadPackage(*stream.Stream);
    sources = std::make_unique<PayloadSources>(
        stream.Form == PackageForm::Split
            ? PayloadSources::Split(host, BuildMachinePath(fs::absolute(path).string()) + "\\")
            : PayloadSources::Single(stream.Stream));
  }

  std::set<SolidGroupKey> Groups(uint32_t index) const {
    std::set<SolidGroupKey> groups;
    for (const FileTableEntry& e : PiecesOf(package.Files, index))
      if (e.Size) groups.insert(GroupOf(e));
    return groups;
  }

  // Each file's bytes, or its error's text.
  // write, when given, sees each piece first and may throw.
  std::vector<std::string> Extract(
      const std::vector<uint32_t>& indexes, unsigned threads, std::vector<Bytes>* out = nullptr,
      bool streaming = false,
      const std::function<void(size_t, std::span<const uint8_t>)>& write = nullptr) {
    std::vector<std::string> errors(indexes.size());
    std::vector<Bytes> files(indexes.size());
    ExtractCallbacks callbacks;
    callbacks.Begin = [](size_t) {};
    callbacks.Write = [&](size_t f, std::span<const uint8_t> b) {
      if (write) write(f, b);
      files[f].insert(files[f].end(), b.begin(), b.end());
    };
    callbacks.Finish = [&](size_t f, std::exception_ptr e) {
      try {
        if (e) std::rethrow_exception(e);
      } catch (const std::exception& x) {
        errors[f] = x.what();
      }
    };
    ExtractFiles(package, *sources, codecs, indexes, callbacks,
                 {.Threads = threads, .Streaming = streaming});
    if (out) *out = std::move(files);
    return errors;
  }
};

// Every file comes out whole on one thread and on several, and the layout keeps its promises:
// one entry per file and group, runs that tile each group, volumes crossed where asked.
TEST(SolidMethod, RoundTrips) {
  struct Case {
    const char* name;
    std::vector<size_t> sizes;
    uint64_t groupSize;
    PackageForm form = PackageForm::Appended;
    uint64_t volumeSize = kDefaultVolumeSize;
    size_t groups;  // written
  } cases[] = {
      {"empty files around data", {0, 700, 0, 0}, 1000, PackageForm::Appended, 0, 1},
      {"only empty files", {0, 0}, 1000, PackageForm::Appended, 0, 0},
      {"a file larger than a group", {2500}, 1000, PackageForm::Appended, 0, 3},
      {"a file across two groups", {600, 600, 300}, 1000, PackageForm::Appended, 0, 2},
      {"groups across volumes", {3000, 5, 4000}, 2500, PackageForm::Split, 700, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Solid s(c.sizes, c.groupSize, c.form, c.volumeSize ? c.volumeSize : kDefaultVolumeSize);
    EXPECT_EQ(s.package.Trailer.Method, kSolidMethod);
    std::set<SolidGroupKey> all;
    std::vector<uint32_t> indexes;
    for (uint32_t i = 1; i <= c.sizes.size(); ++i) {
      indexes.push_back(i);
      const auto pieces = PiecesOf(s.package.Files, i);
      ASSERT_FALSE(pieces.empty());
      uint64_t sum = 0;
      for (const FileTableEntry& e : pieces) {
        EXPECT_LE(e.Reserved + uint64_t(e.Size), c.groupSize);
        sum += e.Size;
      }
      EXPECT_EQ(sum, c.sizes[i - 1]);
      EXPECT_EQ(pieces.size(), std::max<size_t>(1, s.Groups(i).size()));
      for (SolidGroupKey g : s.Groups(i)) all.insert(g);
    }
    EXPECT_EQ(all.size(), c.groups);
    if (c.form == PackageForm::Split) {
      // More volumes than groups start in: some group runs on into the next volume.
      std::set<uint32_t> starts;
      for (SolidGroupKey g : all) starts.insert(g.Volume);
      EXPECT_GT(s.written.Volumes, starts.size());
    }
    for (bool streaming : {false, true})
      for (unsigned threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads" + (streaming ? ", streaming" : ""));
        s.counting->Decoded = 0;
        std::vector<Bytes> out;
        EXPECT_EQ(s.Extract(indexes, threads, &out, streaming),
                  std::vector<std::string>(indexes.size()));
        EXPECT_EQ(out, s.data);
        EXPECT_EQ(s.counting->Decoded, int(c.groups));
      }
  }
}

// A group is read from the package a little at a time while it is decoded, not whole first.
TEST(SolidMethod, GroupsAreReadWhileTheyAreDecoded) {
  Solid s({1 << 20}, 4 << 20, PackageForm::Appended, kDefaultVolumeSize, 2, nullptr, true);
  for (bool streaming : {false, true})
    for (unsigned threads : {1u, 2u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads" + (streaming ? ", streaming" : ""));
      s.counting->LargestRead = 0;
      std::vector<Bytes> out;
      EXPECT_EQ(s.Extract({1}, threads, &out, streaming), std::vector<std::string>(1));
      EXPECT_EQ(out, s.data);
      EXPECT_GT(s.counting->LargestRead, 0u);
      EXPECT_LE(s.counting->LargestRead, 128u << 10);
    }
}

TEST(SolidMethod, TheSamePackageOnAnyNumberOfThreads) {
  Solid one({3000, 0, 2000, 5000}, 2048, PackageForm::Appended, kDefaultVolumeSize, 1);
  Solid two({3000, 0, 2000, 5000}, 2048, PackageForm::Appended, kDefaultVolumeSize, 2);
  EXPECT_EQ(ReadAll(one.path), ReadAll(two.path));
}

TEST(SolidMethod, OneFileDecodesOnlyItsGroups) {
  Solid s({900, 900, 900, 900}, 1000);
  ASSERT_EQ(s.Groups(2).size(), 2u);  // 900..1800
  std::vector<Bytes> out;
  EXPECT_EQ(s.Extract({2}, 2, &out), std::vector<std::string>(1));
  EXPECT_EQ(out.at(0), s.data[1]);
  EXPECT_EQ(s.counting->Decoded, 2);
  s.counting->Decoded = 0;
  EXPECT_EQ(s.Extract({1}, 1, &out), std::vector<std::string>(1));
  EXPECT_EQ(out.at(0), s.data[0]);
  EXPECT_EQ(s.counting->Decoded, 1);
}

// A damaged second group fails exactly the files with bytes in it, on any thread count.
TEST(SolidMethod, ADamagedGroupFailsItsFilesAlone) {
  Solid s({800, 800, 400, 1000}, 1000);
  const SolidGroupKey second = *s.Groups(2).rbegin();
  ASSERT_EQ(s.Groups(3), std::set<SolidGroupKey>{second});
  Bytes bytes = ReadAll(s.path);
  const uint32_t length = LoadLE32(&bytes[second.Offset]);
  for (uint32_t i = 40; i < 48; ++i) bytes[second.Offset + 4 + length / 2 + i] ^= 0x5A;
  std::ofstream(s.path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  s.Reload();
  const std::string damaged = "damaged package: the group at " + std::to_string(second.Offset);
  for (bool streaming : {false, true})
    for (unsigned threads : {1u, 2u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads" + (streaming ? ", streaming" : ""));
      std::vector<Bytes> out;
      std::vector<std::string> errors = s.Extract({1, 2, 3, 4}, threads, &out, streaming);
      EXPECT_EQ(errors[0], "");
      EXPECT_EQ(out[0], s.data[0]);
      // Streaming, the second file may be finished before the damage shows; the group's last
      // file never is.
      for (int f : {1, 2})
        if (!streaming || f == 2) {
          EXPECT_EQ(errors[f].rfind(damaged, 0), 0u) << errors[f];
        }
      EXPECT_EQ(errors[3], "");
      EXPECT_EQ(out[3], s.data[3]);
    }
}

// Streaming, decoding runs at most a few MiB ahead of a slow writer however large the groups;
// without it, whole groups.
TEST(SolidMethod, StreamingHoldsAFewMiBAheadOfTheWriter) {
  auto pieces = std::make_shared<PieceCodec>();
  constexpr size_t kMiB = 1 << 20;
  Solid s({30 * kMiB, 20 * kMiB, 22 * kMiB}, 24 * kMiB, PackageForm::Appended, kDefaultVolumeSize,
          2, pieces);
  for (bool streaming : {true, false}) {
    SCOPED_TRACE(streaming ? "streaming" : "whole groups");
    pieces->Given = 0;
    uint64_t written = 0;
    uint64_t mostAhead = 0;
    int calls = 0;
    std::vector<Bytes> out;
    const auto slowWrite = [&](size_t, std::span<const uint8_t> bytes) {
      if (++calls % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      mostAhead = std::max(mostAhead, pieces->Given - written);
      written += bytes.size();
    };
    EXPECT_EQ(s.Extract({1, 2, 3}, 2, &out, streaming, slowWrite), std::vector<std::string>(3));
    EXPECT_EQ(out, s.data);
    // The group written and the groups behind it, a piece per thread waiting for room.
    if (streaming)
      EXPECT_LE(mostAhead, (1 + 8 + 2) * kMiB);
    else
      EXPECT_GE(mostAhead, 24 * kMiB);
  }
}

// A file whose writes fail is given up, the groups only it lies in are left undecoded, and the
// files after it come out whole, also with one decoding thread that must leave the group.
TEST(SolidMethod, AFailedFileIsPassedOver) {
  constexpr size_t kMiB = 1 << 20;
  Solid s({1 * kMiB, 30 * kMiB, 3 * kMiB}, 6 * kMiB, PackageForm::Appended, kDefaultVolumeSize, 2,
          std::make_shared<PieceCodec>());
  const auto failSecond = [](size_t f, std::span<const uint8_t>) {
    if (f == 1) throw std::runtime_error("disk full");
  };
  for (bool streaming : {false, true})
    for (unsigned threads : {1u, 2u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads" + (streaming ? ", streaming" : ""));
      std::vector<Bytes> out;
      EXPECT_EQ(s.Extract({1, 2, 3}, threads, &out, streaming, failSecond),
                (std::vector<std::string>{"", "disk full", ""}));
      EXPECT_EQ(out[0], s.data[0]);
      EXPECT_EQ(out[2], s.data[2]);
    }
}

// A group that runs past the end of its stream, or on into a volume that is not there, fails its
// file rather than reading beyond the data.
TEST(SolidMethod, AGroupCutShortIsDamage) {
  {
    Solid s({3000}, 5000);
    const SolidGroupKey group = *s.Groups(1).begin();
    Bytes bytes = ReadAll(s.path);
    StoreLE32(&bytes[group.Offset], uint32_t(bytes.size()));
    std::ofstream(s.path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    s.Reload();
    std::vector<std::string> errors = s.Extract({1}, 2);
    EXPECT_NE(errors[0].find("damaged package: the group at 100 of volume 1 is cut short"),
              std::string::npos)
        << errors[0];
  }
  {
    Solid s({3000}, 5000, PackageForm::Split, 500);
    ASSERT_GT(s.written.Volumes, 2u);
    const std::string last = "_000" + std::to_string(s.written.Volumes) + ".dat";
    fs::remove(s.path / "Data" / last);
    std::vector<std::string> errors = s.Extract({1}, 2);
    EXPECT_NE(errors[0].find(last), std::string::npos) << errors[0];
  }
}

// The start-up reader decodes the group the wizard's files share once.
TEST(SolidMethod, StartUpReaderKeepsItsGroup) {
  Solid s({100, 200, 300}, 1000);
  SolidPieceReader reader(s.codecs, s.package.Files);
  for (uint32_t i = 1; i <= 3; ++i) {
    Bytes out;
    for (const FileTableEntry& e : PiecesOf(s.package.Files, i))
      reader.Extract(e, *s.sources, [&](std::span<const uint8_t> b) {
        out.insert(out.end(), b.begin(), b.end());
      });
    EXPECT_EQ(out, s.data[i - 1]);
  }
  EXPECT_EQ(s.counting->Decoded, 1);
}

#ifndef _WIN32
// Each group cut out of the package is an archive the reference tool accepts.
TEST(SolidMethod, GroupsAreArchivesTheReferenceToolReads) {
  if (std::system("7zz i >/dev/null 2>&1") != 0) GTEST_SKIP() << "7zz is not installed";
  Solid s({3000, 1500}, 2000);
  Bytes bytes = ReadAll(s.path);
  std::set<SolidGroupKey> groups = s.Groups(1);
  groups.merge(s.Groups(2));
  ASSERT_EQ(groups.size(), 3u);
  for (SolidGroupKey g : groups) {
    const uint32_t length = LoadLE32(&bytes[g.Offset]);
    fs::path archive = s.dir.path() / ("g" + std::to_string(g.Offset) + ".7z");
    std::ofstream(archive, std::ios::binary)
        .write(reinterpret_cast<const char*>(&bytes[g.Offset + 4]), length);
    EXPECT_EQ(std::system(("7zz t '" + archive.string() + "' >/dev/null").c_str()), 0);
  }
}
#endif

}  // namespace
}  // namespace setupkit
