#include "package/support_files.h"

#include "common/errors.h"
#include "common/text.h"

namespace setupkit {
namespace {

// Part after the last backslash.
std::string_view FileNameOf(std::string_view path) {
  size_t slash = LastBackslash(path);
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Part before the last backslash (without it).
std::string_view ParentOf(std::string_view path) {
  size_t slash = LastBackslash(path);
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

bool IsDotPart(std::string_view part) { return part == "." || part == ".."; }

[[noreturn]] void Escapes(const TCOMPILE_FILE_DATA& record) {
  throw DataError("damaged package: the support file \"" + record.Path +
                  "\" would be written outside the setup's folder");
}

}  // namespace

SupportFileTarget SupportFilePath(const TCOMPILE_FILE_DATA& record, std::string_view runFolder) {
  std::string_view name = FileNameOf(record.Path);
  if (name.empty() || IsDotPart(name)) Escapes(record);
  SupportFileTarget target;
  if (record.Kind != kComponentProgram) {
    target.Path = std::string(runFolder) + std::string(name);
    return target;
  }
  // The part of Path after the parent of Folder: the folder's last level and what lies below.
  std::string parent = std::string(ParentOf(record.Folder)) + "\\";
  std::string_view relative = record.Path;
  if (StartsWithText(relative, parent)) relative.remove_prefix(parent.size());
  std::string_view folder = ParentOf(relative);
  for (const std::string& part : SplitPath(folder, "\\"))
    if (IsDotPart(part) || part.find(':') != std::string::npos) Escapes(record);
  if (!folder.empty() && folder.front() == '\\') Escapes(record);
  target.Folder = std::string(runFolder) + std::string(folder);
  target.Path = folder.empty() ? std::string(runFolder) + std::string(name)
                               : target.Folder + "\\" + std::string(name);
  if (folder.empty()) target.Folder.clear();
  return target;
}

}  // namespace setupkit
