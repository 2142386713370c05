/* The exports of kqZip.dll. Plain C with the stdcall convention, so any module of the process
   can call them with its own runtime.

   Texts (paths, messages) are GBK, zero-terminated. The exports return nothing: a caller checks
   KqZipLastError right after the call. On failure no output is stored (OutBuf, OutSize and the
   stream are left as they were, except for stream bytes already written).

   Blocks handed out in OutBuf come from the process's shared allocator; free them with
   MgrFreeMem in any module of ours.

   The exports may be called from several threads at once (the setup engine decodes blocks on
   worker threads); the last-error query answers for the calling thread. The 7z library a call
   names is loaded by the first call that names it and kept until KqZipReleaseLibraries. */
#ifndef SETUPKIT_KQZIP_H
#define SETUPKIT_KQZIP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef _WIN32
#define KQZIP_CALL __stdcall
#else
#define KQZIP_CALL
#endif

/* A stream of the calling module. Write appends count bytes at the stream's current position
   and returns how many it wrote; fewer than count fails the call. */
typedef struct KqZipOutStream {
  void* context;
  int32_t(KQZIP_CALL* Write)(void* context, const void* buffer, int32_t count);
} KqZipOutStream;

/* A stream of the calling module to read from. ReadAt copies the count bytes at offset into
   buffer and returns how many it copied; fewer than count fails the call. */
typedef struct KqZipInStream {
  void* context;
  int32_t(KQZIP_CALL* ReadAt)(void* context, uint64_t offset, void* buffer, int32_t count);
} KqZipInStream;

/* Called with isTotal != 0 and the total size once it is known, then with isTotal == 0 and the
   amount done so far. A result other than 0 stops the operation, which then fails. sender is
   always null. */
typedef int32_t(KQZIP_CALL* KqZipProgress)(void* sender, int32_t isTotal, uint64_t value);

/* Packs InSize bytes into a 7z archive with one LZMA item "folder/test.bin". */
typedef void(KQZIP_CALL* MxZipBuffFn)(const void* InBuf, int32_t InSize, void** OutBuf,
                                      int32_t* OutSize, const char* LibraryPath);
/* Extracts the first item of the 7z archive of InSize bytes, whatever its name. */
typedef void(KQZIP_CALL* unMxZipBuffFn)(const void* InBuf, int32_t InSize, void** OutBuf,
                                        int32_t* OutSize, const char* LibraryPath);
/* As unMxZipBuff, but an item of more than MaxSize bytes fails (SEVENZIP_E_DATA, a damaged
   block) without being decoded. */
typedef void(KQZIP_CALL* unMxZipBuffAtMostFn)(const void* InBuf, int32_t InSize, uint64_t MaxSize,
                                              void** OutBuf, int32_t* OutSize,
                                              const char* LibraryPath);
/* As unMxZipBuffAtMost, the item written to OutStream as it is decoded, in pieces of at most
   1 MiB, instead of handed out whole (with a 7z library too old to stream: decoded whole, then
   written). A short write fails the call (STG_E_WRITEFAULT); a damaged block may have written
   bytes before it fails. */
typedef void(KQZIP_CALL* unMxZipBuffToStreamFn)(const void* InBuf, int32_t InSize, uint64_t MaxSize,
                                                KqZipOutStream* OutStream, const char* LibraryPath);
/* As unMxZipBuffToStream, the 7z archive of InSize bytes read from InStream as it is decoded,
   in pieces, instead of passed whole (with a 7z library too old for that: read whole first, at
   most 2 GiB as the buffer exports take). A short read fails the call (STG_E_READFAULT). */
typedef void(KQZIP_CALL* unMxZipStreamToStreamFn)(KqZipInStream* InStream, uint64_t InSize,
                                                  uint64_t MaxSize, KqZipOutStream* OutStream,
                                                  const char* LibraryPath);
/* Packs the file into a 7z archive written to OutStream. Progress may be null. */
typedef void(KQZIP_CALL* MxZipFiletoStreamFn)(const char* FileName, KqZipOutStream* OutStream,
                                              KqZipProgress Progress, const char* LibraryPath);
/* Extracts the first item of the 7z archive file into OutStream. Progress may be null. */
typedef void(KQZIP_CALL* unMaxZipFiletoStreamFn)(const char* ArchiveFileName,
                                                 KqZipOutStream* OutStream, KqZipProgress Progress,
                                                 const char* LibraryPath);

/* The outcome of the calling thread's last export call: 0 after a success, else an HRESULT
   (the 7z library's result, or one made from a Win32 error code). When text is not null it
   receives the message, "" after a success: "Error loading library <path>", "<path> is not a
   7z library", or the system's text for the result code. The text stays valid until the
   thread's next call. */
typedef int32_t(KQZIP_CALL* KqZipLastErrorFn)(const char** text);

/* Unloads the 7z libraries earlier calls loaded (they stay loaded between calls, so a block
   costs no module load), so that their files can be deleted. The next call that names one loads
   it again. Call it when no other call is under way, before unloading kqZip. Optional: a caller
   that finds no such export unloads kqZip alone. */
typedef void(KQZIP_CALL* KqZipReleaseLibrariesFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* SETUPKIT_KQZIP_H */
