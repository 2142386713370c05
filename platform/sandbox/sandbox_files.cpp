// The sandbox's file system: Windows paths on a host folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/sandbox/gbk_text.h"
#include "platform/sandbox/sandbox_internal.h"

namespace fs = std::filesystem;

namespace setupkit {

namespace sandbox_detail {

std::string Fold(const std::string& gbk) {
  std::string out = gbk;
  for (size_t i = 0; i < out.size(); ++i) {
    if (IsLeadByte(out[i]) && i + 1 < out.size())
      ++i;
    else if (out[i] >= 'A' && out[i] <= 'Z')
      out[i] = char(out[i] + 32);
  }
  return out;
}

std::vector<std::string> SplitUnits(const std::string& gbk, bool withSlash) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < gbk.size(); ++i) {
    if (IsLeadByte(gbk[i]) && i + 1 < gbk.size()) {
      parts.back() += gbk[i];
      parts.back() += gbk[++i];
    } else if (gbk[i] == '\\' || (withSlash && gbk[i] == '/')) {
      parts.emplace_back();
    } else {
      parts.back() += gbk[i];
    }
  }
  return parts;
}

namespace {
constexpr int64_t kUnixEpoch = 116444736000000000;  // 1970-01-01 as a FileTime
// Host clocks count nanoseconds in 64 bits from epochs of their own (1970 for the system clock,
// 2174 for the file clock of libstdc++) and host file systems start at 1901 or 1970: times are
// kept between 1970 and 2200.
constexpr int64_t kFirstHostTime = kUnixEpoch;
constexpr int64_t kLastHostTime = 189025920000000000;  // 2200-01-01
}  // namespace

fs::file_time_type ToHostTime(FileTime t) {
  const int64_t ticks = std::clamp<int64_t>(int64_t(std::min<FileTime>(t, kLastHostTime)),
                                            kFirstHostTime, kLastHostTime) -
                        kUnixEpoch;
  const std::chrono::system_clock::time_point sys(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::nanoseconds(ticks * 100)));
  return std::chrono::file_clock::from_sys(sys);
}

FileTime ToFileTime(fs::file_time_type t) {
  t = std::clamp(t, ToHostTime(kFirstHostTime), ToHostTime(kLastHostTime));
  const auto sys = std::chrono::file_clock::to_sys(t);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch());
  return FileTime(ns.count() / 100 + kUnixEpoch);
}

}  // namespace sandbox_detail

using namespace sandbox_detail;

namespace {

bool IsInvalidNameByte(char c) { return uint8_t(c) < 32 || std::strchr("<>:\"|?*", c) != nullptr; }

std::string HostName(const fs::path& p) {
  const auto u8 = p.filename().u8string();
  return std::string(u8.begin(), u8.end());
}

fs::path HostChild(const fs::path& dir, const std::string& utf8Name) {
  return dir / fs::path(std::u8string(utf8Name.begin(), utf8Name.end()));
}

// The name of the entry of dir that matches gbkName without regard to case.
std::optional<std::string> FindEntry(const fs::path& dir, const std::string& gbkName,
                                     const std::string& utf8Name) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(HostChild(dir, utf8Name), ec))) return utf8Name;
  const std::string wanted = Fold(gbkName);
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = HostName(entry.path());
    auto gbk = sandbox_text::Utf8ToGbk(name);
    if (gbk && Fold(*gbk) == wanted) return name;
  }
  return std::nullopt;
}

int SeekHost(std::FILE* f, int64_t offset, int origin) {
#ifdef _WIN32
  return _fseeki64(f, offset, origin);
#else
  return fseeko(f, off_t(offset), origin);
#endif
}

int64_t TellHost(std::FILE* f) {
#ifdef _WIN32
  return _ftelli64(f);
#else
  return int64_t(ftello(f));
#endif
}

