#include "package/pe_resources.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>

#include "package/package_file.h"
#include "package/package_reader.h"
#include "package/split_hashes.h"
#include "package_fixture.h"

namespace setupkit {
namespace {

using test::Pattern;
using test::ReadAll;
using test::TempDir;
namespace fs = std::filesystem;

#ifdef SETUPKIT_PE_FIXTURES
fs::path Fixture(const char* name) { return fs::path(SETUPKIT_PE_FIXTURES) / name; }
#define REQUIRE_PE_FIXTURES()
#else
fs::path Fixture(const char* name) { return name; }
#define REQUIRE_PE_FIXTURES() \
  GTEST_SKIP() << "the mingw tools that make the test images are missing"
#endif

[[maybe_unused]] std::string RunCommand(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  status = pclose(pipe);
  return output;
}

std::string Objdump(const std::string& option, const fs::path& image, int& status) {
#ifdef SETUPKIT_OBJDUMP
  return RunCommand(
      std::string("'") + SETUPKIT_OBJDUMP + "' " + option + " '" + image.string() + "'", status);
#else
  status = -1;
  return option + image.string();
#endif
}

Bytes WriteWithResource(const Bytes& image, const Bytes& data, const PeResourceId& type = "ISPA",
                        const PeResourceId& name = "MEDIA") {
  MemorySource source(data);
  std::stringstream out;
  WritePeWithResource(image, type, name, source, out);
  std::string s = out.str();
  return Bytes(s.begin(), s.end());
}

std::optional<Bytes> ResourceData(const Bytes& image, const PeResourceId& type,
                                  const PeResourceId& name) {
  MemorySource source(image);
  auto found = FindPeResource(source, type, name);
  if (!found) return std::nullopt;
  return source.ReadExact(found->Offset, found->Size, "resource");
}

uint32_t StoredChecksum(const Bytes& image) {
  uint32_t pe = LoadLE32(&image[0x3C]);
  return LoadLE32(&image[pe + 24 + 64]);
}

uint16_t SectionCount(const Bytes& image) { return LoadLE16(&image[LoadLE32(&image[0x3C]) + 6]); }

struct ImageCase {
  const char* file;
  bool sectionAdded;  // else the last ".rsrc" is rebuilt
};

// The package resource is found again with its bytes, the image's own resources are unchanged,
// objdump reads the result and the checksum is the one a fresh computation gives.
TEST(PeResources, AddsThePackageAndKeepsTheImagesResources) {
  REQUIRE_PE_FIXTURES();
  for (const ImageCase& c : {ImageCase{"pe64.exe", true}, ImageCase{"pe32_rsrc_last.exe", false},
                             ImageCase{"pe32_symbols.exe", true}}) {
    SCOPED_TRACE(c.file);
    const Bytes original = ReadAll(Fixture(c.file));
    {
      // ld's own checksum: the algorithm agrees with an independent implementation.
      MemorySource source(original);
      EXPECT_EQ(PeChecksum(source), StoredChecksum(original));
    }
    const Bytes package = Pattern(300001, 7);
    const Bytes result = WriteWithResource(original, package);

    EXPECT_EQ(ResourceData(result, "ISPA", "MEDIA"), package);
    EXPECT_EQ(ResourceData(result, "ispa", "media"), package);
    for (auto [type, name] :
         {std::pair<PeResourceId, PeResourceId>{kRtManifest, 1}, {kRtVersion, 1}, {10, "LOGO"}}) {
      std::optional<Bytes> before = ResourceData(original, type, name);
      ASSERT_TRUE(before.has_value());
      EXPECT_EQ(ResourceData(result, type, name), before);
    }
    EXPECT_EQ(SectionCount(result), SectionCount(original) + (c.sectionAdded ? 1 : 0));
    MemorySource source(result);
    EXPECT_EQ(PeChecksum(source), StoredChecksum(result));
    EXPECT_NE(StoredChecksum(result), StoredChecksum(original));

    TempDir dir;
    const fs::path path = dir.path() / "out.exe";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(result.data()), std::streamsize(result.size()));
    int status = 0;
    std::string headers = Objdump("-p", path, status);
    ASSERT_EQ(status, 0) << headers;
    char checksum[32];
    std::snprintf(checksum, sizeof checksum, "CheckSum\t\t%08x", StoredChecksum(result));
    EXPECT_NE(headers.find(checksum), std::string::npos) << headers;
    EXPECT_NE(headers.find("Resource Directory [.rsrc]"), std::string::npos) << headers;
    EXPECT_NE(headers.find("]: ISPA, Value"), std::string::npos) << headers;
    EXPECT_NE(headers.find("]: MEDIA, Value"), std::string::npos) << headers;
    EXPECT_NE(headers.find("]: LOGO, Value"), std::string::npos) << headers;
    std::string sections = Objdump("-h", path, status);
    ASSERT_EQ(status, 0) << sections;
    // Long section names live in the string table after the symbols, which had to move.
    if (std::string(c.file) == "pe32_symbols.exe") {
      EXPECT_NE(sections.find(".debug_info"), std::string::npos) << sections;
    }
  }
}

// A setup program made from one that already carries a package gets the new package only.
TEST(PeResources, WritingAgainReplacesThePackage) {
  REQUIRE_PE_FIXTURES();
  const Bytes once = WriteWithResource(ReadAll(Fixture("pe64.exe")), Pattern(5000, 1));
  const Bytes twice = WriteWithResource(once, Pattern(7000, 2));
  EXPECT_EQ(ResourceData(twice, "ISPA", "MEDIA"), Pattern(7000, 2));
  EXPECT_EQ(SectionCount(twice), SectionCount(once));
  EXPECT_LT(twice.size(), once.size() + 7000);
  const Bytes empty = WriteWithResource(once, {});
  EXPECT_EQ(ResourceData(empty, "ISPA", "MEDIA"), Bytes());
}

TEST(PeResources, OtherFilesHaveNoResource) {
  REQUIRE_PE_FIXTURES();
  EXPECT_EQ(ResourceData(Bytes(200, 'x'), "ISPA", "MEDIA"), std::nullopt);
  EXPECT_EQ(ResourceData(Bytes{'M', 'Z'}, "ISPA", "MEDIA"), std::nullopt);
  EXPECT_EQ(ResourceData(ReadAll(Fixture("pe64.exe")), "ISPA", "MEDIA"), std::nullopt);
  EXPECT_EQ(ResourceData(ReadAll(Fixture("pe64.exe")), 10, "LOG"), std::nullopt);
}

TEST(PeResources, Refusals) {
  REQUIRE_PE_FIXTURES();
  const Bytes image = ReadAll(Fixture("pe64.exe"));
  const uint32_t pe = LoadLE32(&image[0x3C]);
  const uint32_t sectionTableEnd = pe + 24 + LoadLE16(&image[pe + 20]) + 40 * SectionCount(image);
  // The resource directory's RVA.
  const uint32_t resourceField = pe + 24 + 112 + 16;
  struct Case {
    const char* name;
    std::function<void(Bytes&)> change;
    const char* message;
  } cases[] = {
      {"not a PE", [](Bytes& b) { b.assign(300, 'x'); }, "not a Windows executable image"},
      {"overlay",
       [](Bytes& b) {
         b.insert(b.end(), {'d', 'a', 't', 'a'});
       },
       "overlay"},
      {"no header room", [&](Bytes& b) { b[sectionTableEnd + 3] = 1; }, "no room"},
      {"truncated headers", [&](Bytes& b) { b.resize(sectionTableEnd - 10); }, "past the end"},
      {"section over the headers", [&](Bytes& b) { StoreLE32(&b[pe + 24 + 240 + 20], 0x100); },
       "overlaps the headers"},
      {"resource directory outside the sections",
       [&](Bytes& b) { StoreLE32(&b[resourceField], 0x7FFF0000); }, "outside the sections"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes changed = image;
    c.change(changed);
    try {
      WriteWithResource(changed, {1, 2, 3});
      ADD_FAILURE() << "accepted";
    } catch (const DataError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// The same package as the resource of a program reads back as it does appended.
TEST(PeResources, ResourceFormReadsLikeTheAppendedForm) {
  REQUIRE_PE_FIXTURES();
  TempDir dir;
  auto write = [&](PackageForm form, const fs::path& out) {
    PackageContents contents;
    contents.Setup.Header.UninstallKeyName = "K";
    TCOMPILE_FILE_DATA file;
    file.Index = 1;
    file.Kind = kProductFile;
    file.Path = "C:\\p\\a.bin";
    file.Folder = "D";
    contents.Setup.FileList.push_back(file);
    contents.Payload[1] = test::FromMemory(Pattern(70000, 3));
    contents.Engine = {'M', 'Z', 9};
    WriteOptions options;
    options.Form = form;
    options.ChunkSize = 30000;
    options.LauncherImage = ReadAll(Fixture("pe32_symbols.exe"));
    return WritePackage(std::move(contents), options, out);
  };
  const WriteResult appended = write(PackageForm::Appended, dir.path() / "appended.exe");
  const WriteResult resource = write(PackageForm::Resource, dir.path() / "resource.exe");
  // The stream written on the way is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);

  PackageStream stream = OpenPackageStream(dir.path() / "resource.exe");
  EXPECT_EQ(stream.Form, PackageForm::Resource);
  Package p = ReadPackage(*stream.Stream);
  EXPECT_EQ(p.Trailer.Serialize(), resource.Trailer.Serialize());
  EXPECT_EQ(p.Files.size(), appended.Files.size());
  PayloadSources sources = PayloadSources::Single(stream.Stream);
  BlockCodecs codecs;
  PieceReader reader(p.Trailer.Method, codecs);
  Bytes extracted;
  ExtractFile(
      p, sources, 1,
      [&](std::span<const uint8_t> b) { extracted.insert(extracted.end(), b.begin(), b.end()); },
      reader);
  EXPECT_EQ(extracted, Pattern(70000, 3));
  EXPECT_EQ(OpenPackageStream(dir.path() / "appended.exe").Form, PackageForm::Appended);
  // A side file beside a program that carries a package of its own is never looked at.
  std::ofstream(dir.path() / "_Setup.dat") << "side";
  for (const char* program : {"resource.exe", "appended.exe"})
    EXPECT_NE(OpenPackageStream(dir.path() / program).Form, PackageForm::Split) << program;
}

// The split form's program carries the hashes of "_Setup.dat" and of every data file: each is
// checked before anything is read from it, and a file changed after the build is a damaged package.
TEST(PeResources, SplitPackageIsBoundToItsProgram) {
  REQUIRE_PE_FIXTURES();
  TempDir dir;
  PackageContents contents;
  contents.Setup.Header.UninstallKeyName = "K";
  for (uint32_t index : {1u, 2u}) {
    TCOMPILE_FILE_DATA file;
    file.Index = index;
    file.Kind = kProductFile;
    file.Path = "C:\\p\\" + std::to_string(index);
    contents.Setup.FileList.push_back(file);
    contents.Payload[index] = test::FromMemory(Pattern(3000, uint8_t(index)));
  }
  WriteOptions options;
  options.Form = PackageForm::Split;
  options.Method = 0;
  options.ChunkSize = 1000;
  options.VolumeSize = 3100;  // one file a volume
  options.LauncherImage = ReadAll(Fixture("pe32_symbols.exe"));
  const WriteResult written = WritePackage(contents, options, dir.path());
  ASSERT_EQ(written.Volumes, 2u);

  // The hashes the writer reports are those of the files, and the program carries them.
  FileSource side(dir.path() / "_Setup.dat");
  EXPECT_EQ(HashOf(side), written.Hashes.SideFile);
  for (uint32_t v = 1; v <= 2; ++v) {
    FileSource volume(dir.path() / "Data" / ("_000" + std::to_string(v) + ".dat"));
    EXPECT_EQ(HashOf(volume), written.Hashes.Volumes[v - 1]) << v;
  }
  EXPECT_EQ(SplitHashes::Parse(*ResourceData(ReadAll(dir.path() / "Setup.exe"), "ISPA", "SPLIT")),
            written.Hashes);

  auto extract = [&](const PackageStream& opened, uint32_t index) {
    Package p = ReadPackage(*opened.Stream);
    HostFiles host;
    PayloadSources sources =
        PayloadSources::Split(host, BuildMachinePath(dir.path().string()) + "\\", opened.Hashes);
    BlockCodecs codecs;
    PieceReader reader(p.Trailer.Method, codecs);
    Bytes out;
    ExtractFile(
        p, sources, index,
        [&](std::span<const uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }, reader);
    return out;
  };
  for (const fs::path& given : {dir.path(), dir.path() / "Setup.exe", dir.path() / "_Setup.dat"}) {
    const PackageStream opened = OpenPackageStream(given);
    EXPECT_EQ(opened.Form, PackageForm::Split) << given;
    ASSERT_TRUE(opened.Hashes) << given;
    EXPECT_EQ(extract(opened, 2), Pattern(3000, 2)) << given;
  }

  // One byte of the second data file changed: the first still reads, the second is refused.
  {
    std::fstream volume(dir.path() / "Data" / "_0002.dat",
                        std::ios::in | std::ios::out | std::ios::binary);
    volume.seekp(100);
    volume.put('!');
  }
  const PackageStream opened = OpenPackageStream(dir.path());
  EXPECT_EQ(extract(opened, 1), Pattern(3000, 1));
  try {
    extract(opened, 2);
    ADD_FAILURE() << "a changed data file was read";
  } catch (const DataError& e) {
    EXPECT_NE(std::string(e.what()).find("_0002.dat does not match the setup program"),
              std::string::npos)
        << e.what();
  }
  // "_Setup.dat" changed: refused before its trailer is read.
  {
    std::fstream sideFile(dir.path() / "_Setup.dat",
                          std::ios::in | std::ios::out | std::ios::binary);
    sideFile.seekp(3);
    sideFile.put('!');
  }
  EXPECT_THROW(OpenPackageStream(dir.path()), DataError);
  EXPECT_THROW(OpenPackageStream(dir.path() / "Setup.exe"), DataError);
}

TEST(SplitHashes, DamagedRecordsAreRefused) {
  SplitHashes hashes;
  hashes.SideFile.Size = 5;
  hashes.Volumes.resize(2);
  hashes.Volumes[1].Digest[31] = 7;
  const Bytes good = hashes.Serialize();
  EXPECT_EQ(SplitHashes::Parse(good), hashes);
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
  } cases[] = {
      {"another kind", [](Bytes& b) { b[0] ^= 1; }},
      {"a count past the bytes", [](Bytes& b) { b[8] = 3; }},
      {"a count of four billion", [](Bytes& b) { b[8] = b[9] = b[10] = b[11] = 0xFF; }},
      {"cut short", [](Bytes& b) { b.pop_back(); }},
      {"bytes left over", [](Bytes& b) { b.push_back(0); }},
      {"nothing", [](Bytes& b) { b.clear(); }},
  };
  for (const Case& c : cases) {
    Bytes bytes = good;
    c.damage(bytes);
    EXPECT_THROW(SplitHashes::Parse(bytes), DataError) << c.name;
  }
}

}  // namespace
}  // namespace setupkit
