// Stand-in for the list and comparison helpers of common/text.h, compiled only while common/ does
// not define them yet (see CMakeLists.txt).
#include "common/text.h"

namespace setupkit {

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

size_t FindText(std::string_view text, std::string_view needle, size_t from) {
  if (needle.size() > text.size()) return std::string::npos;
  for (size_t i = from; i + needle.size() <= text.size(); ++i)
    if (SameText(text.substr(i, needle.size()), needle)) return i;
  return std::string::npos;
}

std::vector<std::string> SplitPath(std::string_view s, std::string_view delimiter) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (from <= s.size()) {
    size_t at = FindText(s, delimiter, from);
    if (at == std::string::npos) at = s.size();
    if (at > from) parts.emplace_back(s.substr(from, at - from));
    from = at + delimiter.size();
  }
  return parts;
}

std::vector<std::string> SplitList(std::string_view s, char delimiter) {
  auto blank = [&](size_t i) { return uint8_t(s[i]) >= 1 && uint8_t(s[i]) <= 32; };
  std::vector<std::string> items;
  size_t i = 0, n = s.size();
  while (i < n && blank(i)) ++i;
  while (i < n) {
    std::string item;
    auto take = [&] {
      size_t len = (IsGbkLeadByte(uint8_t(s[i])) && i + 1 < n) ? 2 : 1;
      item.append(s.substr(i, len));
      i += len;
    };
    if (s[i] == '"') {
      ++i;
      while (i < n) {
        if (s[i] == '"') {
          if (i + 1 < n && s[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        take();
      }
    } else {
      while (i < n && s[i] != delimiter && !blank(i)) take();
    }
    items.push_back(item);
    while (i < n && blank(i)) ++i;
    if (i < n && s[i] == delimiter) {
      ++i;
      if (i == n) items.emplace_back();
      while (i < n && blank(i)) ++i;
    }
  }
  return items;
}

}  // namespace setupkit
