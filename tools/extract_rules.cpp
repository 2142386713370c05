#include "tools/extract_rules.h"

#include "common/encoding.h"
#include "common/errors.h"
#include "common/text.h"
#include "package/support_files.h"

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
  std::string path = record.Folder + "\\" + FileNameOf(record.Path);
  if (record.Kind != kProductFile) {
    // Where the setup puts the file in its own folder: a component's files keep their
    // component's folder, so two components' setup.exe stay two files.
    try {
      path = "_setup\\" + SupportFilePath(record, "").Path;
    } catch (const DataError&) {
      path = "_setup\\" + FileNameOf(record.Path);
    }
  }
  std::filesystem::path out;
  for (const std::string& part : SplitPath(path, "\\")) {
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
