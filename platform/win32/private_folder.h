#pragma once
// The elevated runtime's own files. Its working folder: every file it later loads or runs is
// written there and nowhere else, so an unelevated program of the same user cannot swap it between
// write and use. The program's own file, opened as the very file the process runs. Free of
// <windows.h>, for the programs' entry files and the platform alike.
#include <cstdint>
#include <span>
#include <string>

namespace setupkit {

// Whether the process runs with a full administrator token (elevated, or an old system without
// admin-approval mode whose user is an administrator).
bool ProcessIsElevated();

// The security descriptor, as SDDL text, that a private folder is made with.
std::wstring PrivateFolderSecurity();

// Where private folders are made: when the process runs elevated, the system's temporary folder
// (the Windows folder's "Temp", taken from the system, never from the environment), where other
// users may add folders but not remove or rename what is in it; otherwise the user's temporary
// folder, where there is nobody to keep out. Without a trailing backslash.
std::wstring PrivateFolderParentWide();

// A private folder, held open without delete sharing while this object lives, so nobody can
// rename, replace or remove it meanwhile (the held handle must go before the folder itself can).
class PrivateFolder {
 public:
  PrivateFolder() = default;
  ~PrivateFolder();
  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&& other) noexcept;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  // A new folder with a random name inside parent, made by this call: an existing name is never
  // reused. Administrators and the system have full control; the user may read and run files in
  // it when the process is elevated, and has full control otherwise; nothing is inherited. Once
  // made it is opened and checked through the handle: a plain folder (no link) at the path made,
  // and, where the file system keeps access lists, with the owner and list it was made with, in a
  // parent that lets no one else remove or rename what it holds. Empty(), with GetLastError, when
  // any of that fails.
  static PrivateFolder Create(const std::wstring& parent);

  bool Empty() const { return path_.empty(); }
  // Full path without a trailing backslash.
  const std::wstring& Path() const { return path_; }
  // Lets go of the folder, so that it can be removed.
  void Release();

 private:
  std::wstring path_;
  void* handle_ = nullptr;
};

// Whether path (with or without a trailing backslash) is a private folder as Create makes them:
// named as it names them, directly inside PrivateFolderParentWide(), a plain folder, and when the
// process runs elevated one that only administrators and the system may change.
bool IsPrivateFolderWide(std::wstring path);

// The folder at path for records an elevated run trusts: made with the access list of a private
// folder when missing. An existing one is used only when it is a plain folder (no link) owned by
// the administrators or the system, whose access list lets nobody else write to it or change it.
// False, with GetLastError, otherwise.
bool OpenProtectedFolderWide(const std::wstring& path);

// Whether only the administrators and the system may write to the object at path, change its
// access list or take it: its owner is one of them, and so is every account its list allows any of
// that.
bool OnlyAdministratorsMayChange(const std::wstring& path);

// The folder and everything in it; links inside are removed as links, never followed. False when
// anything stays behind.
bool RemoveFolderTreeWide(const std::wstring& folder);

// Deletes the file at path through a handle, and only when what the path leads to is the file of
// that very path: not a link, and reached through no junction, mount point or object-manager link
// on the way (which a user may plant in a folder of theirs to send an elevated delete elsewhere).
// False, with GetLastError, otherwise.
bool RemoveFileWithoutLinksWide(const std::wstring& path);

// Opens the file at path for appending, made new when missing, and only when it is a plain file at
// that very path (as RemoveFileWithoutLinksWide checks it). INVALID_HANDLE_VALUE, with
// GetLastError, otherwise.
void* OpenForAppendWithoutLinksWide(const std::wstring& path);

// A file held open for reading with only reading shared, so nobody can change it until this goes.
// Made after writing: the bytes are compared with those written, so a change in between is seen.
class PinnedFile {
 public:
  PinnedFile() = default;
  // Not Pinned() (with GetLastError) when the file cannot be opened or holds other bytes.
  PinnedFile(const std::wstring& path, std::span<const uint8_t> expected);
  ~PinnedFile();
  PinnedFile(PinnedFile&& other) noexcept;
  PinnedFile& operator=(PinnedFile&& other) noexcept;
  PinnedFile(const PinnedFile&) = delete;
  PinnedFile& operator=(const PinnedFile&) = delete;

  bool Pinned() const { return handle_ != nullptr; }
  void Release();

 private:
  void* handle_ = nullptr;
};

// The running program's own file, open for reading with only reading shared (nobody may write,
// rename or delete it while it is open), and checked to be the very file the process was started
// from: a program renamed away and replaced by another file after it started is refused with
// ERROR_FILE_INVALID. A HANDLE, or null with GetLastError.
void* OpenProgramFileWide();

// LoadLibraryExW of a full path, the module's own dependencies searched for in its folder and in
// System32 only. An HMODULE, or null.
void* LoadModuleByPath(const std::wstring& path);

// The first call of every program: DLLs the program loads by name come from System32, never from
// the program's own folder (where a download folder may hold anything). False on a system too old
// to have the call.
bool LimitDllSearchToSystem();

}  // namespace setupkit
