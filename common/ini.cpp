#include "common/ini.h"

#include "common/text.h"

namespace setupkit {
namespace {

std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Cut to at most n bytes without splitting a double-byte character.
std::string_view CutGbk(std::string_view s, size_t n) {
  if (s.size() <= n) return s;
  size_t i = 0;
  while (i < n) {
    size_t step = IsGbkLeadByte(uint8_t(s[i])) ? 2 : 1;
    if (i + step > n) break;
    i += step;
  }
  return s.substr(0, i);
}

}  // namespace

IniFile IniFile::Parse(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  IniFile ini;
  Section* current = nullptr;
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view line = Trim(text.substr(0, eol));
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      std::string_view name =
          Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
      ini.firstSection_.emplace(AsciiLowerCase(name), ini.sections_.size());
      ini.sections_.push_back({std::string(name), {}, {}});
      current = &ini.sections_.back();
      continue;
    }
    if (!current) continue;
    size_t eq = line.find('=');
    std::string_view key = Trim(line.substr(0, eq));
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : Trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    current->first.emplace(AsciiLowerCase(key), current->entries.size());
    current->entries.push_back({std::string(key), std::string(CutGbk(value, kMaxValue))});
  }
  return ini;
}

const IniFile::Section* IniFile::Find(std::string_view section) const {
  auto it = firstSection_.find(AsciiLowerCase(section));
  return it == firstSection_.end() ? nullptr : &sections_[it->second];
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  if (const Section* s = Find(section))
    if (auto it = s->first.find(AsciiLowerCase(key)); it != s->first.end())
      return s->entries[it->second].value;
  return std::string(defaultValue);
}

std::vector<std::string> IniFile::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  if (const Section* s = Find(section))
    for (const Entry& e : s->entries) names.push_back(e.key);
  return names;
}

}  // namespace setupkit
