#pragma once
// Where the wizard's own files (kinds 2 to 4) go at start-up: a folder made for the run.
#include <string>
#include <string_view>

#include "package/compile_info.h"

namespace setupkit {

struct SupportFileTarget {
  std::string Path;    // the file to write
  std::string Folder;  // kind 3: the subfolder to create first; empty otherwise
};

// runFolder ends with a backslash (temporary folder + GUID + "\"). Kinds 2 and 4 keep the file
// name of their build-machine Path; kind 3 keeps the last level of its component folder and any
// subfolders below it. DataError when the record's path would leave runFolder.
SupportFileTarget SupportFilePath(const TCOMPILE_FILE_DATA& record, std::string_view runFolder);

}  // namespace setupkit
