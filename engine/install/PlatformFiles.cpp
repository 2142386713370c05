#include "engine/install/PlatformFiles.h"

namespace setupkit {

PlatformFileSource::PlatformFileSource(std::unique_ptr<File> file) : file_(std::move(file)) {
  size_ = file_->Size();
}

size_t PlatformFileSource::ReadAt(uint64_t offset, std::span<uint8_t> out) {
  if (offset >= size_) return 0;
  file_->Seek(offset);
  size_t filled = 0;
  while (filled < out.size()) {
    size_t n = file_->Read(out.data() + filled, out.size() - filled);
    if (n == 0) break;
    filled += n;
  }
  return filled;
}

std::unique_ptr<ByteSource> PlatformPackageFiles::OpenRead(const std::string& path) const {
  // Nobody may write while the run reads: the bytes the wizard showed are the bytes installed.
  std::unique_ptr<File> file =
      platform_.OpenFile(path, FileAccess::Read, file_share::kRead, FileCreate::OpenExisting);
  if (!file) throw PlatformError("cannot open " + path, platform_.LastError());
  return std::make_unique<PlatformFileSource>(std::move(file));
}

}  // namespace setupkit
