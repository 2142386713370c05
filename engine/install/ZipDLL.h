#pragma once
// The engine's wrapper over the libraries a package carries and loads at run time. On Windows
// the compression library is the kqZip.dll found at the given path; natively the codec linked
// into the program serves the same contract, so package readers use one interface everywhere.
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>

#include "common/errors.h"
#include "common/bytes.h"

#ifdef _WIN32
#include "platform/win32/dll_module.h"
#endif

namespace setupkit {

class TZipDLL {
 public:
  TZipDLL() = default;
  ~TZipDLL();
  TZipDLL(const TZipDLL&) = delete;
  TZipDLL& operator=(const TZipDLL&) = delete;

  // A library that fails to load is reported by the first UnZipBuffer, not here. Loading again
  // releases the library loaded before. Natively any path is accepted.
  void LoadZipLibrary(const std::string& Path);
  bool ZipLibraryLoaded() const;
  const std::string& ZipLibPath() const { return FZipLibPath; }

  // The background music. Any failure means no music, never a failed setup: the library that
  // does not load or lacks its exports, a file it cannot play. Natively there is no player.
  void LoadMusicLibrary(const std::string& Path);
  bool MusicLibraryLoaded() const;
  const std::string& MusicLibPath() const { return FMusicLibPath; }
  // Plays FileName (GBK) once through; the end of it starts nothing. False when nothing plays,
  // with MusicError() telling why when the library did.
  bool PlayMusic(const std::string& FileName);
  // Stops the music and releases the player; nothing when none plays.
  void StopMusic();
  const std::string& MusicError() const { return FMusicError; }
  // True once the music has played to its end.
  bool MusicEnded() const { return FMusicEnded; }

  // Decodes one block of compression method 2 (a 7z archive; its first item). OutBuf receives
  // a block of the shared allocator that the caller frees with MgrFreeMem, OutSize its length.
  // SevenZipPath (GBK) names the 7z library kqZip.dll is to use; natively it is not used.
  // Throws ZipLibraryError, or DataError when the block cannot be decoded; the outputs are
  // left as they were then.
  void UnZipBuffer(const void* InBuf, int32_t InSize, void*& OutBuf, int32_t& OutSize,
                   const std::string& SevenZipPath);
  // The same, returning the decoded bytes (natively without a copy). A block that would decode
  // to more than maxOutput bytes is damaged: DataError, before it is decoded (after, with a
  // compression library that cannot tell).
  Bytes UnZipBuffer(std::span<const uint8_t> InBuf, const std::string& SevenZipPath,
                    uint64_t maxOutput = UINT64_MAX);
  // The same, the bytes given to sink as they are decoded, so that no module holds the whole
  // block (with a kqZip.dll that cannot stream: decoded whole, then given once). What sink
  // throws comes out as it was; a damaged block may give bytes before it throws.
  void UnZipBufferTo(std::span<const uint8_t> InBuf, const std::string& SevenZipPath,
                     uint64_t maxOutput, const std::function<void(std::span<const uint8_t>)>& sink);
  // The same, the block of InSize bytes taken from read (offset, bytes to fill) as it is
  // decoded, so that no module holds the block either (with a kqZip.dll that cannot: read whole,
  // then as UnZipBufferTo). A read outside the block fails as damaged data. What read or sink
  // throws comes out as it was.
  void UnZipStreamTo(uint64_t InSize, const std::function<void(uint64_t, std::span<uint8_t>)>& read,
                     const std::string& SevenZipPath, uint64_t maxOutput,
                     const std::function<void(std::span<const uint8_t>)>& sink);

 private:
  void RequireZipLibrary() const;
#ifdef _WIN32
  void UnloadZipLibrary();
  void UnZipAtMost(const void* InBuf, int32_t InSize, uint64_t maxOutput, void*& OutBuf,
                   int32_t& OutSize, const std::string& SevenZipPath);
#endif

#ifdef _WIN32
  static void __stdcall MusicPlayedToEnd(void* self, void* player);

  DllModule FZipLib;
  DllModule FMusicLib;
#else
  bool FZipLib = false;
#endif
  std::string FMusicLibPath;
  std::string FZipLibPath;
  std::string FMusicError;
  bool FMusicEnded = false;
};

}  // namespace setupkit
