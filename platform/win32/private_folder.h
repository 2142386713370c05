#pragma once
// The elevated runtime's own working folder: every file it later loads or runs is written there and
// nowhere else, so an unelevated program of the same user cannot swap it between write and use.
// Free of <windows.h>, for the programs' entry files and the platform alike.
#include <string>

namespace setupkit {

// Whether the process runs with a full administrator token (elevated, or an old system without
// admin-approval mode whose user is an administrator).
bool ProcessIsElevated();

// The security descriptor, as SDDL text, that a private folder is made with.
std::wstring PrivateFolderSecurity();

// A new folder with a random name inside parent, made by this call: an existing name is never
// reused. Administrators and the system have full control; the user may read and run files in it
// when the process is elevated, and has full control otherwise. Its inherited entries are cut off.
// The full path without a trailing backslash, or "" with the system's error in GetLastError.
std::wstring CreatePrivateFolderWide(const std::wstring& parent);

// The folder and everything in it; links inside are removed as links, never followed. False when
// anything stays behind.
bool RemoveFolderTreeWide(const std::wstring& folder);

}  // namespace setupkit
