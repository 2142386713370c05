#include "engine/install/ZipDLL.h"

#include <climits>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>

#include "common/mgrmemory/mgr_memory.h"

#ifdef _WIN32
#include "abi/kqzip.h"
#include "abi/media.h"
#include "abi/sevenzip_abi.h"
#else
#include "libs/sevenzip/sevenzip.h"
#endif

namespace setupkit {

namespace {

using Reader = std::function<void(uint64_t, std::span<uint8_t>)>;
using Sink = std::function<void(std::span<const uint8_t>)>;

// The decoder's reads stay inside the block: beyond it lies the rest of the package.
void RequireInside(uint64_t size, uint64_t offset, uint64_t count) {
  if (offset > size || count > size - offset) throw DataError("a read outside the block");
}

}  // namespace

#ifdef _WIN32

namespace {

KqZipLastErrorFn LastErrorExport(const DllModule& library, const std::string& path) {
  auto lastError = reinterpret_cast<KqZipLastErrorFn>(library.Export("KqZipLastError"));
  if (!lastError) throw ZipLibraryError(path + " is not a compression library");
  return lastError;
}

// The outcome of kqZip's last call on this thread, as the engine's error.
void ThrowLastError(KqZipLastErrorFn lastError) {
  const char* text = nullptr;
  if (int32_t result = lastError(&text)) {
    std::string message = text && *text ? text : "compression library failed";
    if (result == SEVENZIP_E_DATA || result == SEVENZIP_E_UNSUPPORTED) throw DataError(message);
    throw ZipLibraryError(message);
  }
}

// The sink behind kqZip's C stream, which no exception may cross: a failure is kept, reported as
// a short write, and thrown again once kqZip has returned.
struct SinkStream {
  const Sink* sink;
  std::exception_ptr failure;
  KqZipOutStream stream{this, &Write};

  static int32_t KQZIP_CALL Write(void* context, const void* buffer, int32_t count) noexcept {
    auto* self = static_cast<SinkStream*>(context);
    try {
      (*self->sink)({static_cast<const uint8_t*>(buffer), size_t(count)});
    } catch (...) {
      self->failure = std::current_exception();
      return 0;
    }
    return count;
  }
};

// The same for the reader, kept and reported as a short read.
struct ReaderStream {
  const Reader* read;
  uint64_t size;
  std::exception_ptr failure;
  KqZipInStream stream{this, &ReadAt};

