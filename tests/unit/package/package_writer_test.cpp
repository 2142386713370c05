#include "package/package_writer.h"

#include <gtest/gtest.h>

#include <atomic>

#include "package/package_reader.h"
#include "package/pe_resources.h"
#include "package_fixture.h"

namespace setupkit {
namespace {

using test::AsBytes;
using test::FromMemory;
using test::Pattern;
using test::ReadAll;
using test::TempDir;

constexpr size_t kThreeBlockFile = 10887168;                      // 5 MiB + 5 MiB + 401,408 bytes
const std::string kGbkName = "\xB2\xE2\xCA\xD4\xC8\xED\xBC\xFE";  // 测试软件

Bytes Library(char tag) {
  Bytes b(302, uint8_t(tag));
  b[0] = 'M';
  b[1] = 'Z';
  return b;
}

struct Sample {
  PackageContents contents;
  std::map<uint32_t, Bytes> data;
};

// A product file of three blocks, an empty file, a folder, a page picture and a language file.
Sample MakeSample(size_t bigSize = kThreeBlockFile) {
  Sample s;
  TCompileInfo& info = s.contents.Setup;
  info.Header.UninstallKeyName = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
  info.InfoList = {{"", kGlobalSetting, "\xB2\xFA\xC6\xB7\xC3\xFB\xB3\xC6", kGbkName},
                   {"Compile", kBuildSetting, "k", "v"}};
  info.FileList = {
      {1, "Z:\\src\\" + kGbkName + ".bin", "\xD6\xB8\\bin", "", 0, 45000.5, kProductFile,
       kFlagOverwrite},
      {2, "Z:\\src\\empty.txt", "\xD6\xB8", "", 0, 45000.5, kProductFile, kFlagOverwrite},
      {3, "", "\xD6\xB8\\logs", "", -1, -1.0, kProductFolder, kFlagOverwrite},
      {4, "Z:\\src\\logo.bmp", "", "", 0, 45001, kWizardResource, 0},
      {5, "Z:\\src\\lang.ini", "", "", 0, 45001, kLanguageFile, 0},
  };
  info.RegList = {{"\\HKEY_LOCAL_MACHINE\\SOFTWARE\\" + kGbkName, "@", "1", "", 0}};
  info.ShortcutList = {{"\xD7\xC0\xC3\xE6", kGbkName, "Z:\\src\\a.exe", 0, "", "", ""}};
  s.data = {{1, Pattern(bigSize, 1)}, {2, {}}, {4, Pattern(395, 4)}, {5, Pattern(70, 5)}};
  for (const auto& [index, bytes] : s.data) s.contents.Payload[index] = FromMemory(bytes);
  s.contents.ZipLib = Library('z');
  s.contents.SevenZipLib = Library('7');
  s.contents.MusicLib = Library('m');
  s.contents.Uninstaller = Library('u');
  s.contents.Engine = Library('e');
  return s;
}

Bytes Extract(const Package& package, const PayloadSources& sources, uint32_t index,
              std::vector<uint64_t>* progress = nullptr) {
  BlockCodecs codecs;
  PieceReader reader(package.Trailer.Method, codecs);
  if (progress)
    reader.OnProgress = [&](const std::string&, uint64_t done, uint64_t) {
      progress->push_back(done);
    };
  Bytes out;
  ExtractFile(
      package, sources, index,
      [&](std::span<const uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }, reader);
  return out;
}

TEST(PackageWriter, RoundTripsBothFormsAndMethods) {
  struct Case {
    const char* name;
    PackageForm form;
    uint32_t method;
  } cases[] = {
      {"appended, stored", PackageForm::Appended, 0},
      {"appended, zlib", PackageForm::Appended, 1},
      {"split, stored", PackageForm::Split, 0},
      {"split, zlib", PackageForm::Split, 1},
  };
  const Sample sample = MakeSample();
  const Bytes launcher = Pattern(3000, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteOptions options;
    options.Method = c.method;
    options.Form = c.form;
    options.LauncherImage = launcher;
    options.Threads = 2;
    bool split = c.form == PackageForm::Split;
    std::filesystem::path out = split ? dir.path() : dir.path() / "Setup.exe";
    WriteResult written = WritePackage(sample.contents, options, out);

    std::filesystem::path packagePath = split ? dir.path() / "_Setup.dat" : out;
    Bytes raw = ReadAll(packagePath);
    auto stream = std::make_shared<FileSource>(packagePath);
    Package package = ReadPackage(*stream);
    const PackageTrailer& t = package.Trailer;
    EXPECT_EQ(t, written.Trailer);
    EXPECT_EQ(t.PackageFlag, 6u);
    EXPECT_EQ(t.Method, c.method);
    EXPECT_EQ(uint64_t(t.BlockOffset) + t.BlockSize + kTrailerSize, raw.size());
    EXPECT_EQ(raw[t.BlockOffset], 0x78);
    EXPECT_EQ(raw[t.BlockOffset + 1], 0xDA);
    // Items in order: file table, setup data, then the five programs.
    EXPECT_EQ(t.FileTableOffset, 0u);
    EXPECT_EQ(t.FileTableSize, t.FileCount * kFileTableEntrySize);
    EXPECT_EQ(t.SetupDataOffset, t.FileTableSize);
    EXPECT_EQ(t.ZipLibOffset, t.SetupDataOffset + t.SetupDataSize);
    EXPECT_EQ(t.EngineOffset + t.EngineSize, package.Block.Inflated().size());
    EXPECT_EQ(AsBytes(package.Block.ZipLib(t)), sample.contents.ZipLib);
    EXPECT_EQ(AsBytes(package.Block.SevenZipLib(t)), sample.contents.SevenZipLib);
    EXPECT_EQ(AsBytes(package.Block.MusicLib(t)), sample.contents.MusicLib);
    EXPECT_EQ(AsBytes(package.Block.Uninstaller(t)), sample.contents.Uninstaller);
    EXPECT_EQ(AsBytes(package.Block.Engine(t)), sample.contents.Engine);

    // Setup data as given, with the sizes of the payload filled in.
    TCompileInfo expected = sample.contents.Setup;
    expected.FileList[0].Size = kThreeBlockFile;
    expected.FileList[3].Size = 395;
    expected.FileList[4].Size = 70;
    EXPECT_EQ(package.Info.Header.UninstallKeyName, expected.Header.UninstallKeyName);
    EXPECT_EQ(package.Info.InfoList, expected.InfoList);
    EXPECT_EQ(package.Info.FileList, expected.FileList);
    EXPECT_EQ(package.Info.RegList, expected.RegList);
    EXPECT_EQ(package.Info.ShortcutList, expected.ShortcutList);

    // One entry per file with data; the folder has none; the empty file has Size 0.
    ASSERT_EQ(package.Files.size(), 4u);
    EXPECT_TRUE(PiecesOf(package.Files, 3).empty());
    EXPECT_EQ(PiecesOf(package.Files, 2).at(0).Size, 0u);
    if (split) {
      EXPECT_EQ(ReadAll(dir.path() / "Setup.exe"), launcher);
      EXPECT_TRUE(std::filesystem::exists(dir.path() / "Data" / "_0001.dat"));
      EXPECT_EQ(written.Volumes, 1u);
    } else {
      EXPECT_TRUE(std::equal(launcher.begin(), launcher.end(), raw.begin()));
      EXPECT_EQ(package.Files[0].Offset, launcher.size());  // absolute offsets
    }

    HostFiles host;
    std::string folder = BuildMachinePath(dir.path().string()) + "\\";
    PayloadSources sources =
        split ? PayloadSources::Split(host, folder) : PayloadSources::Single(stream);
    EXPECT_EQ(HasSideFile(host, folder), split);
    for (const auto& [index, bytes] : sample.data)
      EXPECT_EQ(Extract(package, sources, index), bytes) << "index " << index;
    std::vector<uint64_t> progress;
    Extract(package, sources, 1, &progress);
    EXPECT_EQ(progress, (std::vector<uint64_t>{5242880, 10485760, kThreeBlockFile}));
  }
}

TEST(PackageWriter, FileAcrossTwoVolumes) {
  TempDir dir;
  Sample s;
  s.contents.Setup.FileList = {{1, "Z:\\a", "", "", 0, 0, kProductFile, 0},
                               {2, "Z:\\empty", "", "", 0, 0, kProductFile, 0},
                               {3, "Z:\\c", "", "", 0, 0, kProductFile, 0}};
  s.data = {{1, Pattern(300, 1)}, {2, {}}, {3, Pattern(50, 3)}};
  for (const auto& [index, bytes] : s.data) s.contents.Payload[index] = FromMemory(bytes);
  WriteOptions options;
  options.Method = 0;
  options.Form = PackageForm::Split;
  options.ChunkSize = 100;
  options.VolumeSize = 250;  // two 104-byte blocks fit, the third does not
  options.LauncherName.clear();
  WriteResult written = WritePackage(s.contents, options, dir.path());

  EXPECT_EQ(written.Volumes, 2u);
  EXPECT_EQ(
      written.Files,
      (FileTable{{1, 1, 0, 0, 208}, {1, 2, 0, 0, 104}, {2, 2, 0, 104, 0}, {3, 2, 0, 104, 54}}));
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "Data" / "_0001.dat"), 208u);
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "Data" / "_0002.dat"), 158u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Setup.exe"));

  FileSource side(dir.path() / "_Setup.dat");
  Package package = ReadPackage(side);
  HostFiles host;
  PayloadSources sources =
      PayloadSources::Split(host, BuildMachinePath(dir.path().string()) + "\\");
  for (const auto& [index, bytes] : s.data) EXPECT_EQ(Extract(package, sources, index), bytes);
}

