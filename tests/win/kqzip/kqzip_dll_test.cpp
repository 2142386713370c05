// kqZip.dll driving our 7z.dll, as the engine and the package builder call it, and TZipDLL over
// it. Blocks handed out come from the allocator this exe owns.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/encoding.h"
#include "common/mgrmemory/mgr_memory.h"
#include "engine/install/ZipDLL.h"
#include "abi/kqzip.h"
#include "abi/sevenzip_abi.h"
#include "tests/win/support/module_beside_test.h"

namespace setupkit {
namespace {

using test::ExeFolder;

// What the system says for a result code, as the library is to report it.
std::string SystemText(int32_t result) {
  wchar_t text[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           DWORD(result), 0, text, 512, nullptr);
  while (n && (text[n - 1] <= L' ' || text[n - 1] == L'.')) --n;
  EXPECT_GT(n, 0u) << "no system text for " << result;
  return WideToGbk(std::wstring(text, n));
}

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> data(size);
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245 + 12345;
    // Some repetition, some noise: LZMA has real work either way.
    data[i] = (i / 4096) % 2 ? uint8_t(x >> 24) : uint8_t(i / 64);
  }
  return data;
}

// An output stream of the test module, as the package builder hands one over.
struct MemoryStream {
  std::vector<uint8_t> bytes;
  int32_t limit = INT32_MAX;  // bytes accepted before writes come up short
  size_t writes = 0;
  int32_t largest = 0;
  KqZipOutStream stream{this, &Write};

  static int32_t KQZIP_CALL Write(void* context, const void* buffer, int32_t count) {
    auto* self = static_cast<MemoryStream*>(context);
    ++self->writes;
    self->largest = std::max(self->largest, count);
    count = std::min<int32_t>(count, self->limit - int32_t(self->bytes.size()));
    const auto* p = static_cast<const uint8_t*>(buffer);
    self->bytes.insert(self->bytes.end(), p, p + count);
    return count;
  }
};

// An input stream of the test module over a block, as the engine hands one over: from the
// shortAt'th read on, reads come up a byte short. A read outside the block is noted and fails.
struct MemorySource {
  const std::vector<uint8_t>& bytes;
  size_t shortAt = SIZE_MAX;
  size_t reads = 0;
  bool outside = false;
  KqZipInStream stream{this, &ReadAt};

  static int32_t KQZIP_CALL ReadAt(void* context, uint64_t offset, void* buffer, int32_t count) {
    auto* self = static_cast<MemorySource*>(context);
    if (count < 0 || offset > self->bytes.size() || uint64_t(count) > self->bytes.size() - offset) {
      self->outside = true;
      return 0;
    }
    if (++self->reads >= self->shortAt) return count - 1;
    std::copy_n(self->bytes.begin() + std::ptrdiff_t(offset), count, static_cast<uint8_t*>(buffer));
    return count;
  }
};

// Noise as long as a block, as a reader gone wrong would give it.
std::vector<uint8_t> Noise(size_t size) {
  std::vector<uint8_t> noise(size);
  for (size_t i = 0; i < size; ++i) noise[i] = uint8_t(i * 151 >> 3);
  return noise;
}

struct ProgressLog {
  static inline std::vector<std::pair<bool, uint64_t>> calls;
  static inline int32_t answer = 0;
  static int32_t KQZIP_CALL Record(void* sender, int32_t isTotal, uint64_t value) {
    EXPECT_EQ(sender, nullptr);
    calls.emplace_back(isTotal != 0, value);
    return answer;
  }
};

