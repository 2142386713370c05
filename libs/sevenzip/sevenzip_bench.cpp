// Single-block speed and size of the codec on one file (a 5 MiB chunk in practice):
//   sevenzip_bench FILE [REPEATS]
// Prints one line: bytes, archive bytes, pack MB/s, unpack MB/s.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "libs/sevenzip/sevenzip.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sevenzip_bench FILE [REPEATS]\n");
    return 2;
  }
  std::ifstream f(argv[1], std::ios::binary);
  setupkit::Bytes data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  int repeats = argc > 2 ? std::stoi(argv[2]) : 3;
  using Clock = std::chrono::steady_clock;
  double packBest = 1e9, unpackBest = 1e9;
  setupkit::Bytes archive;
  for (int i = 0; i < repeats; ++i) {
    auto t0 = Clock::now();
    archive = setupkit::SevenZipCompress(data, 0);
    auto t1 = Clock::now();
    setupkit::Bytes back = setupkit::SevenZipExtractFirst(archive);
    auto t2 = Clock::now();
    if (back != data) {
      std::fprintf(stderr, "round trip mismatch\n");
      return 1;
    }
    packBest = std::min(packBest, std::chrono::duration<double>(t1 - t0).count());
    unpackBest = std::min(unpackBest, std::chrono::duration<double>(t2 - t1).count());
  }
  double mb = double(data.size()) / 1e6;
  std::printf("%zu %zu %.2f %.2f\n", data.size(), archive.size(), mb / packBest, mb / unpackBest);
  return 0;
}
