#pragma once
// The uninstall log: what an installation created, recorded by the engine and replayed by the
// uninstaller. Both sides share this class and the file layout it reads and writes.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "platform/platform.h"

namespace setupkit {

struct TUnsFileEntry {
  std::string Path;
  uint8_t Kind = 0;  // 0 file, 1 folder
  uint16_t Flags = 0;
  bool operator==(const TUnsFileEntry&) const = default;
};

struct TUnsRegEntry {
  std::string Key;        // "\HKEY_LOCAL_MACHINE\Software\..."
  std::string ValueName;  // "@" is the key's default value
  bool operator==(const TUnsRegEntry&) const = default;
};

// Fixed 544-byte head of the log file.
struct TUnsLogHeader {
  static constexpr size_t kSize = 544;
  std::string ProductName;  // at most 255 bytes as stored
  std::string ProductKey;
  int32_t FilesOffset = 0, FilesSize = 0, FilesCount = 0;
  int32_t RegOffset = 0, RegSize = 0, RegCount = 0;
  int32_t ExtraOffset = 0, ExtraSize = 0;
};

class TCustomUnsLib {
 public:
  static constexpr uint16_t kRunKeyFlag = 0x0001;
  static constexpr uint16_t kKeepFlag = 0x0002;
  static constexpr uint16_t kRunAtUninstallFlag = 0x0080;

  virtual ~TCustomUnsLib() = default;

  void AddFile(std::string_view path, uint16_t flags, uint8_t kind);
  void AddRegValue(std::string_view key, std::string_view valueName);
  void SetTexts(std::string_view texts) { FTexts = texts; }
  void SetProductNames(std::string_view productName, std::string_view productKey);

  // The whole log file as bytes, and back. LoadFromBytes throws DataError on a damaged log and
  // leaves the object unchanged then.
  Bytes SaveToBytes();
  void LoadFromBytes(std::span<const uint8_t> data);

  std::string GetProductName() const { return FHeader.ProductName; }
  std::string GetText(std::string_view id) const;

  const TUnsLogHeader& Header() const { return FHeader; }
  const std::vector<TUnsFileEntry>& Files() const { return FFiles; }
  const std::vector<TUnsRegEntry>& RegValues() const { return FRegValues; }
  const std::string& Texts() const { return FTexts; }
  const std::vector<std::string>& TextList() const { return FTextList; }

 protected:
  TUnsLogHeader FHeader;
  Bytes FExtra;  // never written to; kept so the block round-trips
  std::vector<TUnsFileEntry> FFiles;
  std::vector<TUnsRegEntry> FRegValues;
  std::vector<std::string> FTextList;
  std::string FTexts;
};

// The log bound to the machine: recording folders and the Uninstall entry during an install, and
// replaying the log to remove what it lists.
class TUnsLib : public TCustomUnsLib {
 public:
  using ProgressHandler = std::function<void(int64_t step, int64_t steps)>;

  explicit TUnsLib(Platform& platform);

  // Creates the missing folders of path (which starts with a drive) and records each, outermost
  // first. Folders that already existed are never recorded.
  void CreateFolders(std::string_view path);
  // Fills the header names and writes the product's Uninstall entry; a key that cannot be opened
  // is passed over silently.
  void RegisterUninstall(std::string_view exePath, std::string_view productName,
                         std::string_view productVersion, std::string_view website,
                         std::string_view publisher, std::string_view productKey,
                         std::string_view installFolder);
  // The values package managers read beside the Uninstall entry: the installed size (KB), the
  // day of the installation (yyyymmdd, local time), and no modify or repair offered.
  void RegisterSizeAndDate(uint64_t installedBytes);
  // Both throw: PlatformError when the file cannot be written or read, DataError when it is
  // damaged.
  void SaveToFile(const std::string& fileName);
  void LoadFromFile(const std::string& fileName);

  void SetOnUninstallProgress(ProgressHandler handler) {
    FOnUninstallProgress = std::move(handler);
  }
  // The whole removal, in the log's order. Throws PlatformError when the shell cannot unpin.
  void Execute();

  // Exposed for tests of the single steps.
  void RunMarkedFiles();
  void UnpinShortcuts();
  void DeleteFiles();
  void RemoveFolders();
  void RemoveFolderTree(const std::string& dir);
  void DeleteRegValues();
  void DeleteRegValue(const std::string& key, const std::string& valueName);
  void DeleteRunValues();
  void DeleteUninstallKey();
  // The folders that are the product's own: those the log recorded and the install folder of
  // the Uninstall entry. Only programs below them are run before the removal.
  std::vector<std::string> ProductFolders();

  int32_t Step() const { return FStep; }
  // What the last Execute could not remove: files and registry values, as "file PATH" and
  // "value KEY\NAME".
  const std::vector<std::string>& Leftovers() const { return FLeftovers; }
  // Reduces the log to what the last Execute left behind and the folders that held it.
  void KeepOnlyLeftovers();
  int32_t StepCount() const { return FStepCount; }

 private:
  void Advance();

  Platform& FPlatform;
  ProgressHandler FOnUninstallProgress;
  OsVersion FVersionInfo;
  int32_t FStep = 0;
  int32_t FStepCount = 0;
  std::vector<std::string> FLeftovers;
  std::vector<TUnsFileEntry> FLeftFiles;
  std::vector<TUnsRegEntry> FLeftValues;
};

// The key under HKEY_LOCAL_MACHINE that holds every product's Uninstall entry.
inline constexpr std::string_view kUninstallKeyBase =
    "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// "\HKEY_xxx\sub\key" to its root and subkey; a key without a known root name goes under
// HKEY_CURRENT_USER with its first two components dropped all the same.
std::pair<RootKey, std::string> SplitRegistryKey(std::string_view key);

}  // namespace setupkit