TEST(PackageWriter, OutputDoesNotDependOnThreadCount) {
  Sample s = MakeSample(50000);
  std::vector<Bytes> outputs;
  for (unsigned threads : {1u, 2u, 5u}) {
    TempDir dir;
    WriteOptions options;
    options.ChunkSize = 4096;
    options.Threads = threads;
    options.LauncherImage = {'M', 'Z'};
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    options.OnProgress = [&](uint64_t done, uint64_t total) { progress.emplace_back(done, total); };
    WritePackage(s.contents, options, dir.path() / "Setup.exe");
    outputs.push_back(ReadAll(dir.path() / "Setup.exe"));
    ASSERT_FALSE(progress.empty());
    for (size_t i = 1; i < progress.size(); ++i)
      EXPECT_GT(progress[i].first, progress[i - 1].first);
    EXPECT_EQ(progress.back().first, progress.back().second);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Setup.exe.part"));
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_EQ(outputs[0], outputs[2]);
}

// The first bytes of a 64-bit program: DOS header, "PE\0\0" at 0x80, machine AMD64.
Bytes ProgramHead(size_t size, uint16_t machine = 0x8664) {
  Bytes b = Pattern(size, 9);
  b[0] = 'M';
  b[1] = 'Z';
  b[0x3C] = 0x80;
  b[0x3D] = b[0x3E] = b[0x3F] = 0;
  const uint8_t pe[] = {'P', 'E', 0, 0, uint8_t(machine), uint8_t(machine >> 8)};
  std::copy(std::begin(pe), std::end(pe), b.begin() + 0x80);
  return b;
}

TEST(IsX86Program, ByContent) {
  const Bytes head = ProgramHead(512);
  struct {
    const char* name;
    Bytes head;
    bool program;
  } cases[] = {
      {"x86-64", head, true},
      {"i386", ProgramHead(512, 0x014C), true},
      {"ARM64", ProgramHead(512, 0xAA64), false},
      {"header cut before the machine", Bytes(head.begin(), head.begin() + 0x84), false},
      {"DOS stub only", Bytes(Library('x')), false},
      {"text", Pattern(512, 3), false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsX86Program(c.head), c.program) << c.name;
}

// Every chunk of a program, not only the one holding its header, goes to the branch filter;
// other files' chunks do not, and nothing does when the filter is off.
TEST(PackageWriter, ProgramChunksGoToTheBranchFilter) {
  struct Counting : BlockCodec {
    mutable std::atomic<int> plain{0}, code{0};
    Bytes Compress(std::span<const uint8_t> chunk) const override {
      ++plain;
      return Bytes(chunk.begin(), chunk.end());
    }
    Bytes CompressCode(std::span<const uint8_t> chunk) const override {
      ++code;
      return Bytes(chunk.begin(), chunk.end());
    }
    Bytes Decompress(std::span<const uint8_t> block) const override {
      return Bytes(block.begin(), block.end());
    }
  };
  Sample s = MakeSample(10);
  s.contents.Payload[1] = FromMemory(ProgramHead(3 * 4096 + 1));  // four chunks
  for (bool filter : {true, false}) {
    SCOPED_TRACE(filter);
    auto codec = std::make_shared<Counting>();
    BlockCodecs codecs;
    codecs.Register(2, codec);
    WriteOptions options;
    options.Method = 2;
    options.Codecs = &codecs;
    options.ChunkSize = 4096;
    options.BranchFilter = filter;
    options.LauncherImage = {'M', 'Z'};
    TempDir dir;
    WritePackage(s.contents, options, dir.path() / "Setup.exe");
    EXPECT_EQ(codec->code, filter ? 4 : 0);
    EXPECT_EQ(codec->plain, filter ? 2 : 6);  // the picture and the language file
  }
}

TEST(PackageWriter, RefusesWhatItCannotWrite) {
  TempDir dir;
  Sample s = MakeSample(10);
  WriteOptions options;
  options.Method = 2;  // no 7z codec registered here
  EXPECT_THROW(WritePackage(s.contents, options, dir.path() / "a.exe"), std::invalid_argument);
  options.Method = 1;
  s.contents.Payload[77] = FromMemory({1});  // data without a file record
  EXPECT_THROW(WritePackage(s.contents, options, dir.path() / "a.exe"), std::invalid_argument);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // nothing half-written left behind
}

#ifndef _WIN32
TEST(BuildMachinePath, LinuxPathsAsWineSeesThem) {
  EXPECT_EQ(BuildMachinePath("/home/a/b c.txt"), "Z:\\home\\a\\b c.txt");
  EXPECT_EQ(BuildMachinePath("/"), "Z:\\");
  EXPECT_EQ(HostFiles::HostPath("Z:\\home\\a\\Data\\_0001.dat"), "/home/a/Data/_0001.dat");
}
#endif

}  // namespace
}  // namespace setupkit
