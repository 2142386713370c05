#include "package/side_files.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "common/text.h"
#include "package/byte_source.h"
#include "package/split_hashes.h"

namespace setupkit {

std::string HostFiles::HostPath(std::string_view setupPath) {
#ifdef _WIN32
  return std::string(setupPath);
#else
  std::string path(setupPath);
  if (path.size() >= 2 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':') path.erase(0, 2);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
#endif
}

bool HostFiles::Exists(const std::string& path) const {
  std::error_code ec;
  return std::filesystem::is_regular_file(HostPath(path), ec);
}

std::unique_ptr<ByteSource> HostFiles::OpenRead(const std::string& path) const {
  return std::make_unique<FileSource>(HostPath(path));
}

bool HasSideFile(const PackageFiles& files, std::string_view exeFolder) {
  return files.Exists(std::string(exeFolder) + kSideFileName);
}

std::string DataFileName(std::string_view dataFolder, uint32_t volume) {
  char number[16];
  std::snprintf(number, sizeof number, "%04u", unsigned(volume));
  return std::string(dataFolder) + "Data\\_" + number + ".dat";
}

std::string DataFolderNotePath(std::string_view exePath) {
  return std::string(exePath) + kDataFolderNoteSuffix;
}

std::string ParseDataFolderNote(std::span<const uint8_t> note) {
  std::string text(note.begin(), note.end());
  size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  if (!EndsWithBackslash(text)) text += '\\';
  return text;
}

Bytes MakeDataFolderNote(std::string_view dataFolder) {
  std::string text = std::string(dataFolder) + "\r\n";
  return Bytes(text.begin(), text.end());
}

bool ReadDataFolder(const PackageFiles& files, std::string_view exePath, std::string& dataFolder) {
  std::string notePath = DataFolderNotePath(exePath);
  if (!files.Exists(notePath)) return false;
  std::unique_ptr<ByteSource> note = files.OpenRead(notePath);
  dataFolder = ParseDataFolderNote(note->ReadExact(0, note->Size(), "the data-folder note"));
  return true;
}

struct PayloadSources::Checked {
  std::mutex Lock;
  uint32_t Volume = 0;
  std::shared_ptr<ByteSource> Source;
};

PayloadSources PayloadSources::Split(const PackageFiles& files, std::string dataFolder,
                                     std::shared_ptr<const SplitHashes> hashes) {
  PayloadSources s;
  s.files_ = &files;
  s.dataFolder_ = std::move(dataFolder);
  s.hashes_ = std::move(hashes);
  if (s.hashes_) s.checked_ = std::make_shared<Checked>();
  return s;
}

PayloadSources PayloadSources::Single(std::shared_ptr<ByteSource> packageStream) {
  PayloadSources s;
  s.package_ = std::move(packageStream);
  return s;
}

bool PayloadSources::HasVolume(uint32_t volume) const {
  return !files_ || files_->Exists(DataFileName(dataFolder_, volume));
}

std::shared_ptr<ByteSource> PayloadSources::OpenPayloadSource(uint32_t volume) const {
  if (!files_) return package_;
  const std::string path = DataFileName(dataFolder_, volume);
  if (!hashes_) return files_->OpenRead(path);
  if (volume == 0 || volume > hashes_->Volumes.size())
    throw DamagedPackage("data file " + std::to_string(volume) + " is not one of the package's " +
                         std::to_string(hashes_->Volumes.size()));
  std::lock_guard<std::mutex> hold(checked_->Lock);
  if (checked_->Source && checked_->Volume == volume) return checked_->Source;
  checked_->Source.reset();
  std::shared_ptr<ByteSource> source = files_->OpenRead(path);
  CheckFileHash(*source, hashes_->Volumes[volume - 1], "the data file " + path);
  checked_->Volume = volume;
  checked_->Source = source;
  return source;
}

}  // namespace setupkit
