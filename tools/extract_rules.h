#pragma once
// Where `setupkit extract` puts a packaged file, and its --include patterns.
#include <filesystem>
#include <string_view>

#include "package/compile_info.h"

namespace setupkit {

// Relative to the target folder: product files under their destination folder (aliases kept as
// folder names), the wizard's own files under "_setup" as the setup lays them out (a component's
// files in a folder of the component's own). Parts that could leave the target folder
// ("..", drive letters, absolute roots) are dropped or neutralised.
std::filesystem::path ExtractPath(const TCOMPILE_FILE_DATA& record);

// '*' any run of characters (also '/'), '?' one character, anything else itself.
bool MatchGlob(std::string_view pattern, std::string_view text);

}  // namespace setupkit
