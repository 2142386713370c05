#pragma once
// Destination folders and registry values are written on the build machine with aliases for
// the places that differ between machines; these expand them on the running system.
#include <functional>
#include <string>
#include <string_view>

namespace setupkit {

// Reads one environment variable of the running process; an undefined one gives "".
using EnvLookup = std::function<std::string(std::string_view name)>;

struct TPathAliases {
  std::string InstallFolder;  // the folder the user chose
  EnvLookup GetEnv;

  // The folder with its leading alias replaced by its base; a text without alias unchanged.
  std::string ExpandFolder(std::string_view text) const;
  // The text with the first occurrence of the first value alias found replaced.
  std::string ExpandValueAliases(std::string_view text) const;
};

}  // namespace setupkit
