// TZipDLL over the codec linked in: what the package readers see on Linux.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "common/mgrmemory/mgr_memory.h"
#include "engine/install/ZipDLL.h"
#include "libs/sevenzip/sevenzip.h"
#include "tests/unit/support/test_support.h"

namespace setupkit {
namespace {

using test::Pattern;

const uint64_t kTime = 0x01DA000000000000ULL;

TEST(ZipDll, DecodesBlocksInBothForms) {
  TZipDLL zip;
  zip.LoadZipLibrary("kqZip.dll");
  ASSERT_TRUE(zip.ZipLibraryLoaded());
  for (size_t size : {size_t(0), size_t(1), size_t(5 << 20)}) {
    SCOPED_TRACE(size);
    const Bytes data = Pattern(size);
    const Bytes archive = SevenZipCompress(data, kTime);
    EXPECT_EQ(zip.UnZipBuffer(archive, "7z.dll"), data);

    void* out = nullptr;
    int32_t outSize = -1;
    zip.UnZipBuffer(archive.data(), int32_t(archive.size()), out, outSize, "7z.dll");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(outSize, int32_t(size));
    EXPECT_TRUE(size == 0 || std::memcmp(out, data.data(), size) == 0);
    EXPECT_EQ(MgrFreeMem(out), 0);
  }
}

// The file's record bounds its block: one that would decode to more is damaged and is refused
// before any of it is decoded, so a block claiming gigabytes costs nothing.
TEST(ZipDll, BlockBeyondItsRecordedSizeIsRefusedBeforeDecoding) {
  TZipDLL zip;
  zip.LoadZipLibrary("kqZip.dll");
  const Bytes data = Pattern(1 << 20);
  const Bytes archive = SevenZipCompress(data, kTime);
  // The packed stream follows the 32-byte start header; the archive's own header stays readable.
  Bytes unreadable = archive;
  for (size_t i = 32; i < 32 + 64; ++i) unreadable[i] ^= 0xA5;
  const struct Case {
    const char* name;
    const Bytes& block;
    uint64_t max;
    const char* error;  // null: decodes
  } cases[] = {
      {"exactly the recorded size", archive, data.size(), nullptr},
      {"no bound", archive, UINT64_MAX, nullptr},
      {"one byte more than recorded", archive, data.size() - 1, "more than the 1048575 allowed"},
      {"far more than recorded", archive, 4096, "more than the 4096 allowed"},
      // Decoding would have failed on the stream: the bound was checked first.
      {"refused before its stream is read", unreadable, 4096, "more than the 4096 allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.error) {
      EXPECT_EQ(zip.UnZipBuffer(c.block, "7z.dll", c.max), data);
      continue;
    }
    try {
      (void)zip.UnZipBuffer(c.block, "7z.dll", c.max);
      ADD_FAILURE() << "decoded";
    } catch (const DataError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

TEST(ZipDll, WithoutLibraryFailsInsteadOfGivingNoOutput) {
  const Bytes archive = SevenZipCompress(Pattern(100), kTime);
  TZipDLL zip;
  void* out = &out;
  int32_t outSize = 9;
  try {
    zip.UnZipBuffer(archive.data(), int32_t(archive.size()), out, outSize, "7z.dll");
    ADD_FAILURE() << "decoded without a library";
  } catch (const ZipLibraryError& e) {
    EXPECT_STREQ(e.what(), "compression library not loaded");
  }
  EXPECT_EQ(out, &out);
  EXPECT_EQ(outSize, 9);
  EXPECT_THROW(zip.UnZipBuffer(archive, "7z.dll"), ZipLibraryError);
}

TEST(ZipDll, DamagedBlocksFailWithDataErrorAndNoOutput) {
  const Bytes archive = SevenZipCompress(Pattern(20000), kTime);
  struct Case {
    const char* what;
    Bytes block;
  } cases[] = {
      {"empty", {}},
      {"not an archive", Bytes(64, 'x')},
      {"truncated", Bytes(archive.begin(), archive.end() - 10)},
      {"packed data flipped", archive},
      {"header flipped", archive},
  };
  cases[3].block[40] ^= 0x01;
  cases[4].block[archive.size() - 5] ^= 0x01;

  TZipDLL zip;
  zip.LoadZipLibrary("kqZip.dll");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* out = &out;
    int32_t outSize = 9;
    try {
      zip.UnZipBuffer(c.block.data(), int32_t(c.block.size()), out, outSize, "7z.dll");
      ADD_FAILURE() << "decoded";
    } catch (const DataError& e) {
      EXPECT_NE(std::string(e.what()), "");
    }
    EXPECT_EQ(out, &out);
    EXPECT_EQ(outSize, 9);
  }
}

// The streaming form gives what the whole form does; its failures are the block's and the
// sink's own, and a library that was not loaded fails as in the other forms.
TEST(ZipDll, StreamsBlocksToASink) {
  TZipDLL zip;
  zip.LoadZipLibrary("kqZip.dll");
  const Bytes data = Pattern(3 << 20);
  const Bytes archive = SevenZipCompress(data, kTime);
  Bytes joined;
  const auto append = [&](std::span<const uint8_t> b) {
    joined.insert(joined.end(), b.begin(), b.end());
  };
  zip.UnZipBufferTo(archive, "7z.dll", data.size(), append);
  EXPECT_EQ(joined, data);

  Bytes damaged = archive;
  damaged[40] ^= 0x01;
  EXPECT_THROW(zip.UnZipBufferTo(damaged, "7z.dll", UINT64_MAX, append), DataError);
  EXPECT_THROW(zip.UnZipBufferTo(archive, "7z.dll", data.size() - 1, append), DataError);

  struct Full {};
  EXPECT_THROW(zip.UnZipBufferTo(archive, "7z.dll", UINT64_MAX,
                                 [](std::span<const uint8_t>) { throw Full{}; }),
               Full);
  TZipDLL none;
  EXPECT_THROW(none.UnZipBufferTo(archive, "7z.dll", UINT64_MAX, append), ZipLibraryError);
}

// The block read through a reader as it is decoded: the bytes as from the buffer, and the
// reader's own failures, or its noise, as the caller would have them.
TEST(ZipDll, StreamsBlocksFromAReader) {
  TZipDLL zip;
  zip.LoadZipLibrary("kqZip.dll");
  const Bytes data = Pattern(3 << 20);
  const Bytes archive = SevenZipCompress(data, kTime);
  bool outside = false;
  const auto reader = [&](const Bytes& block) {
    return [&](uint64_t offset, std::span<uint8_t> out) {
      if (offset > block.size() || out.size() > block.size() - offset) outside = true;
      ASSERT_FALSE(outside);
      std::copy_n(block.begin() + std::ptrdiff_t(offset), out.size(), out.begin());
    };
  };
  Bytes joined;
  const auto append = [&](std::span<const uint8_t> b) {
    joined.insert(joined.end(), b.begin(), b.end());
  };
  zip.UnZipStreamTo(archive.size(), reader(archive), "7z.dll", data.size(), append);
  EXPECT_EQ(joined, data);

  Bytes damaged = archive;
  damaged[40] ^= 0x01;
  EXPECT_THROW(zip.UnZipStreamTo(damaged.size(), reader(damaged), "7z.dll", UINT64_MAX, append),
               DataError);
  EXPECT_THROW(zip.UnZipStreamTo(archive.size(), reader(archive), "7z.dll", 4096, append),
               DataError);
  const auto noise = [](uint64_t offset, std::span<uint8_t> out) {
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t((offset + i) * 151 >> 3);
  };
  EXPECT_THROW(zip.UnZipStreamTo(archive.size(), noise, "7z.dll", UINT64_MAX, append), DataError);
  EXPECT_FALSE(outside);

  struct Gone {
    int code;
  };
  try {
    zip.UnZipStreamTo(
        archive.size(), [](uint64_t, std::span<uint8_t>) { throw Gone{7}; }, "7z.dll", UINT64_MAX,
        append);
    ADD_FAILURE() << "the reader's exception was lost";
  } catch (const Gone& e) {
    EXPECT_EQ(e.code, 7);
  }
  struct Full {};
  EXPECT_THROW(zip.UnZipStreamTo(archive.size(), reader(archive), "7z.dll", UINT64_MAX,
                                 [](std::span<const uint8_t>) { throw Full{}; }),
               Full);
  TZipDLL none;
  EXPECT_THROW(none.UnZipStreamTo(archive.size(), reader(archive), "7z.dll", UINT64_MAX, append),
               ZipLibraryError);
}

}  // namespace
}  // namespace setupkit
