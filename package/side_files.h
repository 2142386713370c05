#pragma once
// The split package: "_Setup.dat" beside the launcher, payload in "Data\_NNNN.dat" volumes, and
// the data-folder note that lets a copy in the temporary folder find them again. Paths are the
// setup's own: GBK, backslashes, folders ending with a backslash.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace setupkit {

class ByteSource;
struct SplitHashes;

inline constexpr char kSideFileName[] = "_Setup.dat";
inline constexpr char kDataFolderNoteSuffix[] = ".bpt";

// File access the readers need; the runtime supplies the platform's, the tools the host's.
class PackageFiles {
 public:
  virtual ~PackageFiles() = default;
  virtual bool Exists(const std::string& path) const = 0;
  // Throws when the file cannot be opened.
  virtual std::unique_ptr<ByteSource> OpenRead(const std::string& path) const = 0;
};

// The host's files. On Linux a setup path is mapped as Wine does: "Z:" is the root and
// backslashes are folder separators.
class HostFiles : public PackageFiles {
 public:
  bool Exists(const std::string& path) const override;
  std::unique_ptr<ByteSource> OpenRead(const std::string& path) const override;
  static std::string HostPath(std::string_view setupPath);
};

// exeFolder + "_Setup.dat".
bool HasSideFile(const PackageFiles& files, std::string_view exeFolder);
// dataFolder + "Data\_" + volume with at least four digits + ".dat".
std::string DataFileName(std::string_view dataFolder, uint32_t volume);
// The note of an executable: exePath + ".bpt".
std::string DataFolderNotePath(std::string_view exePath);
// The first line of a note, with a trailing backslash added when missing.
std::string ParseDataFolderNote(std::span<const uint8_t> note);
Bytes MakeDataFolderNote(std::string_view dataFolder);
// Reads the note of exePath into dataFolder; false when there is no note.
bool ReadDataFolder(const PackageFiles& files, std::string_view exePath, std::string& dataFolder);

// Where payload pieces are read from: the data file of their volume in a split package, the
// package stream (appended data or resource) otherwise.
class PayloadSources {
 public:
  // With hashes, a data file is read whole and compared with its hash before a source of it is
  // handed out (DamagedPackage when it differs or when the package has no such volume); the
  // runtime's files hold it against writing meanwhile, so the bytes read later are those checked.
  // The last file checked stays open, so opening it again costs nothing.
  static PayloadSources Split(const PackageFiles& files, std::string dataFolder,
                              std::shared_ptr<const SplitHashes> hashes = nullptr);
  static PayloadSources Single(std::shared_ptr<ByteSource> packageStream);

  bool IsSplit() const { return files_ != nullptr; }
  // False when the data file of the volume is missing (the next disc not inserted yet).
  bool HasVolume(uint32_t volume) const;
  std::shared_ptr<ByteSource> OpenPayloadSource(uint32_t volume) const;

 private:
  struct Checked;

  const PackageFiles* files_ = nullptr;
  std::string dataFolder_;
  std::shared_ptr<const SplitHashes> hashes_;
  // Shared by the copies of this object.
  std::shared_ptr<Checked> checked_;
  std::shared_ptr<ByteSource> package_;
};

}  // namespace setupkit
