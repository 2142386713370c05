#pragma once
// Shell links and Internet shortcuts in the start menu, on the desktop, in the quick-launch bar
// and in the startup folder; every file and folder made for them goes into the uninstall log.
#include <cstdint>
#include <string>

#include "engine/install/InstallOptions.h"
#include "package/compile_info.h"
#include "platform/platform.h"
#include "uninstall/UnsLib.h"

namespace setupkit {

struct TShortcutContext {
  Platform& platform;
  TUnsLib& log;
  const TINSTALL_PROCESS_PARMS& options;
  uint32_t osMajor = 0;
};

// The folder a Location names, or "" when its word is unknown or its choice is off.
std::string ShortcutFolder(const TShortcutContext& context, const std::string& location);
void CreateShortcut(const TShortcutContext& context, const TCOMPILE_SHOTCUT_DATA& record);
void CreateShortcutRecord(const TShortcutContext& context, const std::string& location,
                          const std::string& name, const std::string& target);
void CreateLink(Platform& platform, const std::string& folder, const std::string& fileName,
                const std::string& target, const std::string& arguments,
                const std::string& description, const std::string& iconFile);
// Returns the path of the written ".url" file; throws PlatformError when it cannot be written.
std::string CreateUrlShortcut(Platform& platform, const std::string& name, const std::string& url,
                              const std::string& folder, const std::string& iconFile);
void PinToTaskbar(Platform& platform, const std::string& linkPath);
std::string GetSpecialFolder(Platform& platform, int folderId);

}  // namespace setupkit