std::FILE* OpenHostFile(const fs::path& path, const char* mode) {
#ifdef _WIN32
  const std::wstring wideMode(mode, mode + std::strlen(mode));
  return _wfopen(path.c_str(), wideMode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

bool Reads(FileAccess a) { return a != FileAccess::Write; }
bool Writes(FileAccess a) { return a != FileAccess::Read; }

class SandboxFile : public File {
 public:
  SandboxFile(SandboxPlatform& owner, std::string key, fs::path host, std::FILE* file,
              FileAccess access, uint32_t share)
      : owner_(owner),
        key_(std::move(key)),
        host_(std::move(host)),
        file_(file),
        handle_{access, share} {}
  ~SandboxFile() override {
    std::fclose(file_);
    // Windows keeps an explicitly set time; the host would stamp the final flush.
    if (pendingTime_) {
      std::error_code ec;
      fs::last_write_time(host_, ToHostTime(*pendingTime_), ec);
    }
    owner_.Release(key_, &handle_);
  }
  SandboxPlatform::OpenHandle* handle() { return &handle_; }

  size_t Read(void* buffer, size_t size) override {
    if (!Reads(handle_.access))
      throw PlatformError("file not open for reading", os_error::kAccessDenied);
    Switch(false);
    const size_t n = std::fread(buffer, 1, size, file_);
    if (n < size && std::ferror(file_)) throw PlatformError("read failed", os_error::kAccessDenied);
    return n;
  }
  void Write(const void* data, size_t size) override {
    if (!Writes(handle_.access))
      throw PlatformError("file not open for writing", os_error::kAccessDenied);
    if (size == 0) return;  // an empty buffer may have no address at all
    if (!owner_.Change()) throw PlatformError("write failed", os_error::kAccessDenied);
    const size_t fits = size_t(owner_.TakeRoom(size));
    Switch(true);
    if (std::fwrite(data, 1, fits, file_) != fits)
      throw PlatformError("write failed", os_error::kAccessDenied);
    if (fits < size) throw PlatformError("write failed: disk full", os_error::kDiskFull);
  }
  void Seek(uint64_t position) override {
    if (position > uint64_t(INT64_MAX) || SeekHost(file_, int64_t(position), SEEK_SET) != 0)
      throw PlatformError("seek failed", os_error::kInvalidParameter);
    lastWasWrite_.reset();
  }
  uint64_t Position() override { return uint64_t(TellHost(file_)); }
  uint64_t Size() override {
    std::fflush(file_);
    std::error_code ec;
    const auto size = fs::file_size(host_, ec);
    return ec ? 0 : size;
  }
  bool SetLastWriteTime(FileTime utc) override {
    if (!Writes(handle_.access) || !owner_.Change()) return false;
    std::fflush(file_);
    std::error_code ec;
    fs::last_write_time(host_, ToHostTime(utc), ec);
    if (ec) return false;
    pendingTime_ = utc;
    return true;
  }
  std::optional<FileTime> LastWriteTime() override {
    std::fflush(file_);
    std::error_code ec;
    const auto t = fs::last_write_time(host_, ec);
    if (ec) return std::nullopt;
    return ToFileTime(t);
  }
  bool SetAttributes(uint32_t attributes) override {
    if (!Writes(handle_.access)) return false;
    return owner_.StoreAttributes(key_, false, attributes);
  }

 private:
  // C streams need a flush or seek between reading and writing.
  void Switch(bool write) {
    if (lastWasWrite_ && *lastWasWrite_ != write) SeekHost(file_, 0, SEEK_CUR);
    lastWasWrite_ = write;
  }

  SandboxPlatform& owner_;
  std::string key_;
  fs::path host_;
  std::FILE* file_;
  SandboxPlatform::OpenHandle handle_;
  std::optional<bool> lastWasWrite_;
  std::optional<FileTime> pendingTime_;
};

}  // namespace

bool SandboxPlatform::Resolve(const std::string& rawPath, Resolved& out) {
  out = Resolved{};
  std::string path = rawPath;
  // "\Tool" is on the current drive, which is the program's.
  const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
  if (!path.empty() && isSeparator(path[0]) && !(path.size() > 1 && isSeparator(path[1]))) {
    const bool programOnDrive = programPath_.size() >= 2 && programPath_[1] == ':';
    std::string onDrive = programOnDrive ? programPath_.substr(0, 2) : std::string("C:");
    onDrive.append(rawPath);
    path = std::move(onDrive);
  }
  // Only absolute drive paths: anything else would be relative to a folder we do not have.
  if (path.size() < 2 || path[1] != ':' ||
      !((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    const bool unc = path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
                     (path[1] == '\\' || path[1] == '/');
    return Fail(unc ? os_error::kBadNetPath : os_error::kPathNotFound);
  }
  const char drive = AsciiUpperDrive(path[0]);
  const auto raw = SplitUnits(path.substr(2), true);
  const bool trailingSeparator = raw.size() > 1 && raw.back().empty();
  std::vector<std::string> parts;
  for (std::string part : raw) {
    for (size_t i = 0; i < part.size(); ++i) {
      if (IsLeadByte(part[i]) && i + 1 < part.size())
        ++i;
      else if (IsInvalidNameByte(part[i]))
        return Fail(os_error::kInvalidName);
    }
    if (part == "..") {
      // Windows stops ".." at the drive's root, and so do we: nothing outside the drive.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    // Windows drops trailing dots and blanks of every name.
    while (!part.empty() && (part.back() == '.' || part.back() == ' ') &&
           !(part.size() >= 2 && IsLeadByte(part[part.size() - 2])))
      part.pop_back();
    if (!part.empty()) parts.push_back(part);
  }

  out.host = root_ / std::string(1, drive);
  out.key = std::string(1, drive);
  std::error_code ec;
  if (!fs::is_directory(out.host, ec)) return Fail(os_error::kPathNotFound);
  out.isRoot = parts.empty();
  out.parentExists = true;
  for (size_t k = 0; k < parts.size(); ++k) {
    auto utf8 = sandbox_text::GbkToUtf8(parts[k]);
    if (!utf8) return Fail(os_error::kInvalidName);
    const bool last = k + 1 == parts.size();
    if (!out.parentExists || !fs::is_directory(out.host, ec)) {
      out.parentExists = false;
      out.host = HostChild(out.host, *utf8);
      out.key += "/" + *utf8;
      continue;
    }
    auto actual = FindEntry(out.host, parts[k], *utf8);
    out.host = HostChild(out.host, actual ? *actual : *utf8);
    out.key += "/" + (actual ? *actual : *utf8);
    if (!actual) {
      if (last) return true;
      out.parentExists = false;
    }
  }
  if (!out.parentExists) return true;
  const auto status = fs::symlink_status(out.host, ec);
  out.exists = fs::exists(status);
  out.folder = fs::is_directory(status);
  // "C:\file.txt\" names no file on Windows.
  if (out.exists && !out.folder && trailingSeparator) return Fail(os_error::kInvalidName);
  return true;
}

char SandboxPlatform::AsciiUpperDrive(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

void SandboxPlatform::Release(const std::string& key, const OpenHandle* handle) {
  auto [first, last] = open_.equal_range(key);
  for (auto it = first; it != last; ++it) {
    if (it->second == handle) {
      open_.erase(it);
      return;
    }
  }
}

bool SandboxPlatform::SharingAllows(const std::string& key, FileAccess access,
                                    uint32_t share) const {
  auto [first, last] = open_.equal_range(key);
  for (auto it = first; it != last; ++it) {
    const OpenHandle& h = *it->second;
    if (Reads(access) && !(h.share & file_share::kRead)) return false;
    if (Writes(access) && !(h.share & file_share::kWrite)) return false;
    if (Reads(h.access) && !(share & file_share::kRead)) return false;
    if (Writes(h.access) && !(share & file_share::kWrite)) return false;
  }
  return true;
}

bool SandboxPlatform::Change() {
  ++changes_;
  if (killAt_ != 0 && changes_ >= killAt_) killed_ = true;
  if (killed_) lastError_ = os_error::kAccessDenied;
  return !killed_;
}

uint64_t SandboxPlatform::TakeRoom(uint64_t size) {
  if (!diskRoom_) return size;
  const uint64_t fits = std::min(size, *diskRoom_);
  *diskRoom_ -= fits;
  return fits;
}

void SandboxPlatform::SetReadOnlyFolder(const std::string& folder) {
  Resolved r;
  if (Resolve(folder, r)) readOnlyFolders_.push_back(r.key);
}

bool SandboxPlatform::Denied(const std::string& key) {
  for (const std::string& folder : readOnlyFolders_)
    if (key.rfind(folder + "/", 0) == 0) return !Fail(os_error::kAccessDenied);
  return false;
}

bool SandboxPlatform::HeldWithout(const std::string& key, uint32_t shareBit) const {
  // A folder counts as held while a file below it is open.
  for (const auto& [openKey, handle] : open_) {
    const bool inside = openKey == key || openKey.rfind(key + "/", 0) == 0;
    if (inside && (openKey != key || !(handle->share & shareBit))) return true;
  }
  return false;
}

bool SandboxPlatform::HeldBelow(const std::string& key) const {
  for (const std::string& held : heldFolders_)
    if (held == key || held.rfind(key + "/", 0) == 0) return true;
  return false;
}

uint32_t SandboxPlatform::StoredAttributes(const std::string& key, bool folder) const {
  auto it = attributes_.find(key);
  if (folder) return file_attr::kDirectory | (it == attributes_.end() ? 0 : it->second);
  if (it == attributes_.end()) return file_attr::kArchive;
  return it->second == 0 ? file_attr::kNormal : it->second;
}

void SandboxPlatform::MoveAttributes(const std::string& fromKey, const std::string& toKey) {
  std::map<std::string, uint32_t> moved;
  for (auto it = attributes_.begin(); it != attributes_.end();) {
    if (it->first == fromKey || it->first.rfind(fromKey + "/", 0) == 0) {
      if (!toKey.empty()) moved[toKey + it->first.substr(fromKey.size())] = it->second;
      it = attributes_.erase(it);
    } else {
      ++it;
    }
  }
  attributes_.insert(moved.begin(), moved.end());
}

std::filesystem::path SandboxPlatform::HostPath(const std::string& path) {
  Resolved r;
  if (!Resolve(path, r)) return {};
  return r.host;
}

std::unique_ptr<File> SandboxPlatform::OpenFile(const std::string& path, FileAccess access,
                                                uint32_t share, FileCreate create) {
  Resolved r;
  if (!Resolve(path, r)) return nullptr;
  if (!r.parentExists) return Fail(os_error::kPathNotFound), nullptr;
  if (r.folder || r.isRoot) return Fail(os_error::kAccessDenied), nullptr;
  if (Writes(access) || create != FileCreate::OpenExisting) {
    if (Denied(r.key) || !Change()) return nullptr;
  }
  const char* mode = nullptr;
  if (r.exists) {
    if (create == FileCreate::CreateNew) return Fail(os_error::kFileExists), nullptr;
    const uint32_t attributes = StoredAttributes(r.key, false);
    const bool truncates = create == FileCreate::CreateAlways;
    if ((attributes & file_attr::kReadOnly) && (Writes(access) || truncates))
      return Fail(os_error::kAccessDenied), nullptr;
    // Replacing a hidden or system file without naming those attributes is refused.
    if (truncates && (attributes & (file_attr::kHidden | file_attr::kSystem)))
      return Fail(os_error::kAccessDenied), nullptr;
    if (!SharingAllows(r.key, access, share)) return Fail(os_error::kSharingViolation), nullptr;
    mode = truncates ? "w+b" : (Writes(access) ? "r+b" : "rb");
    if (truncates) attributes_.erase(r.key);
  } else {
    if (create == FileCreate::OpenExisting) return Fail(os_error::kFileNotFound), nullptr;
    mode = "w+b";
  }
  std::FILE* f = OpenHostFile(r.host, mode);
  if (!f) return Fail(os_error::kAccessDenied), nullptr;
  auto file = std::make_unique<SandboxFile>(*this, r.key, r.host, f, access, share);
  open_.emplace(r.key, file->handle());
  return file;
}

std::optional<uint32_t> SandboxPlatform::Attributes(const std::string& path) {
  Resolved r;
  if (!Resolve(path, r)) return std::nullopt;
  if (r.isRoot) return file_attr::kDirectory;
  if (!r.exists) return Fail(r.missingError()), std::nullopt;
  return StoredAttributes(r.key, r.folder);
}

bool SandboxPlatform::SetAttributes(const std::string& path, uint32_t attributes) {
  Resolved r;
  if (!Resolve(path, r)) return false;
  if (!r.exists) return Fail(r.missingError());
  return StoreAttributes(r.key, r.folder, attributes);
}

bool SandboxPlatform::StoreAttributes(const std::string& key, bool folder, uint32_t attributes) {
  if (Denied(key) || !Change()) return false;
  const uint32_t kept = attributes & (file_attr::kReadOnly | file_attr::kHidden |
                                      file_attr::kSystem | file_attr::kArchive);
  if (folder && kept == 0)
    attributes_.erase(key);
  else
    attributes_[key] = kept;
  return true;
}

bool SandboxPlatform::CreateFolder(const std::string& path) {
  Resolved r;
  if (!Resolve(path, r)) return false;
  if (!r.parentExists) return Fail(os_error::kPathNotFound);
  if (r.exists || r.isRoot) return Fail(os_error::kAlreadyExists);
  if (Denied(r.key) || !Change()) return false;
  std::error_code ec;
  if (!fs::create_directory(r.host, ec)) return Fail(os_error::kAccessDenied);
  return true;
}

bool SandboxPlatform::RemoveFolder(const std::string& path) {
  Resolved r;
  if (!Resolve(path, r)) return false;
  if (r.isRoot) return Fail(os_error::kAccessDenied);
  if (!r.exists) return Fail(r.missingError());
  if (!r.folder) return Fail(os_error::kInvalidName);
  if (Denied(r.key) || !Change()) return false;
  if (StoredAttributes(r.key, true) & file_attr::kReadOnly) return Fail(os_error::kAccessDenied);
  std::error_code ec;
  if (!fs::is_empty(r.host, ec)) return Fail(os_error::kDirNotEmpty);
  heldFolders_.erase(r.key);
  if (!fs::remove(r.host, ec)) return Fail(os_error::kAccessDenied);
  MoveAttributes(r.key, "");
  return true;
}

bool SandboxPlatform::RemoveFile(const std::string& path) {
  Resolved r;
  if (!Resolve(path, r)) return false;
  if (!r.exists) return Fail(r.missingError());
  if (r.folder) return Fail(os_error::kAccessDenied);
  if (Denied(r.key) || !Change()) return false;
  if (StoredAttributes(r.key, false) & file_attr::kReadOnly) return Fail(os_error::kAccessDenied);
  if (HeldWithout(r.key, file_share::kDelete)) return Fail(os_error::kSharingViolation);
  std::error_code ec;
  if (!fs::remove(r.host, ec)) return Fail(os_error::kAccessDenied);
  MoveAttributes(r.key, "");
  return true;
}

bool SandboxPlatform::RenameFile(const std::string& from, const std::string& to) {
  Resolved source, target;
  if (!Resolve(from, source)) return false;
  if (!source.exists || source.isRoot) return Fail(source.missingError());
  if (!Resolve(to, target)) return false;
  if (!target.parentExists) return Fail(os_error::kPathNotFound);
  // A change of letter case only names the same entry.
  const bool sameEntry = target.exists && target.key == source.key;
  if ((target.exists && !sameEntry) || target.isRoot) return Fail(os_error::kAlreadyExists);
  if (Denied(source.key) || Denied(target.key) || !Change()) return false;
  if (HeldWithout(source.key, file_share::kDelete) || (source.folder && HeldBelow(source.key)))
    return Fail(os_error::kSharingViolation);
  fs::path destination = target.host;
  std::string destinationKey = target.key;
  if (sameEntry) {
    auto parts = SplitUnits(to, true);
    while (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    auto utf8 = sandbox_text::GbkToUtf8(parts.back());
    if (!utf8) return Fail(os_error::kInvalidName);
    destination = HostChild(source.host.parent_path(), *utf8);
    destinationKey = source.key.substr(0, source.key.rfind('/') + 1) + *utf8;
  }
  std::error_code ec;
  fs::rename(source.host, destination, ec);
  if (ec) return Fail(os_error::kAccessDenied);
  MoveAttributes(source.key, destinationKey);
  return true;
}

bool SandboxPlatform::CopyFileTo(const std::string& from, const std::string& to,
                                 bool failIfExists) {
  Resolved source, target;
  if (!Resolve(from, source)) return false;
  if (!source.exists) return Fail(source.missingError());
  if (source.folder) return Fail(os_error::kAccessDenied);
  if (!Resolve(to, target)) return false;
  if (!target.parentExists) return Fail(os_error::kPathNotFound);
  if (Denied(target.key) || !Change()) return false;
  if (target.exists) {
    if (failIfExists) return Fail(os_error::kFileExists);
    if (target.folder || (StoredAttributes(target.key, false) &
                          (file_attr::kReadOnly | file_attr::kHidden | file_attr::kSystem)))
      return Fail(os_error::kAccessDenied);
    if (!SharingAllows(target.key, FileAccess::Write, file_share::kNone))
      return Fail(os_error::kSharingViolation);
  }
  if (!SharingAllows(source.key, FileAccess::Read, file_share::kRead))
    return Fail(os_error::kSharingViolation);
  std::error_code ec;
  fs::copy_file(source.host, target.host, fs::copy_options::overwrite_existing, ec);
  if (ec) return Fail(os_error::kAccessDenied);
  // Windows copies the attributes and the last-write time along with the data.
  fs::last_write_time(target.host, fs::last_write_time(source.host, ec), ec);
  attributes_.erase(target.key);
  if (auto it = attributes_.find(source.key); it != attributes_.end())
    attributes_[target.key] = it->second;
  return true;
}

std::vector<FolderEntry> SandboxPlatform::ListFolder(const std::string& folder) {
  std::vector<FolderEntry> entries;
  Resolved r;
  if (!Resolve(folder, r)) return entries;
  if (!r.isRoot && !r.exists) return Fail(r.missingError()), entries;
  if (!r.isRoot && !r.folder) return Fail(os_error::kPathNotFound), entries;
  std::error_code ec;
  std::vector<std::pair<std::string, FolderEntry>> sorted;
  for (const auto& item : fs::directory_iterator(r.host, ec)) {
    const std::string hostName = HostName(item.path());
    auto name = sandbox_text::Utf8ToGbk(hostName);
    if (!name) continue;  // a host name this machine could not spell
    FolderEntry e;
    e.name = *name;
    const bool isFolder = item.is_directory(ec);
    e.attributes = StoredAttributes(r.key + "/" + hostName, isFolder);
    e.size = isFolder ? 0 : item.file_size(ec);
    e.lastWriteTime = ToFileTime(item.last_write_time(ec));
    sorted.emplace_back(Fold(e.name), std::move(e));
  }
  // NTFS hands entries out in case-folded name order.
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [fold, entry] : sorted) entries.push_back(std::move(entry));
  return entries;
}

std::optional<uint64_t> SandboxPlatform::FreeSpace(const std::string& path) {
  Resolved r;
  if (!Resolve(path, r)) return std::nullopt;
  const char drive = r.key[0];
  if (auto it = freeSpace_.find(drive); it != freeSpace_.end()) return it->second;
  std::error_code ec;
  const auto space = fs::space(root_, ec);
  if (ec) return Fail(os_error::kAccessDenied), std::nullopt;
  return uint64_t(space.available);
}

DriveType SandboxPlatform::DriveTypeOf(const std::string& root) {
  if (root.size() < 2 || root[1] != ':') return DriveType::NoRootDir;
  const char drive = AsciiUpperDrive(root[0]);
  std::error_code ec;
  if (drive < 'A' || drive > 'Z' || !fs::is_directory(root_ / std::string(1, drive), ec))
    return DriveType::NoRootDir;
  auto it = driveTypes_.find(drive);
  return it == driveTypes_.end() ? DriveType::Fixed : it->second;
}

uint32_t SandboxPlatform::LogicalDrives() {
  uint32_t mask = 0;
  std::error_code ec;
  for (char d = 'A'; d <= 'Z'; ++d)
    if (fs::is_directory(root_ / std::string(1, d), ec)) mask |= 1u << (d - 'A');
  return mask;
}

void SandboxPlatform::SetDrive(char letter, DriveType type, std::optional<uint64_t> freeSpace) {
  const char drive = AsciiUpperDrive(letter);
  std::error_code ec;
  fs::create_directories(root_ / std::string(1, drive), ec);
  driveTypes_[drive] = type;
  if (freeSpace)
    freeSpace_[drive] = *freeSpace;
  else
    freeSpace_.erase(drive);
}

FileTime SandboxPlatform::LocalToUtc(FileTime local) {
  return FileTime(int64_t(local) - int64_t(utcOffsetMinutes_) * 60 * 10000000);
}

FileTime SandboxPlatform::UtcToLocal(FileTime utc) {
  return FileTime(int64_t(utc) + int64_t(utcOffsetMinutes_) * 60 * 10000000);
}

}  // namespace setupkit
