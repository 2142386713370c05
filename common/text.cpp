#include "common/text.h"

namespace setupkit {
namespace {

// Bytes of the character starting at i: a GBK lead byte takes its trail byte along, unless the
// text ends first.
size_t UnitLength(std::string_view s, size_t i) {
  return IsGbkLeadByte(uint8_t(s[i])) && i + 1 < s.size() ? 2 : 1;
}

// Whether pos falls between two characters rather than inside a GBK character.
bool IsCharBoundary(std::string_view s, size_t pos) {
  size_t i = 0;
  while (i < pos) i += UnitLength(s, i);
  return i == pos;
}

bool IsBlank(char c) { return c >= 1 && c <= 32; }

template <char (*Fold)(char)>
std::string FoldCase(std::string_view s) {
  std::string out(s);
  for (size_t i = 0; i < out.size();) {
    size_t n = UnitLength(out, i);
    if (n == 1) out[i] = Fold(out[i]);
    i += n;
  }
  return out;
}

}  // namespace

std::string AsciiLowerCase(std::string_view s) { return FoldCase<AsciiLower>(s); }
std::string AsciiUpperCase(std::string_view s) { return FoldCase<AsciiUpper>(s); }

int CompareText(std::string_view a, std::string_view b) {
  size_t common = a.size() < b.size() ? a.size() : b.size();
  // Trail bytes of GBK characters are compared as they are: they are not letters.
  bool trail = false;
  for (size_t i = 0; i < common; ++i) {
    uint8_t ca = uint8_t(trail ? a[i] : AsciiUpper(a[i]));
    uint8_t cb = uint8_t(trail ? b[i] : AsciiUpper(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
    trail = !trail && IsGbkLeadByte(ca);
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}

bool StartsWithText(std::string_view text, std::string_view prefix) {
  return prefix.size() <= text.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool EndsWithText(std::string_view text, std::string_view suffix) {
  if (suffix.size() > text.size()) return false;
  size_t start = text.size() - suffix.size();
  return IsCharBoundary(text, start) && SameText(text.substr(start), suffix);
}

size_t FindText(std::string_view text, std::string_view needle, size_t from) {
  if (from > text.size()) return std::string::npos;
  if (needle.empty()) return from;
  for (size_t i = from; text.size() - i >= needle.size(); i += UnitLength(text, i)) {
    if (SameText(text.substr(i, needle.size()), needle)) return i;
  }
  return std::string::npos;
}

std::string ReplaceFirstText(std::string_view text, std::string_view old, std::string_view with) {
  size_t pos = old.empty() ? std::string::npos : FindText(text, old);
  if (pos == std::string::npos) return std::string(text);
  std::string out(text.substr(0, pos));
  out += with;
  out += text.substr(pos + old.size());
  return out;
}

std::vector<std::string> SplitList(std::string_view text, char delimiter) {
  std::vector<std::string> items;
  size_t i = 0;
  const size_t n = text.size();
  auto skipBlanks = [&] {
    while (i < n && IsBlank(text[i])) ++i;
  };
  skipBlanks();
  while (i < n) {
    std::string item;
    if (text[i] == '"') {
      // A quoted item runs to the closing quote; "" inside stands for one quote. An unclosed
      // quote runs to the end of the text.
      ++i;
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        size_t len = UnitLength(text, i);
        item.append(text.substr(i, len));
        i += len;
      }
    } else {
      size_t start = i;
      while (i < n && !IsBlank(text[i]) && text[i] != delimiter) i += UnitLength(text, i);
      item.assign(text.substr(start, i - start));
    }
    items.push_back(std::move(item));
    skipBlanks();
    if (i < n && text[i] == delimiter) {
      if (i + 1 == n) items.emplace_back();
      ++i;
      skipBlanks();
    }
  }
  return items;
}

std::string JoinList(const std::vector<std::string>& items, char delimiter) {
  if (items.size() == 1 && items[0].empty()) return "\"\"";
  std::string out;
  for (size_t k = 0; k < items.size(); ++k) {
    const std::string& item = items[k];
    bool quote = false;
    for (size_t i = 0; i < item.size() && !quote; i += UnitLength(item, i)) {
      char c = item[i];
      quote = uint8_t(c) <= 32 || c == '"' || c == delimiter;
    }
    if (k > 0) out += delimiter;
    if (!quote) {
      out += item;
      continue;
    }
    out += '"';
    for (char c : item) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

size_t LastBackslash(std::string_view path) {
  size_t last = std::string_view::npos;
  for (size_t i = 0; i < path.size(); i += UnitLength(path, i))
    if (path[i] == '\\') last = i;
  return last;
}

std::string JoinPath(std::string_view base, std::string_view rest) {
  std::string out(base);
  // A GBK character may end in a 0x5C trail byte; only a real backslash is dropped.
  if (!out.empty() && out.back() == '\\' && IsCharBoundary(out, out.size() - 1)) out.pop_back();
  if (rest.empty()) return out;
  if (rest.front() != '\\') out += '\\';
  out += rest;
  return out;
}

std::vector<std::string> SplitPath(std::string_view s, std::string_view delimiter) {
  std::vector<std::string> parts;
  while (!s.empty()) {
    size_t pos = delimiter.empty() ? std::string::npos : FindText(s, delimiter);
    std::string_view part = s.substr(0, pos);
    if (!part.empty()) parts.emplace_back(part);
    if (pos == std::string::npos) break;
    s.remove_prefix(pos + delimiter.size());
  }
  return parts;
}

int64_t HexToNumber(std::string_view text) {
  // Unsigned arithmetic wraps like the signed 64-bit sum is meant to, without overflow.
  uint64_t sum = 0;
  for (char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9')
      digit = unsigned(c - '0');
    else if (c >= 'A' && c <= 'F')
      digit = unsigned(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      digit = unsigned(c - 'a' + 10);
    sum = sum * 16 + digit;
  }
  return int64_t(sum);
}

Bytes HexToBytes(std::string_view text) {
  std::string digits(text);
  if (digits.size() % 2) digits += '0';
  Bytes out(digits.size() / 2);
  for (size_t k = 0; k < out.size(); ++k)
    out[k] = uint8_t(HexToNumber(std::string_view(digits).substr(2 * k, 2)));
  return out;
}

std::string FormatSize(int64_t n, std::string_view decimalSeparator) {
  uint64_t divisor = 1;
  const char* unit = "Byte";
  if (n > 1073741824) {
    divisor = 1073741824;
    unit = "GB";
  } else if (n > 1048576) {
    divisor = 1048576;
    unit = "MB";
  } else if (n > 1024) {
    divisor = 1024;
    unit = "KB";
  }
  if (divisor == 1) return std::to_string(n) + std::string(decimalSeparator) + "00" + unit;

  // n is positive here. The quotient is rounded to four decimals, halves to even, and that
  // value is printed with two decimals, halves away from zero; all in exact integers.
  uint64_t whole = uint64_t(n) / divisor;
  uint64_t remainder = uint64_t(n) % divisor;  // < 2^30, so remainder * 10000 fits
  uint64_t scaled = remainder * 10000;
  uint64_t tenThousandths = scaled / divisor;
  uint64_t left = scaled % divisor;
  if (left * 2 > divisor || (left * 2 == divisor && tenThousandths % 2 == 1)) ++tenThousandths;
  uint64_t hundredths = (tenThousandths + 50) / 100;
  if (hundredths == 100) {
    ++whole;
    hundredths = 0;
  }
  std::string out = std::to_string(whole) + std::string(decimalSeparator);
  out += char('0' + hundredths / 10);
  out += char('0' + hundredths % 10);
  return out + unit;
}

bool EndsWithBackslash(std::string_view path) {
  return !path.empty() && LastBackslash(path) == path.size() - 1;
}

std::string FolderOf(std::string_view path) {
  const size_t slash = LastBackslash(path);
  return std::string(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
}

bool IsFullPath(std::string_view path) {
  const char letter = AsciiLower(path.empty() ? '\0' : path[0]);
  const bool drive =
      path.size() >= 3 && letter >= 'a' && letter <= 'z' && path[1] == ':' && path[2] == '\\';
  const size_t share = path.size() >= 5 && path[0] == '\\' && path[1] == '\\'
                           ? path.find('\\', 3)
                           : std::string_view::npos;
  return drive || (share != std::string_view::npos && share + 1 < path.size());
}

bool LiesBelow(std::string_view path, std::string_view folder) {
  const std::string prefix =
      EndsWithBackslash(folder) ? std::string(folder) : std::string(folder) + "\\";
  if (path.size() <= prefix.size() ||
      AsciiLowerCase(path.substr(0, prefix.size())) != AsciiLowerCase(prefix))
    return false;
  const std::string_view rest = path.substr(prefix.size());
  if (rest.find_first_of("/:") != std::string_view::npos) return false;
  for (const std::string& part : SplitPath(rest, "\\"))
    if (part.empty() || part == "." || part == "..") return false;
  return true;
}

std::string FileNameOf(std::string_view path) {
  const size_t slash = LastBackslash(path);
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool IsSafeNamePart(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  for (size_t i = 0; i < part.size(); ++i) {
    const uint8_t c = uint8_t(part[i]);
    if (IsGbkLeadByte(c) && i + 1 < part.size()) {
      ++i;
      continue;
    }
    if (c < 32 || std::string_view("\\/:*?\"<>|").find(char(c)) != std::string_view::npos)
      return false;
  }
  if (part.back() == '.' || part.back() == ' ') return false;
  // The system maps these names to devices in any folder, whatever the extension.
  std::string_view base = part.substr(0, part.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (SameText(base, device)) return false;
  if (base.size() == 4 &&
      (SameText(base.substr(0, 3), "COM") || SameText(base.substr(0, 3), "LPT")) &&
      base[3] >= '0' && base[3] <= '9')
    return false;
  return true;
}

std::optional<std::vector<std::string>> SafeRelativeParts(std::string_view path) {
  std::vector<std::string> parts;
  if (path.empty()) return parts;
  if (path.front() == '\\' || path.front() == '/') return std::nullopt;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && IsGbkLeadByte(uint8_t(path[i])) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (i < path.size() && path[i] != '\\' && path[i] != '/') continue;
    const std::string_view part = path.substr(start, i - start);
    if (!IsSafeNamePart(part)) return std::nullopt;
    parts.emplace_back(part);
    start = i + 1;
  }
  return parts;
}

bool ListContainsItem(std::string_view commaList, std::string_view name) {
  for (const std::string& item : SplitList(commaList, ','))
    if (SameText(item, name)) return true;
  return false;
}

}  // namespace setupkit
