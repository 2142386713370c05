#include "package/version_resource.h"

#include <gtest/gtest.h>

#include "package/pe_resources.h"
#include "package_fixture.h"

namespace setupkit {
namespace {

using test::ReadAll;
namespace fs = std::filesystem;

#ifdef SETUPKIT_PE_FIXTURES
fs::path Fixture(const char* name) { return fs::path(SETUPKIT_PE_FIXTURES) / name; }
#define REQUIRE_PE_FIXTURES()
#else
fs::path Fixture(const char* name) { return name; }
#define REQUIRE_PE_FIXTURES() \
  GTEST_SKIP() << "the mingw tools that make the test images are missing"
#endif

TEST(NumericVersion, FromTheVersionAsWritten) {
  struct Case {
    const char* text;
    NumericVersion version;
    bool cut;
  } cases[] = {
      {"1.0", {1, 0, 0, 0}, false},
      {"6.1.3.158", {6, 1, 3, 158}, false},
      {"2.3.1 beta", {2, 3, 1, 0}, false},
      {"v10.2", {10, 2, 0, 0}, false},
      {"版本 3.4", {3, 4, 0, 0}, false},
      {"1.2.3.4.5", {1, 2, 3, 4}, false},
      {"1.", {1, 0, 0, 0}, false},
      {"2024.10.05", {2024, 10, 5, 0}, false},
      {"65535.1", {65535, 1, 0, 0}, false},
      {"1.65536.2", {1, 0, 0, 0}, true},
      {"20241005", {0, 0, 0, 0}, true},
      {"beta", {0, 0, 0, 0}, false},
      {"", {0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool cut = false;
    EXPECT_EQ(ParseNumericVersion(c.text, &cut), c.version);
    EXPECT_EQ(cut, c.cut);
  }
  EXPECT_EQ(NumericVersionText({1, 2, 0, 40}), "1.2.0.40");
}

VersionResource Sample() {
  VersionResource r;
  r.FileVersion = {1, 2, 3, 4};
  r.ProductVersion = {1, 2, 0, 0};
  r.Strings = {{u"CompanyName", u"示例公司"},
               {u"FileDescription", u"演示程序 安装程序"},
               {u"ProductName", u"演示程序"},
               {u"ProductVersion", u"1.2 beta"},
               {u"LegalCopyright", u""}};
  return r;
}

// The block as the system reads it: 32-bit aligned nodes, the fixed part's numbers, a string table
// keyed "080404b0" and the translation entry naming it; empty strings are left out.
TEST(VersionResource, BuiltAndReadBack) {
  const Bytes data = BuildVersionResource(Sample());
  ASSERT_GE(data.size(), 92u);
  EXPECT_EQ(LoadLE16(&data[0]), data.size());
  EXPECT_EQ(LoadLE16(&data[2]), 52u);
  // "VS_VERSION_INFO" and its terminator end at 38, padded to 40, where the fixed part starts.
  EXPECT_EQ(LoadLE32(&data[40]), 0xFEEF04BDu);
  EXPECT_EQ(LoadLE32(&data[48]), 0x00010002u);  // file version, high part
  EXPECT_EQ(LoadLE32(&data[52]), 0x00030004u);
  EXPECT_EQ(LoadLE32(&data[72]), 0x00040004u);  // for Windows NT
  EXPECT_EQ(LoadLE32(&data[76]), 1u);           // an application
  EXPECT_EQ(data.size() % 4, 0u);

  const VersionResource read = ParseVersionResource(data);
  EXPECT_EQ(read.FileVersion, Sample().FileVersion);
  EXPECT_EQ(read.ProductVersion, Sample().ProductVersion);
  EXPECT_EQ(read.Language, 0x0804);
  EXPECT_EQ(read.CodePage, 1200);
  EXPECT_EQ(read.String(u"ProductName"), u"演示程序");
  EXPECT_EQ(read.String(u"ProductVersion"), u"1.2 beta");
  EXPECT_EQ(read.String(u"CompanyName"), u"示例公司");
  EXPECT_EQ(read.Strings.size(), 4u);
  // The translation entry: language 0x0804, code page 1200.
  const Bytes tail(data.end() - 4, data.end());
  EXPECT_EQ(LoadLE32(tail.data()), 0x04B00804u);

  for (size_t cut : {size_t(0), size_t(5), size_t(40), data.size() - 1}) {
    SCOPED_TRACE(cut);
    Bytes damaged(data.begin(), data.begin() + cut);
    EXPECT_THROW(ParseVersionResource(damaged), DataError);
  }
}

// The block replaces the image's own (every language of it); the other resources stay, and an
// image signed before comes out unsigned, its table gone.
TEST(VersionResource, WrittenIntoAnImage) {
  REQUIRE_PE_FIXTURES();
  const Bytes block = BuildVersionResource(Sample());
  for (const char* name : {"pe64.exe", "pe32_rsrc_last.exe", "pe32_symbols.exe"}) {
    SCOPED_TRACE(name);
    Bytes image = ReadAll(Fixture(name));
    const Bytes out = WithPeResource(image, kRtVersion, 1, kLanguageChineseSimplified, block);
    MemorySource source(out);
    const auto found = FindPeResource(source, kRtVersion, 1);
    ASSERT_TRUE(found);
    EXPECT_EQ(source.ReadExact(found->Offset, found->Size, "version"), block);
    EXPECT_TRUE(FindPeResource(source, uint16_t{10}, "LOGO"));  // RCDATA
    EXPECT_TRUE(FindPeResource(source, kRtManifest, 1));
  }
  // Signed: a table appended and named by the security directory.
  Bytes image = ReadAll(Fixture("pe32_rsrc_last.exe"));
  const uint32_t pe = LoadLE32(&image[0x3C]);
  const size_t entry = pe + 24 + 96 + 8 * 4;
  StoreLE32(&image[entry], uint32_t(image.size()));
  StoreLE32(&image[entry + 4], 16);
  image.resize(image.size() + 16, 0xCC);
  const Bytes out = WithPeResource(image, kRtVersion, 1, kLanguageChineseSimplified, block);
  const uint32_t outPe = LoadLE32(&out[0x3C]);
  EXPECT_EQ(LoadLE32(&out[outPe + 24 + 96 + 32]), 0u);
  EXPECT_EQ(LoadLE32(&out[outPe + 24 + 96 + 36]), 0u);
  EXPECT_NE(out[out.size() - 1], 0xCC);
}

}  // namespace
}  // namespace setupkit