class KqZipDll : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ExeFolder();
    sevenZip_ = folder_ + "7z.dll";
    kqZip_ = folder_ + "kqZip.dll";
    module_ = test::LoadBesideTest("kqZip.dll");
    ASSERT_NE(module_, nullptr) << GetLastError();
    zip_ = Find<MxZipBuffFn>("MxZipBuff");
    unzip_ = Find<unMxZipBuffFn>("unMxZipBuff");
    zipFile_ = Find<MxZipFiletoStreamFn>("MxZipFiletoStream");
    unzipFile_ = Find<unMaxZipFiletoStreamFn>("unMaxZipFiletoStream");
    unzipToStream_ = Find<unMxZipBuffToStreamFn>("unMxZipBuffToStream");
    unzipStreamToStream_ = Find<unMxZipStreamToStreamFn>("unMxZipStreamToStream");
    lastError_ = Find<KqZipLastErrorFn>("KqZipLastError");
    ProgressLog::calls.clear();
    ProgressLog::answer = 0;
  }
  void TearDown() override {
    for (const std::string& file : files_) DeleteFileW(GbkToWide(file).c_str());
    if (module_) FreeLibrary(module_);
  }

  template <class Fn>
  Fn Find(const char* name) {
    return test::FindExport<Fn>(module_, name);
  }

  std::string TempFile(const std::string& name, const std::vector<uint8_t>& content) {
    wchar_t temp[MAX_PATH];
    std::string path = WideToGbk(std::wstring(temp, GetTempPathW(MAX_PATH, temp))) + name;
    HANDLE h = CreateFileW(GbkToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, content.data(), DWORD(content.size()), &written, nullptr);
    CloseHandle(h);
    files_.push_back(path);
    return path;
  }

  // The outcome of the last call: result code and message.
  std::pair<int32_t, std::string> Outcome() {
    const char* text = nullptr;
    int32_t result = lastError_(&text);
    return {result, text ? text : "(null)"};
  }

  std::vector<uint8_t> Pack(const std::vector<uint8_t>& data) {
    void* out = nullptr;
    int32_t outSize = -1;
    zip_(data.data(), int32_t(data.size()), &out, &outSize, sevenZip_.c_str());
    EXPECT_EQ(Outcome(), std::make_pair(0, std::string()));
    const auto* p = static_cast<const uint8_t*>(out);
    std::vector<uint8_t> archive(p, p + outSize);
    EXPECT_EQ(MgrFreeMem(out), 0);
    return archive;
  }

  HMODULE module_ = nullptr;
  std::string folder_, sevenZip_, kqZip_;
  std::vector<std::string> files_;
  MxZipBuffFn zip_ = nullptr;
  unMxZipBuffFn unzip_ = nullptr;
  MxZipFiletoStreamFn zipFile_ = nullptr;
  unMaxZipFiletoStreamFn unzipFile_ = nullptr;
  unMxZipBuffToStreamFn unzipToStream_ = nullptr;
  unMxZipStreamToStreamFn unzipStreamToStream_ = nullptr;
  KqZipLastErrorFn lastError_ = nullptr;
};

TEST_F(KqZipDll, BuffersRoundTripThroughTheSharedAllocator) {
  for (size_t size : {size_t(0), size_t(1), size_t(3 << 20) + 7}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> data = Pattern(size);
    const std::vector<uint8_t> archive = Pack(data);
    ASSERT_GE(archive.size(), 32u);
    EXPECT_EQ(std::string(archive.begin(), archive.begin() + 6), "7z\xBC\xAF\x27\x1C");

    void* out = nullptr;
    int32_t outSize = -1;
    unzip_(archive.data(), int32_t(archive.size()), &out, &outSize, sevenZip_.c_str());
    ASSERT_EQ(Outcome(), std::make_pair(0, std::string()));
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(outSize, int32_t(size));
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + size),
              data);
    // Made in kqZip.dll, released here.
    EXPECT_EQ(MgrFreeMem(out), 0);
  }
}