  static int32_t KQZIP_CALL ReadAt(void* context, uint64_t offset, void* buffer,
                                   int32_t count) noexcept {
    auto* self = static_cast<ReaderStream*>(context);
    try {
      if (count < 0) throw DataError("a read of a negative count");
      RequireInside(self->size, offset, uint64_t(count));
      (*self->read)(offset, {static_cast<uint8_t*>(buffer), size_t(count)});
    } catch (...) {
      self->failure = std::current_exception();
      return 0;
    }
    return count;
  }
};

}  // namespace

TZipDLL::~TZipDLL() {
  // The player's window must be gone before its code is unloaded.
  StopMusic();
  FMusicLib.Unload();
  UnloadZipLibrary();
}

#else

TZipDLL::~TZipDLL() = default;

#endif

void TZipDLL::RequireZipLibrary() const {
  if (ZipLibraryLoaded()) return;
  // Decoding without the library would leave the installed file short with no word said.
  if (FZipLibPath.empty()) throw ZipLibraryError("compression library not loaded");
  throw ZipLibraryError("Error loading library " + FZipLibPath);
}

#ifdef _WIN32

void TZipDLL::UnloadZipLibrary() {
  // The 7z libraries kqZip keeps loaded go first, so that their files can be deleted.
  if (auto release =
          reinterpret_cast<KqZipReleaseLibrariesFn>(FZipLib.Export("KqZipReleaseLibraries")))
    release();
  FZipLib.Unload();
}

void TZipDLL::LoadZipLibrary(const std::string& Path) {
  UnloadZipLibrary();
  FZipLibPath = Path;
  FZipLib = DllModule(Path);
}

bool TZipDLL::ZipLibraryLoaded() const { return FZipLib.Loaded(); }

void TZipDLL::UnZipBuffer(const void* InBuf, int32_t InSize, void*& OutBuf, int32_t& OutSize,
                          const std::string& SevenZipPath) {
  UnZipAtMost(InBuf, InSize, UINT64_MAX, OutBuf, OutSize, SevenZipPath);
}

void TZipDLL::UnZipAtMost(const void* InBuf, int32_t InSize, uint64_t maxOutput, void*& OutBuf,
                          int32_t& OutSize, const std::string& SevenZipPath) {
  RequireZipLibrary();
  // Looked up on every call, as the library may be replaced by another LoadZipLibrary.
  auto unzip = reinterpret_cast<unMxZipBuffFn>(FZipLib.Export("unMxZipBuff"));
  auto unzipAtMost = reinterpret_cast<unMxZipBuffAtMostFn>(FZipLib.Export("unMxZipBuffAtMost"));
  KqZipLastErrorFn lastError = LastErrorExport(FZipLib, FZipLibPath);
  if (!unzip) throw ZipLibraryError(FZipLibPath + " is not a compression library");

  void* out = nullptr;
  int32_t outSize = 0;
  if (unzipAtMost && maxOutput != UINT64_MAX)
    unzipAtMost(InBuf, InSize, maxOutput, &out, &outSize, SevenZipPath.c_str());
  else
    unzip(InBuf, InSize, &out, &outSize, SevenZipPath.c_str());
  ThrowLastError(lastError);
  OutBuf = out;
  OutSize = outSize;
}

void TZipDLL::LoadMusicLibrary(const std::string& Path) {
  StopMusic();
  FMusicLibPath = Path;
  FMusicLib = DllModule(Path);
}

bool TZipDLL::MusicLibraryLoaded() const { return FMusicLib.Loaded(); }

void __stdcall TZipDLL::MusicPlayedToEnd(void* self, void*) {
  // Heard once: nothing starts again.
  static_cast<TZipDLL*>(self)->FMusicEnded = true;
}

bool TZipDLL::PlayMusic(const std::string& FileName) {
  FMusicError.clear();
  FMusicEnded = false;
  auto start = reinterpret_cast<StartPlayFn>(FMusicLib.Export("StartPlay"));
  if (!start) return false;
  static_assert(std::is_same_v<decltype(&MusicPlayedToEnd), MediaOnEnd>);
  if (start(FileName.c_str(), &MusicPlayedToEnd, this) == 0) return true;
  auto lastError = reinterpret_cast<MediaLastErrorFn>(FMusicLib.Export("MediaLastError"));
  const char* text = nullptr;
  if (lastError) lastError(&text);
  FMusicError = text && *text ? text : "the music library failed";
  return false;
}

void TZipDLL::StopMusic() {
  if (auto stop = reinterpret_cast<StopPlayFn>(FMusicLib.Export("StopPlay"))) stop();
}

Bytes TZipDLL::UnZipBuffer(std::span<const uint8_t> InBuf, const std::string& SevenZipPath,
                           uint64_t maxOutput) {
  if (InBuf.size() > size_t(INT32_MAX)) throw DataError("block larger than 2 GiB");
  void* out = nullptr;
  int32_t outSize = 0;
  UnZipAtMost(InBuf.data(), int32_t(InBuf.size()), maxOutput, out, outSize, SevenZipPath);
  std::unique_ptr<void, int (*)(void*)> block(out, &MgrFreeMem);
  // A library without the bounded export decoded it whole.
  if (uint64_t(outSize) > maxOutput)
    throw DataError("a payload block holds more than " + std::to_string(maxOutput) + " bytes");
  const auto* bytes = static_cast<const uint8_t*>(out);
  return Bytes(bytes, bytes + outSize);
}

void TZipDLL::UnZipBufferTo(std::span<const uint8_t> InBuf, const std::string& SevenZipPath,
                            uint64_t maxOutput, const Sink& sink) {
  if (InBuf.size() > size_t(INT32_MAX)) throw DataError("block larger than 2 GiB");
  RequireZipLibrary();
  auto toStream = reinterpret_cast<unMxZipBuffToStreamFn>(FZipLib.Export("unMxZipBuffToStream"));
  if (!toStream) {
    const Bytes data = UnZipBuffer(InBuf, SevenZipPath, maxOutput);
    if (!data.empty()) sink(data);
    return;
  }
  KqZipLastErrorFn lastError = LastErrorExport(FZipLib, FZipLibPath);
  SinkStream stream{&sink, nullptr};
  toStream(InBuf.data(), int32_t(InBuf.size()), maxOutput, &stream.stream, SevenZipPath.c_str());
  // The sink's own failure, not the short write kqZip made of it.
  if (stream.failure) std::rethrow_exception(stream.failure);
  ThrowLastError(lastError);
}

void TZipDLL::UnZipStreamTo(uint64_t InSize, const Reader& read, const std::string& SevenZipPath,
                            uint64_t maxOutput, const Sink& sink) {
  RequireZipLibrary();
  auto fromStream =
      reinterpret_cast<unMxZipStreamToStreamFn>(FZipLib.Export("unMxZipStreamToStream"));
  if (!fromStream) {
    // Bounded before it is allocated: the size is the package's word.
    if (InSize > uint64_t(INT32_MAX)) throw DataError("block larger than 2 GiB");
    Bytes block(static_cast<size_t>(InSize));
    read(0, block);
    UnZipBufferTo(block, SevenZipPath, maxOutput, sink);
    return;
  }
  KqZipLastErrorFn lastError = LastErrorExport(FZipLib, FZipLibPath);
  ReaderStream in{&read, InSize, nullptr};
  SinkStream out{&sink, nullptr};
  fromStream(&in.stream, InSize, maxOutput, &out.stream, SevenZipPath.c_str());
  // Their own failures, not the short read or write kqZip made of them.
  if (in.failure) std::rethrow_exception(in.failure);
  if (out.failure) std::rethrow_exception(out.failure);
  ThrowLastError(lastError);
}

#else

void TZipDLL::LoadZipLibrary(const std::string& Path) {
  FZipLibPath = Path;
  FZipLib = true;
}

void TZipDLL::LoadMusicLibrary(const std::string& Path) { FMusicLibPath = Path; }

bool TZipDLL::MusicLibraryLoaded() const { return false; }

bool TZipDLL::PlayMusic(const std::string&) { return false; }

void TZipDLL::StopMusic() {}

bool TZipDLL::ZipLibraryLoaded() const { return FZipLib; }

void TZipDLL::UnZipBuffer(const void* InBuf, int32_t InSize, void*& OutBuf, int32_t& OutSize,
                          const std::string& SevenZipPath) {
  if (InSize < 0 || (!InBuf && InSize)) throw ZipLibraryError("invalid block argument");
  Bytes data = UnZipBuffer({static_cast<const uint8_t*>(InBuf), size_t(InSize)}, SevenZipPath);
  if (data.size() > size_t(INT32_MAX)) throw DataError("decoded block larger than 2 GiB");
  void* block = MgrGetMem(data.size());
  if (!block) throw std::bad_alloc();
  if (!data.empty()) std::memcpy(block, data.data(), data.size());
  OutBuf = block;
  OutSize = int32_t(data.size());
}

Bytes TZipDLL::UnZipBuffer(std::span<const uint8_t> InBuf, const std::string&, uint64_t maxOutput) {
  RequireZipLibrary();
  return SevenZipExtractFirst(InBuf, maxOutput);
}

void TZipDLL::UnZipBufferTo(std::span<const uint8_t> InBuf, const std::string&, uint64_t maxOutput,
                            const Sink& sink) {
  RequireZipLibrary();
  SevenZipExtractFirstTo(InBuf, maxOutput, sink);
}

void TZipDLL::UnZipStreamTo(uint64_t InSize, const Reader& read, const std::string&,
                            uint64_t maxOutput, const Sink& sink) {
  RequireZipLibrary();
  SevenZipExtractFirstTo(
      InSize,
      [&](uint64_t offset, std::span<uint8_t> out) {
        RequireInside(InSize, offset, out.size());
        read(offset, out);
      },
      maxOutput, sink);
}

#endif

}  // namespace setupkit
