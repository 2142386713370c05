// Files, registry, system facts and message boxes through the wide Win32 API.
#include "platform/win32/win32_platform.h"

#include <windows.h>
#include <objbase.h>

#include <cstring>

#include "platform/win32/error_text.h"
#include "platform/win32/handles.h"
#include "platform/win32/private_folder.h"
#include "common/encoding.h"

namespace setupkit {

using win32::UniqueHandle;
using win32::UniqueKey;

namespace {

FileTime FromFiletime(const FILETIME& ft) {
  return FileTime(ft.dwLowDateTime) | FileTime(ft.dwHighDateTime) << 32;
}

FILETIME ToFiletime(FileTime t) { return FILETIME{DWORD(t), DWORD(t >> 32)}; }

[[noreturn]] void ThrowLastError(const char* what) {
  const DWORD error = GetLastError();
  throw PlatformError(std::string(what) + " failed with error " + std::to_string(error) + ": " +
                          SystemErrorText(error),
                      error);
}

class Win32File : public File {
 public:
  explicit Win32File(UniqueHandle handle) : h_(std::move(handle)) {}

  size_t Read(void* buffer, size_t size) override {
    auto* p = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < size) {
      const DWORD chunk = DWORD(std::min<size_t>(size - done, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(h_.get(), p + done, chunk, &got, nullptr)) ThrowLastError("ReadFile");
      if (got == 0) break;
      done += got;
    }
    return done;
  }
  void Write(const void* data, size_t size) override {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
      const DWORD chunk = DWORD(std::min<size_t>(size - done, 1u << 30));
      DWORD put = 0;
      if (!WriteFile(h_.get(), p + done, chunk, &put, nullptr)) ThrowLastError("WriteFile");
      if (put == 0) throw PlatformError("WriteFile wrote nothing", ERROR_WRITE_FAULT);
      done += put;
    }
  }
  void Seek(uint64_t position) override {
    LARGE_INTEGER to;
    to.QuadPart = LONGLONG(position);
    if (position > uint64_t(INT64_MAX) || !SetFilePointerEx(h_.get(), to, nullptr, FILE_BEGIN))
      ThrowLastError("SetFilePointerEx");
  }
  uint64_t Position() override {
    LARGE_INTEGER zero{}, at{};
    if (!SetFilePointerEx(h_.get(), zero, &at, FILE_CURRENT)) ThrowLastError("SetFilePointerEx");
    return uint64_t(at.QuadPart);
  }
  uint64_t Size() override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h_.get(), &size)) ThrowLastError("GetFileSizeEx");
    return uint64_t(size.QuadPart);
  }
  bool SetLastWriteTime(FileTime utc) override {
    const FILETIME ft = ToFiletime(utc);
    return SetFileTime(h_.get(), nullptr, nullptr, &ft) != FALSE;
  }
  std::optional<FileTime> LastWriteTime() override {
    FILETIME ft;
    if (!GetFileTime(h_.get(), nullptr, nullptr, &ft)) return std::nullopt;
    return FromFiletime(ft);
  }
  bool SetAttributes(uint32_t attributes) override {
    FILE_BASIC_INFO info{};  // times of zero stay as they are
    info.FileAttributes = attributes;
    return SetFileInformationByHandle(h_.get(), FileBasicInfo, &info, sizeof info) != FALSE;
  }

 private:
  UniqueHandle h_;
};

HKEY RootHandle(RootKey root) {
  switch (root) {
    case RootKey::ClassesRoot:
      return HKEY_CLASSES_ROOT;
    case RootKey::CurrentUser:
      return HKEY_CURRENT_USER;
    case RootKey::LocalMachine:
      return HKEY_LOCAL_MACHINE;
    case RootKey::Users:
      return HKEY_USERS;
    case RootKey::CurrentConfig:
      return HKEY_CURRENT_CONFIG;
  }
  return HKEY_CURRENT_USER;
}

