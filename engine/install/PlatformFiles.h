#pragma once
// Package streams read through the platform, so the install run finds data files on the machine
// it runs on (real or simulated).
#include <memory>
#include <string>

#include "package/byte_source.h"
#include "package/side_files.h"
#include "platform/platform.h"

namespace setupkit {

class PlatformFileSource : public ByteSource {
 public:
  explicit PlatformFileSource(std::unique_ptr<File> file);
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, std::span<uint8_t> out) override;

 private:
  std::unique_ptr<File> file_;
  uint64_t size_ = 0;
};

class PlatformPackageFiles : public PackageFiles {
 public:
  explicit PlatformPackageFiles(Platform& platform) : platform_(platform) {}
  bool Exists(const std::string& path) const override { return platform_.FileExists(path); }
  // Read-only, denying nothing; PlatformError when it cannot be opened.
  std::unique_ptr<ByteSource> OpenRead(const std::string& path) const override;

 private:
  Platform& platform_;
};

}  // namespace setupkit
