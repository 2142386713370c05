#pragma once
// What the native tests share: a temporary folder, a simulated machine inside one, byte patterns,
// and the GBK words of the setup data.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "common/bytes.h"
#include "platform/sandbox/sandbox.h"
#include "tests/unit/support/gbk_words.h"

namespace setupkit::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("setupkit-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A simulated Windows machine in a temporary folder of its own.
struct SandboxMachine {
  TempDir dir;
  SandboxPlatform machine{dir.path() / "machine"};
  std::filesystem::path Host() const { return dir.path() / "machine"; }
};

// Compressible but not trivially: runs of a slowly changing value with noise; `seed` picks one.
inline Bytes Pattern(size_t n, uint32_t seed = 0) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = uint8_t((i / 64) + ((x >> 16) & 3));
  }
  return b;
}

}  // namespace setupkit::test
