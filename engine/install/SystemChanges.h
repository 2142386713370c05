#pragma once
// Changes to the machine beyond copying files: registry values of the setup data, the Run entry,
// COM registration and self-install calls, registry scripts, attributes and times, and the
// actions after a completed run.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "common/errors.h"
#include "engine/install/PathAliases.h"
#include "package/compile_info.h"
#include "platform/platform.h"

namespace setupkit {

// Writes one record; afterwards record.ValueName holds the name as written.
void WriteRegistryValue(Platform& platform, const TPathAliases& aliases, TCOMPILE_REG_DATA& record);
// Run key value named by the file name; the path is quoted when it holds a blank.
void SetRunEntry(Platform& platform, const std::string& path, bool remove);
void RegisterServer(Platform& platform, const std::string& path, bool doRegister);
void CallSelfInstall(Platform& platform, const std::string& path, bool install);
// Throws TInstallAborted when the user refuses the elevation.
void OpenInstalledFile(Platform& platform, const std::string& path, uint32_t osMajor);
void ImportRegistryScript(Platform& platform, const std::string& path);
void SetFileAttributesFromFlags(Platform& platform, const std::string& path, uint16_t flags,
                                bool resetOnly);
// The attributes SetFileAttributesFromFlags sets.
uint32_t FileAttributesFromFlags(uint16_t flags, bool resetOnly);
// fileTime: days since 1899-12-30, local time.
void SetFileTimeFromRecord(Platform& platform, const std::string& path, double fileTime);
// The same time as a UTC FILETIME, as SetFileTimeFromRecord sets it; none for a time that is no
// number. Lets the run set it through the handle that wrote the file.
std::optional<FileTime> FileTimeFromRecord(Platform& platform, double fileTime);

// Finish actions.
void OpenFile(Platform& platform, const std::string& path);
void ApplyStartPage(Platform& platform, const std::string& url);
void OpenLink(Platform& platform, const std::string& url);
void RestartWindows(Platform& platform);

}  // namespace setupkit
