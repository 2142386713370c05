#pragma once
// Byte-string helpers for the GBK texts of packages, settings and logs. Case folding is
// ASCII-only; bytes 0x81..0xFE start a two-byte GBK character that is stepped over as a unit.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace setupkit {

inline bool IsGbkLeadByte(uint8_t b) { return b >= 0x81 && b <= 0xFE; }
inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

std::string AsciiLowerCase(std::string_view s);
std::string AsciiUpperCase(std::string_view s);
// Comparison without regard to ASCII letter case.
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);
bool StartsWithText(std::string_view text, std::string_view prefix);
bool EndsWithText(std::string_view text, std::string_view suffix);
// Position of the first occurrence of needle at or after from, without regard to case;
// std::string::npos when absent.
size_t FindText(std::string_view text, std::string_view needle, size_t from = 0);
// Text with the first occurrence of old (found without regard to case) replaced by with.
std::string ReplaceFirstText(std::string_view text, std::string_view old, std::string_view with);
// text between double quotes (built by appending: GCC 12 warns falsely about "\"" + text).
inline std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text).push_back('"');
  return quoted;
}

// The list-splitting rule: items separated by delimiter (comma for settings, backslash for
// registry keys and shortcut locations), characters 1..32 skipped around items, double-quoted
// items with doubled inner quotes, unquoted blanks ending an item, GBK characters as units.
std::vector<std::string> SplitList(std::string_view text, char delimiter = ',');
// The list-joining rule: items joined with delimiter, quoted when they hold a character 0..32,
// a double quote or the delimiter; one empty item gives "\"\"", no item the empty text.
std::string JoinList(const std::vector<std::string>& items, char delimiter = ',');
// True when name is one of the items of the comma list, compared without regard to case.
bool ListContainsItem(std::string_view commaList, std::string_view name);

// "X:\\..." or "\\\\server\\share...": a path that means the same in any working folder.
bool IsFullPath(std::string_view path);
// Base and Rest joined with exactly one backslash between them.
std::string JoinPath(std::string_view base, std::string_view rest);
// Position of the last backslash that is a character of its own, not the trail byte of a GBK
// character; npos when there is none.
size_t LastBackslash(std::string_view path);
// True when the path ends in a backslash of its own, not in a GBK character whose second byte
// is 0x5C.
bool EndsWithBackslash(std::string_view path);
// The folder part of a path without its trailing backslash ("C:\\A\\b.exe" gives "C:\\A"); empty
// when the path has no backslash. GBK-aware, as LastBackslash.
std::string FolderOf(std::string_view path);
// The part after the last backslash; the whole path when it has none.
std::string FileNameOf(std::string_view path);
// Parts of s between occurrences of delimiter (found without regard to case); empty parts dropped.
std::vector<std::string> SplitPath(std::string_view s, std::string_view delimiter);
// Whether path names something below folder, by its text (ASCII letters without case): no "." or
// ".." parts, no other separator, no stream.
bool LiesBelow(std::string_view path, std::string_view folder);

// Whether a name from outside can be one level of a path inside a folder of ours: not empty, not
// "." or "..", no separator ('\\' or '/'), colon (drives, streams), wildcard or control character,
// no trailing dot or blank, and no device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or
// without an extension). GBK-aware: a trail byte is never taken for a separator.
bool IsSafeNamePart(std::string_view part);
// The levels of a relative path split at '\\' and '/' alike; nullopt when it is absolute (starts
// with a separator: root, UNC) or any level fails IsSafeNamePart. "" gives no levels.
std::optional<std::vector<std::string>> SafeRelativeParts(std::string_view path);

// Sum of digit * 16^(characters after it); non-hex characters count 0. Signed 64-bit.
int64_t HexToNumber(std::string_view text);
// Two hex digits a byte; an odd length gets a trailing 0 digit.
Bytes HexToBytes(std::string_view text);

// A byte count as text with two decimals and Byte, KB, MB or GB ("1.50KB"), the decimals after
// the user's decimal separator.
std::string FormatSize(int64_t n, std::string_view decimalSeparator = ".");

}  // namespace setupkit
