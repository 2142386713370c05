#pragma once
// The version block of a Windows program (the RT_VERSION resource that Explorer's Details tab and
// the system's version queries read): written by the build for the product, read back by tests.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bytes.h"

namespace setupkit {

using NumericVersion = std::array<uint16_t, 4>;

inline constexpr uint16_t kLanguageChineseSimplified = 0x0804;
inline constexpr uint16_t kCodePageUnicode = 1200;

struct VersionResource {
  NumericVersion FileVersion{};
  NumericVersion ProductVersion{};
  uint16_t Language = kLanguageChineseSimplified;
  uint16_t CodePage = kCodePageUnicode;
  // Name and text of each string ("ProductName", "CompanyName", ...), in this order; UTF-16.
  std::vector<std::pair<std::u16string, std::u16string>> Strings;

  // The text of a string; empty when the block has none of that name.
  std::u16string String(std::u16string_view name) const;
};

// The numbers of a version text as written ("1.0", "2.3.1 beta", "v10.2"): the first run of up to
// four dot-separated numbers; parts not written are 0, and so is a text without any digit. A part
// above 65535 ends the run there (it cannot be held), and *cut is set.
NumericVersion ParseNumericVersion(std::string_view text, bool* cut = nullptr);
std::string NumericVersionText(const NumericVersion& version);

// The resource data: VS_VERSIONINFO with the fixed part (an application for Windows NT), one
// string table in Language/CodePage and the translation entry naming it.
Bytes BuildVersionResource(const VersionResource& resource);

// The fixed part and the first string table of resource data; DataError when it is damaged.
VersionResource ParseVersionResource(std::span<const uint8_t> data);

}  // namespace setupkit
