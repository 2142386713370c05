#include "package/trailer.h"

#include <gtest/gtest.h>

#include "package/byte_source.h"

namespace setupkit {
namespace {

TEST(PackageTrailer, WordsAtTheirOffsets) {
  PackageTrailer t;
  t.PackageFlag = 6;
  t.Method = 2;
  t.FileCount = 85;
  t.FileTableSize = 1700;
  t.SetupDataOffset = 1700;
  t.SetupDataSize = 19966;
  t.BlockOffset = 40603796;
  t.BlockSize = 1285421;
  t.EngineOffset = 1289378;
  t.EngineSize = 397312;
  t.Reserved24 = 0xDEADBEEF;  // reserved words keep whatever they hold
  auto bytes = t.Serialize();
  struct Case {
    size_t offset;
    uint32_t value;
  } cases[] = {{0, 6},           {8, 2},         {12, 85},     {20, 1700},
               {24, 0xDEADBEEF}, {28, 1700},     {32, 19966},  {76, 40603796},
               {80, 1285421},    {100, 1289378}, {104, 397312}};
  for (const Case& c : cases) EXPECT_EQ(LoadLE32(bytes.data() + c.offset), c.value) << c.offset;
  EXPECT_EQ(PackageTrailer::Parse(bytes), t);
}

TEST(PackageTrailer, ReadFromTheLast108Bytes) {
  PackageTrailer t;
  t.PackageFlag = 1;
  t.BlockOffset = 5;
  Bytes stream(1000, 0xAA);
  auto raw = t.Serialize();
  stream.insert(stream.end(), raw.begin(), raw.end());
  MemorySource source(stream);
  EXPECT_EQ(ReadTrailer(source), t);
  EXPECT_TRUE(ReadTrailer(source).HasPackage());

  MemorySource tooShort(Bytes(107));
  EXPECT_THROW(ReadTrailer(tooShort), DataError);
}

}  // namespace
}  // namespace setupkit
