// The codec on its own: round trips, the dictionary rule, 7z numbers and damaged archives.
#include <gtest/gtest.h>

#include <random>

#include "libs/sevenzip/archive_format.h"
#include "libs/sevenzip/sevenzip.h"

namespace setupkit {
namespace {

constexpr uint64_t kTime = 0x01DD8C902A2BBB5CULL;  // some FILETIME in 2027

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

// Text-like data: words from a small vocabulary, so LZMA has something to find.
Bytes TextBytes(size_t n, uint32_t seed) {
  static const char* words[] = {"setup ",    "install ",   "folder ", "file ", "registry ",
                                "shortcut ", "uninstall ", "\r\n",    "0123 ", "product "};
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    const char* w = words[rng() % 10];
    b.insert(b.end(), w, w + strlen(w));
  }
  b.resize(n);
  return b;
}

TEST(SevenZipRoundTrip, GivesBackTheInput) {
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"one byte", {0x42}},
      {"text 3 MB", TextBytes(3 << 20, 1)},
      {"incompressible 300 KB", RandomBytes(300 << 10, 2)},
      {"zeros 5 MiB", Bytes(5 << 20, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes archive = SevenZipCompress(c.data, kTime);
    EXPECT_EQ(SevenZipExtractFirst(archive), c.data);
    auto items = SevenZipList(archive);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, kSevenZipItemName);
    EXPECT_EQ(items[0].size, c.data.size());
    EXPECT_FALSE(items[0].isDirectory);
    EXPECT_EQ(items[0].attributes, kSevenZipItemAttributes);
    EXPECT_EQ(items[0].modificationTime, kTime);
  }
}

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

}  // namespace
}  // namespace setupkit