// The registry refuses empty path components, so leading, trailing and doubled backslashes go.
// Done on UTF-16, where a backslash is never half of a Chinese character.
std::wstring KeyPath(const std::string& subkey) {
  const std::wstring wide = GbkToWide(subkey, Unmappable::Replace);
  std::wstring out;
  size_t i = 0;
  while (i < wide.size()) {
    const size_t end = std::min(wide.find(L'\\', i), wide.size());
    if (end > i) {
      if (!out.empty()) out += L'\\';
      out.append(wide, i, end - i);
    }
    i = end + 1;
  }
  return out;
}

bool IsTextType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

class Win32Key : public RegKey {
 public:
  explicit Win32Key(HKEY key) : key_(key) {}

  bool SetValue(const std::string& name, const RegValue& value) override {
    std::vector<BYTE> data;
    if (IsTextType(value.type)) {
      std::wstring wide = GbkToWide(value.Text(), Unmappable::Replace);
      wide += L'\0';
      data.resize(wide.size() * sizeof(wchar_t));
      std::memcpy(data.data(), wide.data(), data.size());
    } else {
      data.assign(value.data.begin(), value.data.end());
    }
    return RegSetValueExW(key_.get(), GbkToWide(name, Unmappable::Replace).c_str(), 0, value.type,
                          data.data(), DWORD(data.size())) == ERROR_SUCCESS;
  }

  std::optional<RegValue> GetValue(const std::string& name) override {
    const std::wstring wname = GbkToWide(name, Unmappable::Replace);
    std::vector<BYTE> data(256);
    DWORD type = 0;
    for (;;) {
      DWORD size = DWORD(data.size());
      const LONG rc =
          RegQueryValueExW(key_.get(), wname.c_str(), nullptr, &type, data.data(), &size);
      if (rc == ERROR_MORE_DATA) {
        data.resize(size_t(size) + 2);
        continue;
      }
      if (rc != ERROR_SUCCESS) return std::nullopt;
      data.resize(size);
      break;
    }
    RegValue value{type, {}};
    if (IsTextType(type)) {
      std::wstring wide(data.size() / sizeof(wchar_t), L'\0');
      std::memcpy(wide.data(), data.data(), wide.size() * sizeof(wchar_t));
      if (!wide.empty() && wide.back() == L'\0') wide.pop_back();
      const std::string gbk = WideToGbk(wide, Unmappable::Replace);
      value.data.assign(gbk.begin(), gbk.end());
    } else {
      value.data.assign(data.begin(), data.end());
    }
    return value;
  }

  bool DeleteValue(const std::string& name) override {
    return RegDeleteValueW(key_.get(), GbkToWide(name, Unmappable::Replace).c_str()) ==
           ERROR_SUCCESS;
  }

