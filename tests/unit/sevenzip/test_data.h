#pragma once
// Inputs for the codec tests, the same for every seed on every run.
#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>

#include "common/bytes.h"
#include "libs/sevenzip/sevenzip.h"

namespace setupkit::test {

inline Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

// Text-like data: words from a small vocabulary, so LZMA has something to find.
inline Bytes TextBytes(size_t n, uint32_t seed) {
  static const char* words[] = {"setup ",    "install ",   "folder ", "file ", "registry ",
                                "shortcut ", "uninstall ", "\r\n",    "0123 ", "product "};
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    const char* w = words[rng() % 10];
    b.insert(b.end(), w, w + std::strlen(w));
  }
  b.resize(n);
  return b;
}

// Machine-code-like bytes: CALL/JMP rel32 instructions between other opcodes, which is what
// the x86 branch filter converts.
inline Bytes ProgramBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(n + 8);
  while (b.size() < n) {
    uint32_t r = rng();
    if (r % 4 == 0) {
      int32_t rel = int32_t(rng() % 200000) - 100000;
      b.push_back(r % 8 == 0 ? 0xE8 : 0xE9);
      for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(rel) >> (8 * i)));
    } else {
      static const uint8_t ops[] = {0x55, 0x8B, 0xEC, 0x83, 0xC4, 0x5D, 0xC3, 0x89, 0x45, 0xFF};
      b.push_back(ops[r % 10]);
    }
  }
  b.resize(n);
  return b;
}

// Bytes with matches at every distance up to about 64 KiB between random runs: an LZMA stream
// whose matches reach back across a small window's wrap.
inline Bytes SemiRandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(n);
  while (b.size() < n) {
    const size_t run = 8 + rng() % 200;
    if (b.size() > 65000 && rng() % 4) {
      const size_t from = b.size() - 1 - rng() % 65000;
      for (size_t i = 0; i < run; ++i) b.push_back(b[from + i]);
    } else {
      for (size_t i = 0; i < run / 4; ++i) b.push_back(uint8_t(rng()));
    }
  }
  b.resize(n);
  return b;
}

// The first item as SevenZipExtractFirstTo gives it.
struct Streamed {
  Bytes bytes;  // the pieces joined
  size_t pieces = 0;
  size_t largest = 0;
  bool emptyPiece = false;
  // Through a reader: the bytes it was asked for, and the most at once.
  uint64_t bytesRead = 0;
  size_t largestRead = 0;
};

// The first item streamed, from the archive in memory or through a reader.
inline Streamed ExtractInPieces(std::span<const uint8_t> archive, bool throughReader = false) {
  Streamed s;
  const SevenZipSink sink = [&](std::span<const uint8_t> piece) {
    s.bytes.insert(s.bytes.end(), piece.begin(), piece.end());
    ++s.pieces;
    s.largest = std::max(s.largest, piece.size());
    s.emptyPiece |= piece.empty();
  };
  if (!throughReader) {
    SevenZipExtractFirstTo(archive, UINT64_MAX, sink);
    return s;
  }
  const SevenZipReader read = [&](uint64_t offset, std::span<uint8_t> out) {
    if (offset > archive.size() || out.size() > archive.size() - offset)
      throw std::out_of_range("read past the archive");
    std::copy_n(archive.begin() + ptrdiff_t(offset), out.size(), out.begin());
    s.bytesRead += out.size();
    s.largestRead = std::max(s.largestRead, out.size());
  };
  SevenZipExtractFirstTo(archive.size(), read, UINT64_MAX, sink);
  return s;
}

}  // namespace setupkit::test
