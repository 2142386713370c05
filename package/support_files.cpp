#include "package/support_files.h"

#include "common/errors.h"
#include "common/text.h"

#include <algorithm>

namespace setupkit {
namespace {

[[noreturn]] void Escapes(const TCOMPILE_FILE_DATA& record) {
  throw DamagedPackage("the support file \"" + record.Path +
                       "\" would be written outside the setup's folder");
}

// Where the name after the last '\\' or '/' starts; 0 when there is none.
size_t LastSeparator(std::string_view path) {
  size_t start = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (IsGbkLeadByte(uint8_t(path[i])) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (path[i] == '\\' || path[i] == '/') start = i + 1;
  }
  return start;
}

}  // namespace

SupportFileTarget SupportFilePath(const TCOMPILE_FILE_DATA& record, std::string_view runFolder) {
  // The name after the last separator of either kind: the system treats '/' as one too.
  const std::optional<std::vector<std::string>> pathParts =
      SafeRelativeParts(std::string_view(record.Path)
                            .substr(std::min(record.Path.size(), LastSeparator(record.Path))));
  if (!pathParts || pathParts->size() != 1) Escapes(record);
  const std::string& name = pathParts->front();
  SupportFileTarget target;
  if (record.Kind != kComponentProgram) {
    target.Path = std::string(runFolder) + name;
    return target;
  }
  // The part of Path after the parent of Folder: the folder's last level and what lies below.
  // A folder written with its trailing backslash keeps its last level too.
  std::string_view folderPath = record.Folder;
  if (!folderPath.empty() && LastBackslash(folderPath) == folderPath.size() - 1)
    folderPath.remove_suffix(1);
  const std::string parent = FolderOf(folderPath) + "\\";
  std::string_view relative = record.Path;
  if (StartsWithText(relative, parent)) relative.remove_prefix(parent.size());
  relative.remove_suffix(std::min(relative.size(), name.size()));
  if (!relative.empty() && (relative.back() == '\\' || relative.back() == '/'))
    relative.remove_suffix(1);
  const std::optional<std::vector<std::string>> levels = SafeRelativeParts(relative);
  if (!levels) Escapes(record);
  std::string folder;
  for (const std::string& level : *levels) folder += (folder.empty() ? "" : "\\") + level;
  target.Folder = std::string(runFolder) + folder;
  target.Path = folder.empty() ? std::string(runFolder) + name : target.Folder + "\\" + name;
  if (folder.empty()) target.Folder.clear();
  return target;
}

}  // namespace setupkit
