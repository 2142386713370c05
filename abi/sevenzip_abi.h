/* The C interface of 7z.dll, between two modules of ours (kqZip calls it). Plain C, so each
   side may use its own runtime: no C++ type, exception or allocation crosses it.

   Use:
     SevenZipCreateObjectFn create = (SevenZipCreateObjectFn)GetProcAddress(lib, "CreateObject");
     const SevenZipCodec* codec;
     create(&kSevenZipClsidFormat7z, &kSevenZipIidCodec, (void**)&codec);
     codec->ExtractFirst(block, blockSize, &data, &dataSize);   // check the result
     ... use data ...
     codec->FreeBuffer(data);

   Results are HRESULTs, so the caller can show the system's text for them; the module's own
   text for the last failure of the calling thread comes from LastErrorText. Every function
   may be called from several threads at once: the module keeps no state between calls but
   that per-thread text. */
#ifndef SETUPKIT_SEVENZIP_ABI_H
#define SETUPKIT_SEVENZIP_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef _WIN32
#define SEVENZIP_CALL __stdcall
#else
#define SEVENZIP_CALL
#endif

typedef int32_t SevenZipResult;
#define SEVENZIP_OK ((SevenZipResult)0)
/* E_FAIL: damaged archive, CRC mismatch, no items. */
#define SEVENZIP_E_DATA ((SevenZipResult)0x80004005)
/* E_NOTIMPL: a method, coder layout or encryption the codec does not have. */
#define SEVENZIP_E_UNSUPPORTED ((SevenZipResult)0x80004001)
/* E_OUTOFMEMORY */
#define SEVENZIP_E_OUTOFMEMORY ((SevenZipResult)0x8007000E)
/* E_INVALIDARG: a null pointer where one is needed. */
#define SEVENZIP_E_INVALIDARG ((SevenZipResult)0x80070057)
/* E_NOINTERFACE: CreateObject asked for an interface other than kSevenZipIidCodec. */
#define SEVENZIP_E_NOINTERFACE ((SevenZipResult)0x80004002)
/* CLASS_E_CLASSNOTAVAILABLE: CreateObject asked for a class other than the 7z format. */
#define SEVENZIP_E_CLASSNOTAVAILABLE ((SevenZipResult)0x80040111)
/* E_ABORT: the caller's sink or reader asked to stop. */
#define SEVENZIP_E_ABORT ((SevenZipResult)0x80004004)

/* Same layout as the Windows GUID. */
typedef struct SevenZipGuid {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} SevenZipGuid;

/* {23170F69-40C1-278A-1000-000110070000}: the 7z archive format class. */
static const SevenZipGuid kSevenZipClsidFormat7z = {
    0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, 0x07, 0x00, 0x00}};
/* {D857A3F1-4CCD-4BA3-B112-1D6BEEC89BFA}: the buffer codec table below, version 4 (version 1
   ends before ExtractFirstAtMost, version 2 before ExtractFirstTo, version 3 before
   ExtractFirstStreamTo). */
static const SevenZipGuid kSevenZipIidCodec = {
    0xD857A3F1, 0x4CCD, 0x4BA3, {0xB1, 0x12, 0x1D, 0x6B, 0xEE, 0xC8, 0x9B, 0xFA}};

/* Receives decoded bytes for ExtractFirstTo; returns 0 to go on. */
typedef int32_t(SEVENZIP_CALL* SevenZipSinkFn)(void* context, const uint8_t* data, size_t size);
/* Fills data with the size archive bytes at offset for ExtractFirstStreamTo; returns 0 when it
   filled them all. */
typedef int32_t(SEVENZIP_CALL* SevenZipReadFn)(void* context, uint64_t offset, uint8_t* data,
                                               size_t size);

typedef struct SevenZipCodec {
  /* sizeof(SevenZipCodec) as the module knows it; later versions only append. */
  uint32_t size;
  uint32_t version; /* 4 */

  /* Packs size bytes at data into a 7z archive with the one item "folder/test.bin" (attribute
     archive, modification time fileTime as a FILETIME, LZMA level 5, compressed header).
     On success *archive is a new buffer of *archiveSize bytes for FreeBuffer. */
  SevenZipResult(SEVENZIP_CALL* Compress)(const uint8_t* data, size_t size, uint64_t fileTime,
                                          uint8_t** archive, size_t* archiveSize);

  /* Extracts the first item of the 7z archive of archiveSize bytes, whatever its name. On
     success *data is a new buffer of *dataSize bytes for FreeBuffer (not null, even for an empty
     item). On failure both outputs are left as they were. */
  SevenZipResult(SEVENZIP_CALL* ExtractFirst)(const uint8_t* archive, size_t archiveSize,
                                              uint8_t** data, size_t* dataSize);

  /* UTF-8 text of the calling thread's last failure ("damaged archive: ...", "unsupported
     method ..."), "" after a success; valid until that thread's next call. */
  const char*(SEVENZIP_CALL* LastErrorText)(void);

  /* Releases a buffer this module returned; null is allowed. */
  void(SEVENZIP_CALL* FreeBuffer)(uint8_t* buffer);

  /* Version 2. As ExtractFirst, but an archive whose item would decode to more than maxOutput
     bytes fails with SEVENZIP_E_DATA before anything is decoded. */
  SevenZipResult(SEVENZIP_CALL* ExtractFirstAtMost)(const uint8_t* archive, size_t archiveSize,
                                                    uint64_t maxOutput, uint8_t** data,
                                                    size_t* dataSize);

  /* Version 3. As ExtractFirstAtMost, but the item's bytes go to sink as they are decoded, in
     order, in pieces of at most 1 MiB that are valid during the sink's call only: the module
     holds the archive's LZMA window, not the item. A sink result other than 0 stops the decode
     and the call returns SEVENZIP_E_ABORT. A damaged archive may give bytes before it fails
     (the checksums are checked at the end). */
  SevenZipResult(SEVENZIP_CALL* ExtractFirstTo)(const uint8_t* archive, size_t archiveSize,
                                                uint64_t maxOutput, SevenZipSinkFn sink,
                                                void* context);

  /* Version 4. As ExtractFirstTo, but the archive of archiveSize bytes is read through read as
     it is decoded (headers first, then the packed data front to back), so that no module holds
     it. A read result other than 0 stops the decode and the call returns SEVENZIP_E_ABORT, as a
     sink's does. What read gives is the archive's: bytes that are not fail as damaged data. */
  SevenZipResult(SEVENZIP_CALL* ExtractFirstStreamTo)(uint64_t archiveSize, SevenZipReadFn read,
                                                      void* readContext, uint64_t maxOutput,
                                                      SevenZipSinkFn sink, void* sinkContext);
} SevenZipCodec;

/* The module's export "CreateObject": for the 7z format class and kSevenZipIidCodec, *object
   receives the module's constant SevenZipCodec table (not to be freed; valid while the module is
   loaded). */
typedef SevenZipResult(SEVENZIP_CALL* SevenZipCreateObjectFn)(const SevenZipGuid* clsid,
                                                              const SevenZipGuid* iid,
                                                              void** object);

#ifdef __cplusplus
}
#endif

#endif /* SETUPKIT_SEVENZIP_ABI_H */
