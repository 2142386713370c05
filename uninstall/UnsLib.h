#pragma once
// The uninstall log: what an installation created, recorded by the engine and replayed by the
// uninstaller. Both sides share this class and the file layout it reads and writes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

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

}  // namespace setupkit
