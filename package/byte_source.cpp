#include "package/byte_source.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "common/errors.h"

namespace setupkit {

Bytes ByteSource::ReadExact(uint64_t offset, uint64_t count, const std::string& what) {
  uint64_t size = Size();
  if (offset > size || count > size - offset)
    throw DamagedPackage(what + " (" + std::to_string(count) + " bytes at " +
                         std::to_string(offset) + ") lies past the end of its stream (" +
                         std::to_string(size) + " bytes)");
  if (count > SIZE_MAX) throw DamagedPackage(what + " is too large to read");
  Bytes out(static_cast<size_t>(count));
  if (ReadAt(offset, out) != count) throw DamagedPackage(what + " could not be read completely");
  return out;
}

size_t MemorySource::ReadAt(uint64_t offset, std::span<uint8_t> out) {
  if (offset >= data_.size()) return 0;
  size_t n = size_t(std::min<uint64_t>(out.size(), data_.size() - offset));
  // An empty span may have no storage at all.
  if (n) std::memcpy(out.data(), data_.data() + offset, n);
  return n;
}

SubSource::SubSource(std::shared_ptr<ByteSource> base, uint64_t offset, uint64_t size)
    : base_(std::move(base)), offset_(offset), size_(size) {
  uint64_t baseSize = base_->Size();
  if (offset > baseSize || size > baseSize - offset)
    throw DamagedPackage("embedded stream lies past the end of its file");
}

size_t SubSource::ReadAt(uint64_t offset, std::span<uint8_t> out) {
  if (offset >= size_) return 0;
  size_t n = size_t(std::min<uint64_t>(out.size(), size_ - offset));
  return base_->ReadAt(offset_ + offset, out.first(n));
}

FileSource::FileSource(const std::filesystem::path& path)
    : file_(path, std::ios::binary), name_(path.string()) {
  if (!file_) throw HostIoError("cannot open " + name_);
  file_.seekg(0, std::ios::end);
  auto end = file_.tellg();
  if (end < 0) throw HostIoError("cannot read " + name_);
  size_ = uint64_t(end);
}

size_t FileSource::ReadAt(uint64_t offset, std::span<uint8_t> out) {
  if (offset >= size_ || out.empty()) return 0;
  file_.clear();
  file_.seekg(std::streamoff(offset));
  file_.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
  auto got = file_.gcount();
  if (got < 0) throw HostIoError("cannot read " + name_);
  return size_t(got);
}

}  // namespace setupkit