  std::vector<std::string> ValueNames() override {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
      wchar_t name[16384];
      DWORD length = DWORD(std::size(name));
      if (RegEnumValueW(key_.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      names.push_back(WideToGbk(std::wstring_view(name, length), Unmappable::Replace));
    }
    return names;
  }

  std::vector<std::string> SubkeyNames() override {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
      wchar_t name[256];
      DWORD length = DWORD(std::size(name));
      if (RegEnumKeyExW(key_.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      names.push_back(WideToGbk(std::wstring_view(name, length), Unmappable::Replace));
    }
    return names;
  }

 private:
  UniqueKey key_;
};

// Subkeys first: RegDeleteKey takes only empty keys, and RegDeleteTree is not on XP.
LONG DeleteTree(HKEY parent, const std::wstring& path) {
  {
    UniqueKey key;
    LONG rc = RegOpenKeyExW(parent, path.c_str(), 0, KEY_ALL_ACCESS, key.out());
    if (rc != ERROR_SUCCESS) return rc;
    std::vector<std::wstring> children;
    for (DWORD i = 0;; ++i) {
      wchar_t name[256];
      DWORD length = DWORD(std::size(name));
      if (RegEnumKeyExW(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      children.emplace_back(name, length);
    }
    for (const auto& child : children) {
      rc = DeleteTree(key.get(), child);
      if (rc != ERROR_SUCCESS) return rc;
    }
  }
  return RegDeleteKeyW(parent, path.c_str());
}

std::wstring WithoutTrailingBackslash(std::wstring path) {
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return path;
}

}  // namespace

bool Win32Platform::Check(bool ok) {
  if (!ok) lastError_ = GetLastError();
  return ok;
}

// ---- files ----

std::unique_ptr<File> Win32Platform::OpenFile(const std::string& path, FileAccess access,
                                              uint32_t share, FileCreate create) {
  DWORD desired = 0;
  if (access != FileAccess::Write) desired |= GENERIC_READ;
  if (access != FileAccess::Read) desired |= GENERIC_WRITE;
  DWORD shareMode = 0;
  if (share & file_share::kRead) shareMode |= FILE_SHARE_READ;
  if (share & file_share::kWrite) shareMode |= FILE_SHARE_WRITE;
  if (share & file_share::kDelete) shareMode |= FILE_SHARE_DELETE;
  DWORD disposition = OPEN_EXISTING;
  switch (create) {
    case FileCreate::OpenExisting:
      disposition = OPEN_EXISTING;
      break;
    case FileCreate::CreateAlways:
      disposition = CREATE_ALWAYS;
      break;
    case FileCreate::OpenAlways:
      disposition = OPEN_ALWAYS;
      break;
    case FileCreate::CreateNew:
      disposition = CREATE_NEW;
      break;
    case FileCreate::AppendPlain: {
      UniqueHandle plain(
          static_cast<HANDLE>(OpenForAppendWithoutLinksWide(GbkToWide(path, Unmappable::Replace))));
      if (!Check(bool(plain))) return nullptr;
      return std::make_unique<Win32File>(std::move(plain));
    }
  }
  UniqueHandle h(CreateFileW(GbkToWide(path, Unmappable::Replace).c_str(), desired, shareMode,
                             nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!Check(bool(h))) return nullptr;
  return std::make_unique<Win32File>(std::move(h));
}

std::optional<uint32_t> Win32Platform::Attributes(const std::string& path) {
  const DWORD a = GetFileAttributesW(GbkToWide(path, Unmappable::Replace).c_str());
  if (!Check(a != INVALID_FILE_ATTRIBUTES)) return std::nullopt;
  return a;
}

bool Win32Platform::SetAttributes(const std::string& path, uint32_t attributes) {
  return Check(SetFileAttributesW(GbkToWide(path, Unmappable::Replace).c_str(), attributes));
}

bool Win32Platform::CreateFolder(const std::string& path) {
  return Check(CreateDirectoryW(GbkToWide(path, Unmappable::Replace).c_str(), nullptr));
}

bool Win32Platform::RemoveFolder(const std::string& path) {
  const std::wstring wide = GbkToWide(path, Unmappable::Replace);
  // A private folder made here goes once it is let go of.
  for (auto it = heldFolders_.begin(); it != heldFolders_.end(); ++it)
    if (_wcsicmp(it->Path().c_str(), WithoutTrailingBackslash(wide).c_str()) == 0) {
      heldFolders_.erase(it);
      break;
    }
  return Check(RemoveDirectoryW(wide.c_str()));
}

bool Win32Platform::RemoveFile(const std::string& path) {
  return Check(DeleteFileW(GbkToWide(path, Unmappable::Replace).c_str()));
}

bool Win32Platform::RenameFile(const std::string& from, const std::string& to) {
  return Check(MoveFileW(GbkToWide(from, Unmappable::Replace).c_str(),
                         GbkToWide(to, Unmappable::Replace).c_str()));
}

bool Win32Platform::CopyFileTo(const std::string& from, const std::string& to, bool failIfExists) {
  return Check(CopyFileW(GbkToWide(from, Unmappable::Replace).c_str(),
                         GbkToWide(to, Unmappable::Replace).c_str(), failIfExists));
}

std::vector<FolderEntry> Win32Platform::ListFolder(const std::string& folder) {
  std::vector<FolderEntry> entries;
  const std::wstring pattern =
      WithoutTrailingBackslash(GbkToWide(folder, Unmappable::Replace)) + L"\\*.*";
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (!Check(find != INVALID_HANDLE_VALUE)) return entries;
  struct FindCloser {
    HANDLE h;
    ~FindCloser() { FindClose(h); }
  } closer{find};
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    FolderEntry e;
    e.name = WideToGbk(name, Unmappable::Replace);
    e.attributes = data.dwFileAttributes;
    e.size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    e.lastWriteTime = FromFiletime(data.ftLastWriteTime);
    entries.push_back(std::move(e));
  } while (FindNextFileW(find, &data));
  return entries;
}

std::optional<uint64_t> Win32Platform::FreeSpace(const std::string& path) {
  ULARGE_INTEGER available{};
  if (!Check(GetDiskFreeSpaceExW(GbkToWide(path, Unmappable::Replace).c_str(), &available, nullptr,
                                 nullptr)))
    return std::nullopt;
  return uint64_t(available.QuadPart);
}

DriveType Win32Platform::DriveTypeOf(const std::string& root) {
  return DriveType(GetDriveTypeW(GbkToWide(root, Unmappable::Replace).c_str()));
}

uint32_t Win32Platform::LogicalDrives() { return GetLogicalDrives(); }

FileTime Win32Platform::LocalToUtc(FileTime local) {
  const FILETIME in = ToFiletime(local);
  FILETIME out{};
  LocalFileTimeToFileTime(&in, &out);
  return FromFiletime(out);
}

FileTime Win32Platform::UtcToLocal(FileTime utc) {
  const FILETIME in = ToFiletime(utc);
  FILETIME out{};
  FileTimeToLocalFileTime(&in, &out);
  return FromFiletime(out);
}

// ---- registry ----

std::unique_ptr<RegKey> Win32Platform::OpenKey(RootKey root, const std::string& subkey,
                                               bool create) {
  const std::wstring path = KeyPath(subkey);
  HKEY key = nullptr;
  const LONG rc = create ? RegCreateKeyExW(RootHandle(root), path.c_str(), 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &key, nullptr)
                         : RegOpenKeyExW(RootHandle(root), path.c_str(), 0, KEY_ALL_ACCESS, &key);
  if (rc != ERROR_SUCCESS) {
    lastError_ = uint32_t(rc);
    return nullptr;
  }
  return std::make_unique<Win32Key>(key);
}

bool Win32Platform::DeleteKeyTree(RootKey root, const std::string& subkey) {
  const std::wstring path = KeyPath(subkey);
  if (path.empty()) {
    lastError_ = ERROR_ACCESS_DENIED;
    return false;
  }
  const LONG rc = DeleteTree(RootHandle(root), path);
  if (rc != ERROR_SUCCESS) lastError_ = uint32_t(rc);
  return rc == ERROR_SUCCESS;
}

// ---- system ----

std::string Win32Platform::EnvironmentVariable(const std::string& name) {
  const std::wstring wname = GbkToWide(name, Unmappable::Replace);
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD n = GetEnvironmentVariableW(wname.c_str(), value.data(), DWORD(value.size()));
    if (n == 0) return {};
    if (n < value.size()) {
      value.resize(n);
      return WideToGbk(value, Unmappable::Replace);
    }
    value.resize(n);
  }
}

OsVersion Win32Platform::GetOsVersion() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  OsVersion v;
  if (!Check(GetVersionExW(&info))) return v;
  v.major = info.dwMajorVersion;
  v.minor = info.dwMinorVersion;
  v.build = info.dwBuildNumber;
  v.platformId = info.dwPlatformId;
  v.servicePack = WideToGbk(info.szCSDVersion, Unmappable::Replace);
  return v;
}

std::string Win32Platform::DecimalSeparator() {
  wchar_t buffer[8];  // the system allows up to three characters
  const int n =
      GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, int(std::size(buffer)));
  if (n <= 1) return Platform::DecimalSeparator();
  std::string separator = WideToGbk(std::wstring_view(buffer, size_t(n - 1)), Unmappable::Replace);
  // A separator the GBK code page cannot write would show as '?'.
  if (separator.find('?') != std::string::npos) return Platform::DecimalSeparator();
  return separator;
}

