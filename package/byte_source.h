#pragma once
// Random-access byte sources for package streams, so a payload is read block by block from a file
// instead of being loaded whole.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>

#include "common/bytes.h"

namespace setupkit {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Fills out from offset; fewer bytes only at the end of the source.
  virtual size_t ReadAt(uint64_t offset, std::span<uint8_t> out) = 0;

  // Exactly count bytes from offset, or DataError naming what (checked before allocating).
  Bytes ReadExact(uint64_t offset, uint64_t count, const std::string& what);
};

// Bytes in memory: its own, or borrowed from something that outlives the source (a resource of a
// loaded module, a caller's buffer).
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(Bytes data) : owned_(std::move(data)), data_(owned_) {}
  struct Borrow {};
  static constexpr Borrow kBorrow{};
  MemorySource(Borrow, std::span<const uint8_t> data) : data_(data) {}
  MemorySource(const MemorySource&) = delete;
  MemorySource& operator=(const MemorySource&) = delete;

  uint64_t Size() const override { return data_.size(); }
  size_t ReadAt(uint64_t offset, std::span<uint8_t> out) override;

 private:
  Bytes owned_;
  std::span<const uint8_t> data_;
};

// A window of another source, such as the package inside a larger file.
class SubSource : public ByteSource {
 public:
  SubSource(std::shared_ptr<ByteSource> base, uint64_t offset, uint64_t size);
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, std::span<uint8_t> out) override;

 private:
  std::shared_ptr<ByteSource> base_;
  uint64_t offset_;
  uint64_t size_;
};

class FileSource : public ByteSource {
 public:
  // Throws std::runtime_error when the file cannot be opened.
  explicit FileSource(const std::filesystem::path& path);
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, std::span<uint8_t> out) override;

 private:
  std::ifstream file_;
  uint64_t size_ = 0;
  std::string name_;
};

}  // namespace setupkit
