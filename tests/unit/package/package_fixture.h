#pragma once
// Small packages built by the writer for the reader tests.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "package/byte_source.h"
#include "package/package_writer.h"

namespace setupkit::test {

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ =
        std::filesystem::temp_directory_path() /
        ("setupkit-package-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + std::to_string(counter++) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline Bytes AsBytes(std::span<const uint8_t> s) { return Bytes(s.begin(), s.end()); }

inline Bytes ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    // Compressible but not trivially: runs of a slowly changing value with noise.
    x = x * 1103515245u + 12345u;
    b[i] = uint8_t((i / 64) + ((x >> 16) & 3));
  }
  return b;
}

inline PayloadOpener FromMemory(Bytes data) {
  auto shared = std::make_shared<Bytes>(std::move(data));
  return [shared] { return std::make_unique<MemorySource>(*shared); };
}

}  // namespace setupkit::test
