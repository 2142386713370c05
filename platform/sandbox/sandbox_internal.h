#pragma once
// Pieces shared by the sandbox's source files.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sandbox/sandbox.h"

namespace setupkit {

struct SandboxPlatform::Resolved {
  std::filesystem::path host;
  std::string key;  // drive letter and the host names below it, '/'-separated
  bool exists = false;
  bool folder = false;
  bool parentExists = false;
  bool isRoot = false;
  uint32_t missingError() const {
    return parentExists ? os_error::kFileNotFound : os_error::kPathNotFound;
  }
};

struct SandboxPlatform::RegNode {
  std::string name;
  std::map<std::string, std::shared_ptr<RegNode>> children;  // by folded name
  std::vector<std::pair<std::string, RegValue>> values;      // in the order first written
  bool deleted = false;
};

namespace sandbox_detail {

inline bool IsLeadByte(char c) { return uint8_t(c) >= 0x81 && uint8_t(c) <= 0xFE; }

// ASCII letters folded to lower case; double-byte GBK characters kept whole.
std::string Fold(const std::string& gbk);
// Split at backslashes (and slashes when withSlash), GBK-aware; empty parts kept.
std::vector<std::string> SplitUnits(const std::string& gbk, bool withSlash);

FileTime ToFileTime(std::filesystem::file_time_type t);
std::filesystem::file_time_type ToHostTime(FileTime t);

// Registry text in the .reg format, GBK, and its reader.
std::string WriteRegText(const std::map<RootKey, std::shared_ptr<SandboxPlatform::RegNode>>& roots);
void ReadRegText(const std::string& gbkText,
                 std::map<RootKey, std::shared_ptr<SandboxPlatform::RegNode>>& roots);

}  // namespace sandbox_detail
}  // namespace setupkit
