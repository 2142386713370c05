#include "package/support_files.h"

#include "common/errors.h"
#include "common/text.h"

namespace setupkit {
namespace {

bool IsDotPart(std::string_view part) { return part == "." || part == ".."; }

[[noreturn]] void Escapes(const TCOMPILE_FILE_DATA& record) {
  throw DamagedPackage("the support file \"" + record.Path +
                       "\" would be written outside the setup's folder");
}

}  // namespace

SupportFileTarget SupportFilePath(const TCOMPILE_FILE_DATA& record, std::string_view runFolder) {
  const std::string name = FileNameOf(record.Path);
  if (name.empty() || IsDotPart(name)) Escapes(record);
  SupportFileTarget target;
  if (record.Kind != kComponentProgram) {
    target.Path = std::string(runFolder) + std::string(name);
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
  const std::string folder = FolderOf(relative);
  for (const std::string& part : SplitPath(folder, "\\"))
    if (IsDotPart(part) || part.find(':') != std::string::npos) Escapes(record);
  if (!folder.empty() && folder.front() == '\\') Escapes(record);
  target.Folder = std::string(runFolder) + folder;
  target.Path = folder.empty() ? std::string(runFolder) + name : target.Folder + "\\" + name;
  if (folder.empty()) target.Folder.clear();
  return target;
}

}  // namespace setupkit
