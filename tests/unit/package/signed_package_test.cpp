// A signed setup program: the certificate table the security directory names, and the package
// found before it. The tables here are stand-ins of the right shape; the tool's tests sign for
// real with osslsigncode.
#include "package/pe_signature.h"

#include <gtest/gtest.h>

#include "package/package_reader.h"
#include "package/pe_resources.h"
#include "package/trailer.h"
#include "package_fixture.h"

namespace setupkit {
namespace {

using test::FromMemory;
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

size_t SecurityEntry(const Bytes& image) {
  const uint32_t pe = LoadLE32(&image[0x3C]);
  const bool plus = LoadLE16(&image[pe + 24]) == 0x20B;
  return pe + 24 + (plus ? 112 : 96) + 8 * 4;
}

// image with padding zero bytes and a certificate table of tableSize bytes appended, named by
// the security directory at offset entryOffset (the table's own offset when unset).
Bytes Signed(Bytes image, size_t padding, size_t tableSize = 64,
             std::optional<uint32_t> entryOffset = std::nullopt) {
  image.resize(image.size() + padding, 0);
  const uint32_t at = uint32_t(image.size());
  Bytes table = Pattern(tableSize, 3);
  StoreLE32(table.data(), uint32_t(tableSize));  // WIN_CERTIFICATE.dwLength
  image.insert(image.end(), table.begin(), table.end());
  StoreLE32(&image[SecurityEntry(image)], entryOffset.value_or(at));
  StoreLE32(&image[SecurityEntry(image) + 4], uint32_t(tableSize));
  return image;
}

TEST(CertificateTable, FoundOnlyWhereTheSigningToolsPutIt) {
  REQUIRE_PE_FIXTURES();
  const Bytes image = ReadAll(Fixture("pe32_rsrc_last.exe"));
  const Bytes image64 = ReadAll(Fixture("pe64.exe"));
  struct Case {
    const char* name;
    Bytes file;
    std::optional<uint64_t> offset;
  } cases[] = {
      {"unsigned", image, std::nullopt},
      {"signed", Signed(image, 0), image.size()},
      {"signed, PE32+", Signed(image64, 0), image64.size()},
      {"signed after padding", Signed(image, 5), image.size() + 5},
      // Data added after signing: the table no longer ends the file.
      {"table not at the end",
       [&] {
         Bytes b = Signed(image, 0);
         b.push_back(1);
         return b;
       }(),
       std::nullopt},
      {"directory pointing into the headers", Signed(image, 0, 64, 16), std::nullopt},
      {"not a program", Bytes(4096, 'M'), std::nullopt},
      {"cut short", Bytes(image.begin(), image.begin() + 100), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.file);
    const std::optional<PeCertificateTable> table = FindCertificateTable(source);
    ASSERT_EQ(table.has_value(), c.offset.has_value());
    EXPECT_EQ(SignedContentEnd(source), c.offset.value_or(c.file.size()));
    if (table) {
      EXPECT_EQ(table->Offset + table->Size, c.file.size());
    }
  }
}

// An appended package signed after the build: the reader finds its trailer before the table,
// also when a signing tool padded the content (a build that did not align its end).
TEST(CertificateTable, AppendedPackageReadBeforeIt) {
  REQUIRE_PE_FIXTURES();
  TempDir dir;
  PackageContents contents;
  contents.Setup.Header.UninstallKeyName = "KEY";
  contents.Setup.FileList = {{1, "Z:\\a.txt", "C:\\App", "", 0, 0, kProductFile, 0}};
  contents.Payload[1] = FromMemory(Pattern(3000, 1));
  contents.Engine = Bytes(777, 'E');
  WriteOptions options;
  options.LauncherImage = ReadAll(Fixture("pe32_rsrc_last.exe"));
  WritePackage(std::move(contents), options, dir.path() / "Setup.exe");
  const Bytes built = ReadAll(dir.path() / "Setup.exe");
  // The build ends on the table's alignment, so no signing tool pads it.
  EXPECT_EQ(built.size() % kCertificateTableAlignment, 0u);
  MemorySource unsignedSource(built);
  const Package expected = ReadPackage(unsignedSource);

  for (size_t padding = 0; padding < kCertificateTableAlignment; ++padding) {
    SCOPED_TRACE(padding);
    // An unaligned build: its package moved up by the padding, as if the build had ended there.
    Bytes file = built;
    if (padding) {
      const PackageTrailer t = expected.Trailer;
      file.resize(file.size() - kTrailerSize - (kCertificateTableAlignment - padding));
      PackageTrailer shifted = t;
      shifted.BlockOffset = uint32_t(file.size() - t.BlockSize);
      const Bytes block(built.begin() + t.BlockOffset, built.begin() + t.BlockOffset + t.BlockSize);
      std::copy(block.begin(), block.end(), file.begin() + shifted.BlockOffset);
      const auto raw = shifted.Serialize();
      file.insert(file.end(), raw.begin(), raw.end());
      ASSERT_NE(file.size() % kCertificateTableAlignment, 0u);
    }
    const Bytes signedFile = Signed(file, padding ? kCertificateTableAlignment - padding : 0);
    MemorySource source(signedFile);
    const Package package = ReadPackage(source);
    EXPECT_EQ(package.Info.Header.UninstallKeyName, "KEY");
    EXPECT_EQ(package.Files, expected.Files);
    EXPECT_EQ(package.Block.Engine(package.Trailer).size(), 777u);
  }
}

}  // namespace
}  // namespace setupkit
