#include "package/package_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "package_fixture.h"

namespace setupkit {
namespace {

using test::AsBytes;
using test::FromMemory;
using test::Pattern;
using test::ReadAll;
using test::TempDir;

// A small appended zlib package: two files of two blocks and one of one block.
Bytes ValidPackage() {
  PackageContents contents;
  contents.Setup.Header.UninstallKeyName = "K";
  contents.Setup.InfoList = {{"", kGlobalSetting, "name", "value"}};
  contents.Setup.FileList = {{1, "Z:\\a", "", "", 0, 0, kProductFile, 0},
                             {2, "Z:\\b", "", "", 0, 0, kProductFile, 0},
                             {3, "Z:\\c", "", "", 0, 0, kWizardResource, 0}};
  contents.Payload = {{1, FromMemory(Pattern(3000, 1))},
                      {2, FromMemory(Pattern(2500, 2))},
                      {3, FromMemory(Pattern(100, 3))}};
  contents.Engine = {'M', 'Z', 1, 2, 3};
  WriteOptions options;
  options.ChunkSize = 2048;
  options.LauncherImage = Bytes(512, 'L');
  TempDir dir;
  WritePackage(contents, options, dir.path() / "p.exe");
  return ReadAll(dir.path() / "p.exe");
}

struct Everything {
  Package package;
  std::map<uint32_t, Bytes> files;
  Bytes engine;
};

// What the launcher and the engine take out of a package, all of it.
Everything ReadEverything(const Bytes& stream) {
  auto source = std::make_shared<MemorySource>(stream);
  Everything e;
  e.package = ReadPackage(*source);
  if (!e.package.Trailer.HasPackage()) return e;
  e.engine = AsBytes(e.package.Block.Engine(e.package.Trailer));
  e.package.Block.ZipLib(e.package.Trailer);
  e.package.Block.Uninstaller(e.package.Trailer);
  BlockCodecs codecs;
  PieceReader reader(e.package.Trailer.Method, codecs);
  PayloadSources sources = PayloadSources::Single(source);
  for (const TCOMPILE_FILE_DATA& record : e.package.Info.FileList) {
    Bytes& out = e.files[record.Index];
    ExtractFile(
        e.package, sources, record.Index,
        [&](std::span<const uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }, reader);
  }
  return e;
}

PackageTrailer TrailerOf(const Bytes& stream) {
  return PackageTrailer::Parse(std::span<const uint8_t, kTrailerSize>(
      stream.data() + stream.size() - kTrailerSize, kTrailerSize));
}

void SetTrailer(Bytes& stream, const PackageTrailer& t) {
  auto raw = t.Serialize();
  std::copy(raw.begin(), raw.end(), stream.end() - kTrailerSize);
}

void ChangeTrailer(Bytes& stream, const std::function<void(PackageTrailer&)>& change) {
  PackageTrailer t = TrailerOf(stream);
  change(t);
  SetTrailer(stream, t);
}

// Inflates the support block, lets change edit it, and writes it back compressed.
void ChangeSupportBlock(Bytes& stream, const std::function<void(Bytes&, PackageTrailer&)>& change) {
  PackageTrailer t = TrailerOf(stream);
  Bytes inflated = ZlibInflate(std::span(stream).subspan(t.BlockOffset, t.BlockSize), "test");
  change(inflated, t);
  Bytes block = ZlibCompress(inflated);
  stream.resize(t.BlockOffset);
  stream.insert(stream.end(), block.begin(), block.end());
  t.BlockSize = uint32_t(block.size());
  stream.resize(stream.size() + kTrailerSize);
  SetTrailer(stream, t);
}

FileTableEntry FirstEntry(const Bytes& stream) {
  PackageTrailer t = TrailerOf(stream);
  Bytes inflated = ZlibInflate(std::span(stream).subspan(t.BlockOffset, t.BlockSize), "test");
  return ReadFileTable(inflated, t.FileTableOffset, t.FileCount).at(0);
}

TEST(PackageReader, DamagedPackagesFailWithAClearError) {
  const Bytes valid = ValidPackage();
  ASSERT_NO_THROW(ReadEverything(valid));
  const FileTableEntry first = FirstEntry(valid);
  struct Case {
    const char* name;
    const char* message;  // part of the error's text
    std::function<void(Bytes&)> damage;
  } cases[] = {
      {"truncated trailer", "too short for the 108-byte trailer", [](Bytes& s) { s.resize(100); }},
      {"support block offset past the end", "the support block (",
       [](Bytes& s) {
         ChangeTrailer(s, [&](PackageTrailer& t) { t.BlockOffset = uint32_t(s.size()); });
       }},
      {"support block length past the end", "the support block (",
       [](Bytes& s) {
         ChangeTrailer(s, [&](PackageTrailer& t) { t.BlockSize = uint32_t(s.size()); });
       }},
      {"support block not zlib", "not a valid zlib stream",
       [](Bytes& s) { s[TrailerOf(s).BlockOffset] ^= 0xFF; }},
      {"support block cut short", "ends inside its zlib stream",
       [](Bytes& s) { ChangeTrailer(s, [](PackageTrailer& t) { t.BlockSize -= 10; }); }},
      {"setup data past the inflated block", "the setup data (",
       [](Bytes& s) { ChangeTrailer(s, [](PackageTrailer& t) { t.SetupDataSize += 100000; }); }},
      {"engine past the inflated block", "the setup engine (",
       [](Bytes& s) { ChangeTrailer(s, [](PackageTrailer& t) { t.EngineOffset = 0xFFFFFFF0; }); }},
      {"file-table count too large", "the file table (",
       [](Bytes& s) { ChangeTrailer(s, [](PackageTrailer& t) { t.FileCount = 0x10000000; }); }},
      {"setup data shorter than its header", "shorter than its 836-byte header",
       [](Bytes& s) { ChangeTrailer(s, [](PackageTrailer& t) { t.SetupDataSize = 100; }); }},
      {"string count past the data", "runs past the end",
       [](Bytes& s) {
         ChangeSupportBlock(s, [](Bytes& b, PackageTrailer& t) {
           StoreLE32(b.data() + t.SetupDataOffset + kSetupDataHeaderSize, 0xFFFFFFF0);
         });
       }},
      {"settings count too large", "settings list count",
       [](Bytes& s) {
         ChangeSupportBlock(s, [](Bytes& b, PackageTrailer& t) {
           StoreLE32(b.data() + t.SetupDataOffset + 8, 0x7FFFFFFF);
         });
       }},
      {"file list offset past the data", "file list offset",
       [](Bytes& s) {
         ChangeSupportBlock(s, [](Bytes& b, PackageTrailer& t) {
           StoreLE32(b.data() + t.SetupDataOffset + 24, 0xFFFFFF);
         });
       }},
      {"piece past the end of the stream", "a piece (",
       [](Bytes& s) {
         ChangeSupportBlock(s, [](Bytes& b, PackageTrailer& t) {
           StoreLE32(b.data() + t.FileTableOffset + 12, 0xFFFFFF00);
         });
       }},
      {"block length past the piece", "runs past the end of its piece",
       [&](Bytes& s) { StoreLE32(s.data() + first.Offset, first.Size); }},
      {"block length prefix cut off", "cut off by the end of its piece",
       [&](Bytes& s) {
         ChangeSupportBlock(s, [&](Bytes& b, PackageTrailer& t) {
           StoreLE32(b.data() + t.FileTableOffset + 16, first.Size + 2);
         });
       }},
      {"damaged zlib payload block", "zlib payload block",
       [&](Bytes& s) { s[first.Offset + 4 + 5] ^= 0x55; }},
  };
  for (const Case& c : cases) {
    Bytes stream = valid;
    c.damage(stream);
    try {
      ReadEverything(stream);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const DataError& e) {
      std::string message = e.what();
      EXPECT_EQ(message.rfind("damaged package: ", 0), 0u) << c.name << ": " << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
    }
  }
}

TEST(PackageReader, PackageFlagZeroReadsNothingMore) {
  Bytes stream = ValidPackage();
  ChangeTrailer(stream, [](PackageTrailer& t) {
    t.PackageFlag = 0;
    t.BlockOffset = 0xFFFFFFFF;  // would fail if it were read
  });
  Everything e = ReadEverything(stream);
  EXPECT_FALSE(e.package.Trailer.HasPackage());
  EXPECT_TRUE(e.package.Block.Inflated().empty());
  EXPECT_TRUE(e.package.Files.empty());
}

TEST(PackageReader, ReservedWordsAreNotInterpreted) {
  const Bytes valid = ValidPackage();
  Bytes stream = valid;
  ChangeTrailer(stream, [](PackageTrailer& t) {
    for (uint32_t* word : {&t.Reserved1, &t.Reserved24, &t.Reserved36, &t.Reserved48, &t.Reserved60,
                           &t.Reserved72, &t.Reserved84, &t.Reserved96})
      *word = 0xFFFFFFFF;
    t.FileTableSize = 0xFFFFFFFF;  // not read either
  });
  Everything expected = ReadEverything(valid);
  Everything e = ReadEverything(stream);
  EXPECT_EQ(e.files, expected.files);
  EXPECT_EQ(e.engine, expected.engine);
  EXPECT_EQ(e.package.Info.InfoList, expected.package.Info.InfoList);
  EXPECT_EQ(e.files[1], Pattern(3000, 1));
}

}  // namespace
}  // namespace setupkit