std::string Win32Platform::TempFolder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = GetTempPathW(DWORD(std::size(buffer)), buffer);
  if (!Check(n != 0 && n < std::size(buffer))) return {};
  return WideToGbk(std::wstring_view(buffer, n), Unmappable::Replace);
}

std::string Win32Platform::CreatePrivateFolder() {
  const std::wstring parent = PrivateFolderParentWide();
  if (!Check(!parent.empty())) return {};
  PrivateFolder folder = PrivateFolder::Create(parent);
  if (!Check(!folder.Empty())) return {};
  std::string path = WideToGbk(folder.Path(), Unmappable::Replace);
  heldFolders_.push_back(std::move(folder));
  return path;
}

bool Win32Platform::IsPrivateFolder(const std::string& path) {
  return IsPrivateFolderWide(GbkToWide(path, Unmappable::Replace));
}

std::string Win32Platform::ProtectedDataFolder(const std::string& name) {
  if (!ProcessIsElevated()) return {};
  const std::string base = SpecialFolder(folder_id::kCommonAppData);
  if (base.empty()) return {};
  const std::string folder = (base.back() == '\\' ? base : base + '\\') + name;
  if (!Check(OpenProtectedFolderWide(GbkToWide(folder, Unmappable::Replace)))) return {};
  return folder;
}

