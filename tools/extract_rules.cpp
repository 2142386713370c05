#include "tools/extract_rules.h"

#include "common/encoding.h"
#include "common/text.h"

namespace setupkit {
namespace {

std::string Utf8(const std::string& gbk) {
  try {
    return GbkToUtf8(gbk);
  } catch (const EncodingError&) {
    return gbk;
  }
}

}  // namespace

std::filesystem::path ExtractPath(const TCOMPILE_FILE_DATA& record) {
  std::string folder = record.Kind == kProductFile ? record.Folder : "_setup";
  std::filesystem::path out;
  for (const std::string& part : SplitPath(folder + "\\" + FileNameOf(record.Path), "\\")) {
    std::string safe = Utf8(part);
    for (char& c : safe)
      if (c == ':' || c == '/') c = '_';
    if (safe == "." || safe == "..") continue;
    out /= safe;
  }
  return out;
}

bool MatchGlob(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace setupkit