TEST_F(KqZipDll, LibraryPathFailuresNameThePathAndLeaveTheOutputs) {
  const std::string missing = folder_ + "absent\\7z.dll";
  const std::vector<uint8_t> archive = Pack(Pattern(100));
  struct Case {
    const char* what;
    std::string library;
    std::string message;
  } cases[] = {
      {"cannot be loaded", missing, "Error loading library " + missing},
      {"no CreateObject", kqZip_, kqZip_ + " is not a 7z library"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* out = &out;
    int32_t outSize = 77;
    unzip_(archive.data(), int32_t(archive.size()), &out, &outSize, c.library.c_str());
    auto [result, text] = Outcome();
    EXPECT_NE(result, 0);
    EXPECT_EQ(text, c.message);
    EXPECT_EQ(out, &out);
    EXPECT_EQ(outSize, 77);
    zip_(archive.data(), int32_t(archive.size()), &out, &outSize, c.library.c_str());
    EXPECT_EQ(Outcome().second, c.message);
    MemoryStream stream;
    unzipFile_(TempFile("kqzip_lib.7z", archive).c_str(), &stream.stream, nullptr,
               c.library.c_str());
    EXPECT_EQ(Outcome().second, c.message);
  }
}

TEST_F(KqZipDll, FailuresOfTheCodecAndOfArgumentsAreReported) {
  std::vector<uint8_t> damaged = Pack(Pattern(5000));
  damaged[damaged.size() / 2] ^= 0x40;
  const std::vector<uint8_t> notAnArchive(64, 'x');
  for (const std::vector<uint8_t>* input :
       std::initializer_list<const std::vector<uint8_t>*>{&damaged, &notAnArchive}) {
    void* out = &out;
    int32_t outSize = 5;
    unzip_(input->data(), int32_t(input->size()), &out, &outSize, sevenZip_.c_str());
    auto [result, text] = Outcome();
    EXPECT_EQ(result, SEVENZIP_E_DATA);
    EXPECT_EQ(text, SystemText(result));
    EXPECT_EQ(out, &out);
    EXPECT_EQ(outSize, 5);
  }
  void* out = nullptr;
  int32_t outSize = 0;
  unzip_(nullptr, 10, &out, &outSize, sevenZip_.c_str());
  EXPECT_EQ(Outcome(), std::make_pair(int32_t(E_INVALIDARG), SystemText(E_INVALIDARG)));
  zip_(notAnArchive.data(), -1, &out, &outSize, sevenZip_.c_str());
  EXPECT_EQ(Outcome().first, int32_t(E_INVALIDARG));
  unzip_(notAnArchive.data(), 8, &out, &outSize, nullptr);
  EXPECT_EQ(Outcome().first, int32_t(E_INVALIDARG));
  // A later success clears the outcome.
  Pack({1, 2, 3});
}

TEST_F(KqZipDll, FilesRoundTripThroughStreams) {
  const std::vector<uint8_t> content = Pattern(300000);
  const std::string source = TempFile("kqzip_source.bin", content);

  MemoryStream packed;
  packed.bytes = {'h', 'e', 'a', 'd'};  // the archive goes after what the stream holds
  zipFile_(source.c_str(), &packed.stream, &ProgressLog::Record, sevenZip_.c_str());
  ASSERT_EQ(Outcome(), std::make_pair(0, std::string()));
  ASSERT_GT(packed.bytes.size(), 4u);
  EXPECT_EQ(std::string(packed.bytes.begin() + 4, packed.bytes.begin() + 10), "7z\xBC\xAF\x27\x1C");
  EXPECT_EQ(ProgressLog::calls,
            (std::vector<std::pair<bool, uint64_t>>{{true, 300000}, {false, 300000}}));

  ProgressLog::calls.clear();
  const std::string archive = TempFile(
      "kqzip_source.7z", std::vector<uint8_t>(packed.bytes.begin() + 4, packed.bytes.end()));
  MemoryStream unpacked;
  unzipFile_(archive.c_str(), &unpacked.stream, &ProgressLog::Record, sevenZip_.c_str());
  ASSERT_EQ(Outcome(), std::make_pair(0, std::string()));
  EXPECT_EQ(unpacked.bytes, content);
  EXPECT_EQ(ProgressLog::calls,
            (std::vector<std::pair<bool, uint64_t>>{{true, 300000}, {false, 300000}}));

  // The same archive read by the buffer export.
  void* out = nullptr;
  int32_t outSize = 0;
  unzip_(packed.bytes.data() + 4, int32_t(packed.bytes.size() - 4), &out, &outSize,
         sevenZip_.c_str());
  ASSERT_EQ(Outcome().first, 0);
  EXPECT_EQ(outSize, int32_t(content.size()));
  EXPECT_EQ(MgrFreeMem(out), 0);
}

TEST_F(KqZipDll, StreamCallsFailOnStopMissingFileAndShortWrite) {
  const std::string source = TempFile("kqzip_stop.bin", Pattern(2000));

  ProgressLog::answer = 1;
  MemoryStream stopped;
  zipFile_(source.c_str(), &stopped.stream, &ProgressLog::Record, sevenZip_.c_str());
  EXPECT_EQ(Outcome().first, int32_t(E_ABORT));  // Wine has no text for it
  EXPECT_TRUE(stopped.bytes.empty());
  ProgressLog::answer = 0;

  // Rather than an archive without items, which nothing could extract again.
  const std::string missing = folder_ + "no such file.bin";
  MemoryStream none;
  zipFile_(missing.c_str(), &none.stream, nullptr, sevenZip_.c_str());
  auto [result, text] = Outcome();
  EXPECT_EQ(result, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(text.rfind("Cannot open file \"" + missing + "\". ", 0), 0u) << text;
  EXPECT_TRUE(none.bytes.empty());

  MemoryStream full;
  full.limit = 10;
  zipFile_(source.c_str(), &full.stream, nullptr, sevenZip_.c_str());
  EXPECT_EQ(Outcome().second, "Stream write error");
}

// A block written to the stream as the 7z library decodes it, in pieces, with the same failures
// as the buffer exports; a short write stops the decode.
TEST_F(KqZipDll, BlocksStreamAsTheyDecode) {
  const std::vector<uint8_t> data = Pattern((3 << 20) + 7);
  const std::vector<uint8_t> archive = Pack(data);
  std::vector<uint8_t> damaged = archive;
  damaged[40] ^= 0x01;
  const struct Case {
    const char* what;
    const std::vector<uint8_t>& block;
    uint64_t max;
    int32_t limit;
    std::pair<int32_t, std::string> outcome;
  } cases[] = {
      {"whole", archive, data.size(), INT32_MAX, {0, ""}},
      {"beyond its bound",
       archive,
       data.size() - 1,
       INT32_MAX,
       {SEVENZIP_E_DATA, SystemText(SEVENZIP_E_DATA)}},
      {"damaged", damaged, UINT64_MAX, INT32_MAX, {SEVENZIP_E_DATA, SystemText(SEVENZIP_E_DATA)}},
      {"short write", archive, UINT64_MAX, 1000, {STG_E_WRITEFAULT, "Stream write error"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStream stream;
    stream.limit = c.limit;
    unzipToStream_(c.block.data(), int32_t(c.block.size()), c.max, &stream.stream,
                   sevenZip_.c_str());
    EXPECT_EQ(Outcome(), c.outcome);
    if (c.outcome.first == 0) {
      EXPECT_EQ(stream.bytes, data);
      EXPECT_GT(stream.writes, 3u);
      EXPECT_LE(stream.largest, 1 << 20);
    }
    if (c.max < data.size()) {
      EXPECT_EQ(stream.writes, 0u);
    }
    if (c.limit < INT32_MAX) {
      EXPECT_EQ(stream.writes, 1u);  // nothing after the short one
    }
  }
  unzipToStream_(archive.data(), int32_t(archive.size()), UINT64_MAX, nullptr, sevenZip_.c_str());
  EXPECT_EQ(Outcome().first, int32_t(E_INVALIDARG));
}

// A block read from one stream and written to the other as the 7z library decodes it; a short
// read fails the call as a short write does, and noise read fails as a damaged block.
TEST_F(KqZipDll, BlocksStreamFromAStream) {
  const std::vector<uint8_t> data = Pattern((3 << 20) + 7);
  const std::vector<uint8_t> archive = Pack(data);
  std::vector<uint8_t> damaged = archive;
  damaged[40] ^= 0x01;
  const std::vector<uint8_t> noise = Noise(archive.size());
  const std::pair<int32_t, std::string> dataError{SEVENZIP_E_DATA, SystemText(SEVENZIP_E_DATA)};
  const struct Case {
    const char* what;
    const std::vector<uint8_t>& block;
    uint64_t max;
    size_t shortAt;
    int32_t limit;
    std::pair<int32_t, std::string> outcome;
  } cases[] = {
      {"whole", archive, data.size(), SIZE_MAX, INT32_MAX, {0, ""}},
      {"beyond its bound", archive, data.size() - 1, SIZE_MAX, INT32_MAX, dataError},
      {"damaged", damaged, UINT64_MAX, SIZE_MAX, INT32_MAX, dataError},
      {"noise", noise, UINT64_MAX, SIZE_MAX, INT32_MAX, dataError},
      {"short read", archive, UINT64_MAX, 1, INT32_MAX, {STG_E_READFAULT, "Stream read error"}},
      {"short write",
       archive,
       UINT64_MAX,
       SIZE_MAX,
       1000,
       {STG_E_WRITEFAULT, "Stream write error"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySource source{c.block, c.shortAt};
    MemoryStream stream;
    stream.limit = c.limit;
    unzipStreamToStream_(&source.stream, c.block.size(), c.max, &stream.stream, sevenZip_.c_str());
    EXPECT_EQ(Outcome(), c.outcome);
    EXPECT_FALSE(source.outside);
    if (c.outcome.first == 0) {
      EXPECT_EQ(stream.bytes, data);
      EXPECT_GT(stream.writes, 3u);
      EXPECT_LE(stream.largest, 1 << 20);
    }
    if (c.shortAt != SIZE_MAX) {
      EXPECT_EQ(source.reads, c.shortAt);  // nothing read or written after the short one
      EXPECT_EQ(stream.writes, 0u);
    }
    if (c.limit < INT32_MAX) {
      EXPECT_EQ(stream.writes, 1u);
    }
  }

  MemorySource source{archive};
  MemoryStream stream;
  KqZipInStream noReader{&source, nullptr};
  for (KqZipInStream* in : {static_cast<KqZipInStream*>(nullptr), &noReader}) {
    unzipStreamToStream_(in, archive.size(), UINT64_MAX, &stream.stream, sevenZip_.c_str());
    EXPECT_EQ(Outcome().first, int32_t(E_INVALIDARG));
  }
  unzipStreamToStream_(&source.stream, archive.size(), UINT64_MAX, nullptr, sevenZip_.c_str());
  EXPECT_EQ(Outcome().first, int32_t(E_INVALIDARG));
  EXPECT_EQ(source.reads, 0u);
}

TEST_F(KqZipDll, LibraryPathsAreGbk) {
  // 压缩库: the engine's temporary folder may hold any characters.
  const std::string folder = folder_ + "\xD1\xB9\xCB\xF5\xBF\xE2";
  const std::string library = folder + "\\7z.dll";
  CreateDirectoryW(GbkToWide(folder).c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(GbkToWide(sevenZip_).c_str(), GbkToWide(library).c_str(), FALSE));
  files_.push_back(library);

  const std::vector<uint8_t> data = Pattern(1000);
  void* out = nullptr;
  int32_t outSize = 0;
  zip_(data.data(), int32_t(data.size()), &out, &outSize, library.c_str());
  EXPECT_EQ(Outcome(), std::make_pair(0, std::string()));
  EXPECT_EQ(MgrFreeMem(out), 0);
}

class ZipDll : public KqZipDll {};

TEST_F(ZipDll, DecodesThroughKqZip) {
  const std::vector<uint8_t> data = Pattern(200000);
  const std::vector<uint8_t> archive = Pack(data);
  TZipDLL zip;
  zip.LoadZipLibrary(kqZip_);
  ASSERT_TRUE(zip.ZipLibraryLoaded());
  EXPECT_EQ(zip.UnZipBuffer(archive, sevenZip_), data);

  void* out = nullptr;
  int32_t outSize = 0;
  zip.UnZipBuffer(archive.data(), int32_t(archive.size()), out, outSize, sevenZip_);
  ASSERT_EQ(outSize, int32_t(data.size()));
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + outSize),
            data);
  EXPECT_EQ(MgrFreeMem(out), 0);
}

// The bound reaches the 7z library through kqZip: a block beyond its file's record fails as
// damaged data, with the outputs left as they were.
TEST_F(ZipDll, BlockBeyondItsRecordedSizeIsDamaged) {
  const std::vector<uint8_t> data = Pattern(1 << 20);
  const std::vector<uint8_t> archive = Pack(data);
  TZipDLL zip;
  zip.LoadZipLibrary(kqZip_);
  const struct Case {
    uint64_t max;
    bool decodes;
  } cases[] = {{data.size(), true}, {UINT64_MAX, true}, {data.size() - 1, false}, {4096, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max);
    if (c.decodes) {
      EXPECT_EQ(zip.UnZipBuffer(archive, sevenZip_, c.max), data);
    } else {
      EXPECT_THROW((void)zip.UnZipBuffer(archive, sevenZip_, c.max), DataError);
    }
  }

  auto unzipAtMost = Find<unMxZipBuffAtMostFn>("unMxZipBuffAtMost");
  void* out = &out;
  int32_t outSize = 3;
  unzipAtMost(archive.data(), int32_t(archive.size()), 4096, &out, &outSize, sevenZip_.c_str());
  EXPECT_EQ(Outcome().first, SEVENZIP_E_DATA);
  EXPECT_EQ(out, &out);
  EXPECT_EQ(outSize, 3);
  unzipAtMost(archive.data(), int32_t(archive.size()), data.size(), &out, &outSize,
              sevenZip_.c_str());
  ASSERT_EQ(Outcome().first, 0);
  EXPECT_EQ(outSize, int32_t(data.size()));
  EXPECT_EQ(MgrFreeMem(out), 0);
}

// Streamed through both modules: the bytes, the block's failure, and the sink's own exception,
// which kqZip only sees as a short write.
TEST_F(ZipDll, StreamsToASink) {
  const std::vector<uint8_t> data = Pattern(3 << 20);
  const std::vector<uint8_t> archive = Pack(data);
  TZipDLL zip;
  zip.LoadZipLibrary(kqZip_);
  std::vector<uint8_t> joined;
  const auto append = [&](std::span<const uint8_t> b) {
    joined.insert(joined.end(), b.begin(), b.end());
  };
  zip.UnZipBufferTo(archive, sevenZip_, data.size(), append);
  EXPECT_EQ(joined, data);

  std::vector<uint8_t> damaged = archive;
  damaged[40] ^= 0x01;
  EXPECT_THROW(zip.UnZipBufferTo(damaged, sevenZip_, UINT64_MAX, append), DataError);
  EXPECT_THROW(zip.UnZipBufferTo(archive, sevenZip_, 4096, append), DataError);

  struct Full {
    int code;
  };
  try {
    zip.UnZipBufferTo(archive, sevenZip_, UINT64_MAX,
                      [](std::span<const uint8_t>) { throw Full{42}; });
    ADD_FAILURE() << "the sink's exception was lost";
  } catch (const Full& e) {
    EXPECT_EQ(e.code, 42);
  }
  // The module is left sound for the next block.
  joined.clear();
  zip.UnZipBufferTo(archive, sevenZip_, UINT64_MAX, append);
  EXPECT_EQ(joined, data);
}

// Read and written through both modules: the bytes, the block's failures, and the reader's
// and the sink's own exceptions, which kqZip only sees as a short read or write.
TEST_F(ZipDll, StreamsFromAReaderToASink) {
  const std::vector<uint8_t> data = Pattern(3 << 20);
  const std::vector<uint8_t> archive = Pack(data);
  std::vector<uint8_t> damaged = archive;
  damaged[40] ^= 0x01;
  const std::vector<uint8_t> noise = Noise(archive.size());
  TZipDLL zip;
  zip.LoadZipLibrary(kqZip_);
  const auto reader = [](const std::vector<uint8_t>& block) {
    return [&block](uint64_t offset, std::span<uint8_t> out) {
      ASSERT_LE(offset + out.size(), block.size());
      std::copy_n(block.begin() + std::ptrdiff_t(offset), out.size(), out.begin());
    };
  };
  std::vector<uint8_t> joined;
  const auto append = [&](std::span<const uint8_t> b) {
    joined.insert(joined.end(), b.begin(), b.end());
  };
  zip.UnZipStreamTo(archive.size(), reader(archive), sevenZip_, data.size(), append);
  EXPECT_EQ(joined, data);

  for (const std::vector<uint8_t>* block : {&std::as_const(damaged), &noise}) {
    EXPECT_THROW(zip.UnZipStreamTo(block->size(), reader(*block), sevenZip_, UINT64_MAX, append),
                 DataError);
  }
  EXPECT_THROW(zip.UnZipStreamTo(archive.size(), reader(archive), sevenZip_, 4096, append),
               DataError);

  struct Gone {
    int code;
  };
  try {
    zip.UnZipStreamTo(
        archive.size(), [](uint64_t, std::span<uint8_t>) { throw Gone{7}; }, sevenZip_, UINT64_MAX,
        append);
    ADD_FAILURE() << "the reader's exception was lost";
  } catch (const Gone& e) {
    EXPECT_EQ(e.code, 7);
  }
  struct Full {
    int code;
  };
  try {
    zip.UnZipStreamTo(archive.size(), reader(archive), sevenZip_, UINT64_MAX,
                      [](std::span<const uint8_t>) { throw Full{42}; });
    ADD_FAILURE() << "the sink's exception was lost";
  } catch (const Full& e) {
    EXPECT_EQ(e.code, 42);
  }
  // The module is left sound for the next block.
  joined.clear();
  zip.UnZipStreamTo(archive.size(), reader(archive), sevenZip_, UINT64_MAX, append);
  EXPECT_EQ(joined, data);
}

TEST_F(ZipDll, FailsClearlyInsteadOfGivingNoOutput) {
  const std::vector<uint8_t> archive = Pack(Pattern(1000));
  const std::string missing = folder_ + "absent\\kqZip.dll";
  auto message = [&](TZipDLL& zip, const std::string& sevenZip) -> std::string {
    void* out = &out;
    int32_t outSize = 3;
    try {
      zip.UnZipBuffer(archive.data(), int32_t(archive.size()), out, outSize, sevenZip);
    } catch (const ZipLibraryError& e) {
      EXPECT_EQ(out, &out);
      EXPECT_EQ(outSize, 3);
      return e.what();
    }
    return "no error";
  };

  TZipDLL none;
  EXPECT_EQ(message(none, sevenZip_), "compression library not loaded");
  TZipDLL failed;
  failed.LoadZipLibrary(missing);
  EXPECT_FALSE(failed.ZipLibraryLoaded());
  EXPECT_EQ(message(failed, sevenZip_), "Error loading library " + missing);
  TZipDLL wrong;
  wrong.LoadZipLibrary(sevenZip_);
  EXPECT_EQ(message(wrong, sevenZip_), sevenZip_ + " is not a compression library");
  TZipDLL loaded;
  loaded.LoadZipLibrary(kqZip_);
  EXPECT_EQ(message(loaded, missing), "Error loading library " + missing);

  std::vector<uint8_t> damaged = archive;
  damaged[damaged.size() / 2] ^= 0x40;
  EXPECT_THROW(loaded.UnZipBuffer(damaged, sevenZip_), DataError);
}

}  // namespace
}  // namespace setupkit