Guid Win32Platform::NewGuid() {
  GUID g{};
  const HRESULT hr = CoCreateGuid(&g);
  if (FAILED(hr)) throw PlatformError("CoCreateGuid failed", uint32_t(hr));
  Guid out;
  static_assert(sizeof g == sizeof out);
  std::memcpy(out.data(), &g, sizeof g);
  return out;
}

std::string Win32Platform::ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return WideToGbk(path, Unmappable::Replace);
    }
    path.resize(path.size() * 2);
  }
}

std::unique_ptr<File> Win32Platform::OpenProgramFile() {
  UniqueHandle file(OpenProgramFileWide());
  if (!Check(bool(file))) return nullptr;
  return std::make_unique<Win32File>(std::move(file));
}

std::unique_ptr<File> Win32Platform::FileFromHandle(void* handle) {
  HANDLE copy = nullptr;
  if (!Check(DuplicateHandle(GetCurrentProcess(), static_cast<HANDLE>(handle), GetCurrentProcess(),
                             &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)))
    return nullptr;
  return std::make_unique<Win32File>(UniqueHandle(copy));
}

bool Win32Platform::RestartWindows() {
  HANDLE token = nullptr;
  if (!Check(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)))
    return false;
  UniqueHandle owned(token);
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!Check(
          LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid)))
    return false;
  AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  return Check(ExitWindowsEx(EWX_REBOOT, 0));
}

MessageAnswer Win32Platform::ShowMessage(const std::string& text, const std::string& caption,
                                         MessageButtons buttons, MessageIcon icon) {
  UINT type = 0;
  switch (buttons) {
    case MessageButtons::Ok:
      type = MB_OK;
      break;
    case MessageButtons::OkCancel:
      type = MB_OKCANCEL;
      break;
    case MessageButtons::YesNo:
      type = MB_YESNO;
      break;
  }
  switch (icon) {
    case MessageIcon::None:
      break;
    case MessageIcon::Information:
      type |= MB_ICONINFORMATION;
      break;
    case MessageIcon::Question:
      type |= MB_ICONQUESTION;
      break;
    case MessageIcon::Warning:
      type |= MB_ICONWARNING;
      break;
    case MessageIcon::Error:
      type |= MB_ICONERROR;
      break;
  }
  const int answer = MessageBoxW(GetActiveWindow(), GbkToWide(text, Unmappable::Replace).c_str(),
                                 GbkToWide(caption, Unmappable::Replace).c_str(), type);
  // A box that could not be shown answers with its safe button, never with "go on".
  if (answer == 0) {
    lastError_ = GetLastError();
    if (buttons == MessageButtons::OkCancel) return MessageAnswer::Cancel;
    if (buttons == MessageButtons::YesNo) return MessageAnswer::No;
  }
  switch (answer) {
    case IDCANCEL:
      return MessageAnswer::Cancel;
    case IDYES:
      return MessageAnswer::Yes;
    case IDNO:
      return MessageAnswer::No;
    default:
      return MessageAnswer::Ok;
  }
}

}  // namespace setupkit
