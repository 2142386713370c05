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

// 操作系统\默认安装文件夹
inline const std::string kInstallAlias =
    "\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\\xC4\xAC\xC8\xCF\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0";
inline const std::string kStartMenu = "\xBF\xAA\xCA\xBC\xB2\xCB\xB5\xA5";            // 开始菜单
inline const std::string kDesktop = "\xD7\xC0\xC3\xE6";                              // 桌面
inline const std::string kQuickLaunch = "\xBF\xEC\xCB\xD9\xC6\xF4\xB6\xAF\xC0\xB8";  // 快速启动栏
inline const std::string kStartup = "\xC6\xF4\xB6\xAF";                              // 启动

}  // namespace setupkit::test
