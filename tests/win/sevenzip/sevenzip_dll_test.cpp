// 7z.dll as kqZip meets it: LoadLibrary, "CreateObject", the codec table.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "abi/sevenzip_abi.h"

namespace {

class SevenZipDll : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t exe[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path(exe, n);
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"7z.dll";
    module_ = LoadLibraryW(path.c_str());
    ASSERT_NE(module_, nullptr) << "LoadLibrary failed: " << GetLastError();
    create_ = reinterpret_cast<SevenZipCreateObjectFn>(
        reinterpret_cast<void*>(GetProcAddress(module_, "CreateObject")));
    ASSERT_NE(create_, nullptr);
    void* object = nullptr;
    ASSERT_EQ(create_(&kSevenZipClsidFormat7z, &kSevenZipIidCodec, &object), SEVENZIP_OK);
    codec_ = static_cast<const SevenZipCodec*>(object);
    ASSERT_NE(codec_, nullptr);
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }

  HMODULE module_ = nullptr;
  SevenZipCreateObjectFn create_ = nullptr;
  const SevenZipCodec* codec_ = nullptr;
};

TEST_F(SevenZipDll, CreateObjectChecksClassAndInterface) {
  void* object = &object;
  SevenZipGuid other = kSevenZipIidCodec;
  other.Data1 ^= 1;
  EXPECT_EQ(create_(&other, &kSevenZipIidCodec, &object), SEVENZIP_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(create_(&kSevenZipClsidFormat7z, &other, &object), SEVENZIP_E_NOINTERFACE);
  EXPECT_EQ(create_(&kSevenZipClsidFormat7z, &kSevenZipIidCodec, nullptr), SEVENZIP_E_INVALIDARG);
  EXPECT_EQ(codec_->size, sizeof(SevenZipCodec));
  EXPECT_EQ(codec_->version, 4u);
}

TEST_F(SevenZipDll, RoundTripsOnSeveralThreads) {
  auto work = [this](uint8_t seed, size_t size, bool* ok) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = uint8_t((i * seed) >> 7);
    uint8_t* archive = nullptr;
    size_t archiveSize = 0;
    *ok = codec_->Compress(data.data(), size, 0x01DA000000000000ULL, &archive, &archiveSize) ==
          SEVENZIP_OK;
    uint8_t* out = nullptr;
    size_t outSize = 0;
    *ok = *ok && codec_->ExtractFirst(archive, archiveSize, &out, &outSize) == SEVENZIP_OK &&
          outSize == size && std::equal(data.begin(), data.end(), out) &&
          std::string(codec_->LastErrorText()).empty();
    codec_->FreeBuffer(archive);
    codec_->FreeBuffer(out);
  };
  bool ok[3] = {};
  std::thread a(work, 3, 2 << 20, &ok[0]), b(work, 5, 1 << 20, &ok[1]), c(work, 7, 0, &ok[2]);
  a.join();
  b.join();
  c.join();
  EXPECT_TRUE(ok[0] && ok[1] && ok[2]);
}

// What the sink receives, and how many calls it answers before it asks to stop.
struct Collected {
  std::vector<uint8_t> bytes;
  size_t calls = 0;
  size_t stopAfter = SIZE_MAX;
  static int32_t SEVENZIP_CALL Sink(void* context, const uint8_t* data, size_t size) {
    auto* self = static_cast<Collected*>(context);
    self->bytes.insert(self->bytes.end(), data, data + size);
    return ++self->calls >= self->stopAfter ? 1 : 0;
  }
};

TEST_F(SevenZipDll, ExtractFirstToStreamsAndStopsWhenTheSinkSays) {
  std::vector<uint8_t> data(3 << 20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i * 7) >> 9);
  uint8_t* archive = nullptr;
  size_t archiveSize = 0;
  ASSERT_EQ(codec_->Compress(data.data(), data.size(), 0, &archive, &archiveSize), SEVENZIP_OK);

  Collected all;
  EXPECT_EQ(codec_->ExtractFirstTo(archive, archiveSize, data.size(), &Collected::Sink, &all),
            SEVENZIP_OK);
  EXPECT_EQ(all.bytes, data);
  EXPECT_GT(all.calls, 1u);

  Collected stopped;
  stopped.stopAfter = 1;
  EXPECT_EQ(codec_->ExtractFirstTo(archive, archiveSize, UINT64_MAX, &Collected::Sink, &stopped),
            SEVENZIP_E_ABORT);
  EXPECT_EQ(stopped.calls, 1u);

  Collected bounded;
  EXPECT_EQ(codec_->ExtractFirstTo(archive, archiveSize, 4096, &Collected::Sink, &bounded),
            SEVENZIP_E_DATA);
  EXPECT_EQ(bounded.calls, 0u);
  EXPECT_NE(std::string(codec_->LastErrorText()).find("more than the 4096 allowed"),
            std::string::npos);
  EXPECT_EQ(codec_->ExtractFirstTo(archive, archiveSize, UINT64_MAX, nullptr, nullptr),
            SEVENZIP_E_INVALIDARG);
  codec_->FreeBuffer(archive);
}

// The archive behind ExtractFirstStreamTo's reader: it fails from the failAt'th read on, and
// gives noise instead of the bytes in [noiseFrom, noiseTo); a read outside the archive is noted
// and fails.
struct Source {
  const std::vector<uint8_t>& archive;
  size_t failAt = SIZE_MAX;
  uint64_t noiseFrom = 0, noiseTo = 0;
  size_t reads = 0;
  bool outside = false;
  static int32_t SEVENZIP_CALL Read(void* context, uint64_t offset, uint8_t* data, size_t size) {
    auto* self = static_cast<Source*>(context);
    if (++self->reads >= self->failAt) return 1;
    if (offset > self->archive.size() || size > self->archive.size() - offset) {
      self->outside = true;
      return 1;
    }
    for (size_t i = 0; i < size; ++i) {
      const uint64_t at = offset + i;
      const bool noise = at >= self->noiseFrom && at < self->noiseTo;
      data[i] = noise ? uint8_t(at * 151 >> 3) : self->archive[size_t(at)];
    }
    return 0;
  }
};

TEST_F(SevenZipDll, ExtractFirstStreamToReadsThroughTheCaller) {
  std::vector<uint8_t> data(3 << 20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i * 7) >> 9);
  uint8_t* packed = nullptr;
  size_t packedSize = 0;
  ASSERT_EQ(codec_->Compress(data.data(), data.size(), 0, &packed, &packedSize), SEVENZIP_OK);
  const std::vector<uint8_t> archive(packed, packed + packedSize);
  codec_->FreeBuffer(packed);
  std::vector<uint8_t> damaged = archive;
  damaged[40] ^= 0x01;

  const struct Case {
    const char* what;
    const std::vector<uint8_t>& archive;
    size_t failAt;
    uint64_t noiseFrom, noiseTo;
    uint64_t max;
    SevenZipResult result;
  } cases[] = {
      {"whole", archive, SIZE_MAX, 0, 0, data.size(), SEVENZIP_OK},
      {"the read fails", archive, 1, 0, 0, UINT64_MAX, SEVENZIP_E_ABORT},
      {"reads give noise", archive, SIZE_MAX, 0, UINT64_MAX, UINT64_MAX, SEVENZIP_E_DATA},
      // The start header is right, the packed data after it is not.
      {"packed data is noise", archive, SIZE_MAX, 32, 96, UINT64_MAX, SEVENZIP_E_DATA},
      {"damaged", damaged, SIZE_MAX, 0, 0, UINT64_MAX, SEVENZIP_E_DATA},
      {"beyond its bound", archive, SIZE_MAX, 0, 0, 4096, SEVENZIP_E_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Source source{c.archive, c.failAt, c.noiseFrom, c.noiseTo};
    Collected sink;
    EXPECT_EQ(codec_->ExtractFirstStreamTo(c.archive.size(), &Source::Read, &source, c.max,
                                           &Collected::Sink, &sink),
              c.result);
    EXPECT_FALSE(source.outside);
    if (c.result == SEVENZIP_OK) {
      EXPECT_EQ(sink.bytes, data);
      EXPECT_GT(sink.calls, 1u);
      EXPECT_STREQ(codec_->LastErrorText(), "");
    }
    if (c.failAt != SIZE_MAX) {
      EXPECT_EQ(source.reads, c.failAt);  // nothing read after the failed one
      EXPECT_EQ(sink.calls, 0u);
      EXPECT_STREQ(codec_->LastErrorText(), "stopped by the caller");
    }
  }

  // The sink stops a streamed read as it stops ExtractFirstTo.
  Source source{archive};
  Collected stopped;
  stopped.stopAfter = 1;
  EXPECT_EQ(codec_->ExtractFirstStreamTo(archive.size(), &Source::Read, &source, UINT64_MAX,
                                         &Collected::Sink, &stopped),
            SEVENZIP_E_ABORT);
  EXPECT_EQ(stopped.calls, 1u);

  Collected sink;
  EXPECT_EQ(codec_->ExtractFirstStreamTo(archive.size(), nullptr, nullptr, UINT64_MAX,
                                         &Collected::Sink, &sink),
            SEVENZIP_E_INVALIDARG);
  EXPECT_EQ(codec_->ExtractFirstStreamTo(archive.size(), &Source::Read, &source, UINT64_MAX,
                                         nullptr, nullptr),
            SEVENZIP_E_INVALIDARG);
  EXPECT_EQ(sink.calls, 0u);
}

TEST_F(SevenZipDll, ReportsFailuresThroughResultsAndText) {
  const uint8_t junk[40] = {'n', 'o', 't', ' ', '7', 'z'};
  uint8_t* out = reinterpret_cast<uint8_t*>(1);
  size_t outSize = 99;
  EXPECT_EQ(codec_->ExtractFirst(junk, sizeof junk, &out, &outSize), SEVENZIP_E_DATA);
  EXPECT_EQ(out, reinterpret_cast<uint8_t*>(1));
  EXPECT_EQ(outSize, 99u);
  EXPECT_NE(std::string(codec_->LastErrorText()).find("not a 7z archive"), std::string::npos);
  EXPECT_EQ(codec_->ExtractFirst(nullptr, 5, &out, &outSize), SEVENZIP_E_INVALIDARG);
  EXPECT_EQ(codec_->Compress(junk, sizeof junk, 0, nullptr, &outSize), SEVENZIP_E_INVALIDARG);
  codec_->FreeBuffer(nullptr);
}

}  // namespace
