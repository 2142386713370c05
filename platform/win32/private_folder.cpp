#include "platform/win32/private_folder.h"

#include <windows.h>
#include <aclapi.h>
#include <ntsecapi.h>
#include <sddl.h>

#include <algorithm>
#include <vector>

namespace setupkit {
namespace {

class TokenHandle {
 public:
  TokenHandle() { OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &h_); }
  ~TokenHandle() {
    if (h_) CloseHandle(h_);
  }
  TokenHandle(const TokenHandle&) = delete;
  TokenHandle& operator=(const TokenHandle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_ = nullptr;
};

// Collisions of 64 random bits mean someone planted the name; a few tries are plenty.
constexpr int kNameAttempts = 8;

std::wstring UserSidText() {
  const TokenHandle token;
  HANDLE raw = token.get();
  if (!raw) return {};
  DWORD size = 0;
  GetTokenInformation(raw, TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(raw, TokenUser, buffer.data(), size, &size)) return {};
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
    return {};
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

bool IsAdministratorsMember() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                0, 0, 0, 0, &administrators))
    return false;
  BOOL member = FALSE;
  if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
  FreeSid(administrators);
  return member != FALSE;
}

// "setup-" and 16 hexadecimal digits.
std::wstring RandomNamePattern() { return L"setup-0123456789abcdef"; }

std::wstring RandomName() {
  unsigned char bytes[8];
  if (!RtlGenRandom(bytes, sizeof bytes)) return {};
  static constexpr wchar_t kHex[] = L"0123456789abcdef";
  std::wstring name = L"setup-";
  for (unsigned char b : bytes) {
    name += kHex[b >> 4];
    name += kHex[b & 15];
  }
  return name;
}

bool IsTrustedSid(PSID sid) {
  if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid))
    return true;
  // NT SERVICE\TrustedInstaller, which owns much of the Windows folder.
  static constexpr wchar_t kTrustedInstaller[] =
      L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
  PSID installer = nullptr;
  if (!ConvertStringSidToSidW(kTrustedInstaller, &installer)) return false;
  const bool same = EqualSid(sid, installer) != FALSE;
  LocalFree(installer);
  return same;
}

// Rights on an object that let their holder change it, its list or its owner.
constexpr ACCESS_MASK kChanging = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                  FILE_DELETE_CHILD | FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC |
                                  WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
// Rights on a folder that let their holder remove or rename what is in it, or the folder itself.
constexpr ACCESS_MASK kRemoving =
    FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;

// Whether the owner is trusted and no other account is allowed any of forbidden; entries that only
// pass down to what is made inside count when inside is asked about too.
bool OnlyTrustedMay(PSECURITY_DESCRIPTOR descriptor, ACCESS_MASK forbidden, bool inside) {
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !owner || !IsTrustedSid(owner))
    return false;
  BOOL present = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return false;
  if (!present || !dacl) return false;  // no list lets everybody in
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) return false;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
    if (!inside && (header->AceFlags & INHERIT_ONLY_ACE)) continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & forbidden) && !IsTrustedSid(const_cast<DWORD*>(&allowed->SidStart)))
      return false;
  }
  return true;
}

// The owner and list of an open object; null with GetLastError when they cannot be read.
class HandleDescriptor {
 public:
  explicit HandleDescriptor(HANDLE object) {
    const DWORD error = GetSecurityInfo(object, SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                        nullptr, nullptr, nullptr, nullptr, &descriptor_);
    if (error != ERROR_SUCCESS) {
      descriptor_ = nullptr;
      SetLastError(error);
    }
  }
  ~HandleDescriptor() { LocalFree(descriptor_); }
  HandleDescriptor(const HandleDescriptor&) = delete;
  HandleDescriptor& operator=(const HandleDescriptor&) = delete;
  PSECURITY_DESCRIPTOR get() const { return descriptor_; }
  // Whether the list is protected from inheritance, as every list we make is. The file system of
  // Wine keeps no lists (it answers from Unix mode bits, never protected): there is then nothing
  // to check, and nothing that could be kept from anyone.
  bool Protected() const {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    return descriptor_ && GetSecurityDescriptorControl(descriptor_, &control, &revision) &&
           (control & SE_DACL_PROTECTED);
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// A folder opened without following a link and without delete sharing, so that it keeps its name
// while open.
HANDLE OpenFolderHeld(const std::wstring& path,
                      DWORD access = READ_CONTROL | FILE_READ_ATTRIBUTES) {
  return CreateFileW(path.c_str(), access | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool IsPlainFolder(HANDLE folder) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(folder, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The path of an open object as the system resolves it now, without the "\\?\" prefix.
std::wstring FinalPath(HANDLE object) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD n = GetFinalPathNameByHandleW(object, path.data(), DWORD(path.size()), 0);
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\" + path.substr(7);
      if (path.starts_with(L"\\\\?\\")) path.erase(0, 4);
      return path;
    }
    path.resize(size_t(n) + 1);
  }
  return {};
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return !a.empty() && CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()),
                                            TRUE) == CSTR_EQUAL;
}

std::wstring WithoutTrailingBackslash(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

}  // namespace

bool ProcessIsElevated() {
  const TokenHandle token;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (token.get() &&
      GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size))
    return elevation.TokenIsElevated != 0;
  // Before admin-approval mode an administrator's token is always the full one.
  return IsAdministratorsMember();
}

std::wstring PrivateFolderSecurity() {
  const std::wstring user = UserSidText();
  if (user.empty()) return {};
  const bool elevated = ProcessIsElevated();
  // Protected: nothing inherited from the user's temporary folder. Elevated, the owner is the
  // administrators group, so the user holds no implied right to change the list either.
  const std::wstring userRights = elevated ? L"0x1200a9" : L"FA";  // read and execute : full
  return std::wstring(elevated ? L"O:BA" : L"") + L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;" +
         userRights + L";;;" + user + L")";
}

std::wstring PrivateFolderParentWide() {
  if (ProcessIsElevated()) {
    wchar_t windows[MAX_PATH + 1];
    const UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return {};
    return WithoutTrailingBackslash(std::wstring(windows, n)) + L"\\Temp";
  }
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) return {};
  return WithoutTrailingBackslash(std::wstring(temp, n));
}

PrivateFolder::~PrivateFolder() { Release(); }

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_) {
  other.path_.clear();
  other.handle_ = nullptr;
}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    other.path_.clear();
    other.handle_ = nullptr;
  }
  return *this;
}

void PrivateFolder::Release() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

PrivateFolder PrivateFolder::Create(const std::wstring& parentPath) {
  const std::wstring sddl = PrivateFolderSecurity();
  if (sddl.empty()) return {};
  const std::wstring parent = WithoutTrailingBackslash(parentPath);
  // Held from here on: the folder the new one goes into keeps its name and place.
  const HANDLE parentHandle = OpenFolderHeld(parent);
  if (parentHandle == INVALID_HANDLE_VALUE) return {};
  struct Closer {
    HANDLE h;
    ~Closer() { CloseHandle(h); }
  } closeParent{parentHandle};
  if (!IsPlainFolder(parentHandle)) {
    SetLastError(ERROR_ACCESS_DENIED);  // a link: where it leads is anyone's guess
    return {};
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr))
    return {};
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  std::wstring made;
  DWORD error = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < kNameAttempts && error == ERROR_ALREADY_EXISTS; ++attempt) {
    const std::wstring name = RandomName();
    if (name.empty()) {
      error = ERROR_GEN_FAILURE;
      break;
    }
    // CreateDirectory fails on an existing name, so the folder is ours from its first moment.
    if (CreateDirectoryW((parent + L"\\" + name).c_str(), &attributes)) {
      made = parent + L"\\" + name;
      error = ERROR_SUCCESS;
    } else {
      error = GetLastError();
    }
  }
  LocalFree(descriptor);
  if (made.empty()) {
    SetLastError(error);
    return {};
  }

  PrivateFolder folder;
  folder.path_ = made;
  folder.handle_ = OpenFolderHeld(made);
  if (folder.handle_ == INVALID_HANDLE_VALUE) {
    folder.handle_ = nullptr;
    error = GetLastError();
    RemoveDirectoryW(made.c_str());
    SetLastError(error);
    return {};
  }
  // What was opened is the folder made: a plain folder, where it was made.
  const HANDLE handle = static_cast<HANDLE>(folder.handle_);
  bool sound = IsPlainFolder(handle) &&
               SamePath(FinalPath(handle), FinalPath(parentHandle) + made.substr(parent.size()));
  if (sound && ProcessIsElevated()) {
    const HandleDescriptor own(handle);
    // Where lists are kept: ours as made, and a parent that lets nobody else take it away.
    if (own.Protected()) {
      const HandleDescriptor around(parentHandle);
      sound = OnlyTrustedMay(own.get(), kChanging, true) && around.get() &&
              OnlyTrustedMay(around.get(), kRemoving, false);
    }
  }
  if (!sound) {
    folder.Release();
    RemoveDirectoryW(made.c_str());
    SetLastError(ERROR_ACCESS_DENIED);
    return {};
  }
  return folder;
}

bool IsPrivateFolderWide(std::wstring path) {
  path = WithoutTrailingBackslash(std::move(path));
  const size_t slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos) return false;
  const std::wstring name = path.substr(slash + 1);
  const std::wstring expected = RandomNamePattern();
  if (name.size() != expected.size() || name.compare(0, 6, L"setup-") != 0 ||
      name.find_first_not_of(L"0123456789abcdef", 6) != std::wstring::npos)
    return false;
  if (!SamePath(path.substr(0, slash), PrivateFolderParentWide())) return false;
  const HANDLE folder = OpenFolderHeld(path);
  if (folder == INVALID_HANDLE_VALUE) return false;
  bool sound = IsPlainFolder(folder);
  if (sound && ProcessIsElevated()) {
    const HandleDescriptor descriptor(folder);
    sound = descriptor.get() &&
            (!descriptor.Protected() || OnlyTrustedMay(descriptor.get(), kChanging, true));
  }
  CloseHandle(folder);
  return sound;
}

bool OnlyAdministratorsMayChange(const std::wstring& path) {
  DWORD size = 0;
  const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  GetFileSecurityW(path.c_str(), what, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<unsigned char> buffer(size);
  auto* descriptor = reinterpret_cast<PSECURITY_DESCRIPTOR>(buffer.data());
  if (!GetFileSecurityW(path.c_str(), what, descriptor, size, &size)) return false;
  // Entries for the files inside count too: the journal is one of them.
  return OnlyTrustedMay(descriptor, kChanging, true);
}

bool OpenProtectedFolderWide(const std::wstring& path) {
  const std::wstring sddl = PrivateFolderSecurity();
  if (sddl.empty()) return false;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr))
    return false;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const BOOL made = CreateDirectoryW(path.c_str(), &attributes);
  DWORD error = made ? ERROR_SUCCESS : GetLastError();
  LocalFree(descriptor);
  if (made) return true;
  if (error != ERROR_ALREADY_EXISTS) {
    SetLastError(error);
    return false;
  }
  // Made before, by us or by whoever could: only a folder nobody else can change is trusted.
  const DWORD attributesNow = GetFileAttributesW(path.c_str());
  const bool plainFolder = attributesNow != INVALID_FILE_ATTRIBUTES &&
                           (attributesNow & FILE_ATTRIBUTE_DIRECTORY) &&
                           !(attributesNow & FILE_ATTRIBUTE_REPARSE_POINT);
  if (plainFolder && OnlyAdministratorsMayChange(path)) return true;
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

bool RemoveFolderTreeWide(const std::wstring& folder) {
  std::wstring base = folder;
  while (!base.empty() && base.back() == L'\\') base.pop_back();
  if (base.empty()) return false;
  bool ok = true;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((base + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = base + L"\\" + name;
      const DWORD a = entry.dwFileAttributes;
      if (a & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
      if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT))
        ok = RemoveFolderTreeWide(path) && ok;
      else if (a & FILE_ATTRIBUTE_DIRECTORY)
        ok = RemoveDirectoryW(path.c_str()) && ok;  // the link, not its target
      else
        ok = DeleteFileW(path.c_str()) && ok;
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  return RemoveDirectoryW(base.c_str()) && ok;
}

namespace {

// Whether the open object is the one at path: its final path is path's full, long form.
bool IsAtPath(HANDLE object, const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  DWORD n = GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n);
    n = GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
  }
  if (n == 0 || n >= full.size()) return false;
  full.resize(n);
  std::wstring longer(full.size() + MAX_PATH, L'\0');
  n = GetLongPathNameW(full.c_str(), longer.data(), DWORD(longer.size()));
  if (n > 0 && n < longer.size()) full.assign(longer.data(), n);
  return SamePath(FinalPath(object), full);
}

// The file at path opened without following a link in its last part, checked to be a plain file
// reached by that very path.
HANDLE OpenPlainFileAt(const std::wstring& path, DWORD access, DWORD disposition) {
  // The folder first, held so that it keeps its name and place (and so do the folders above it,
  // which cannot be renamed while something inside is open): a file made in it is made there.
  const size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  std::wstring folderPath = path.substr(0, cut);
  if (folderPath.size() == 2 && folderPath[1] == L':') folderPath += L'\\';
  const HANDLE folder = OpenFolderHeld(folderPath);
  if (folder == INVALID_HANDLE_VALUE) return folder;
  struct Closer {
    HANDLE h;
    ~Closer() { CloseHandle(h); }
  } closeFolder{folder};
  if (!IsPlainFolder(folder) || !IsAtPath(folder, folderPath)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE file =
      CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
      info.nNumberOfLinks != 1 || !IsAtPath(file, path)) {
    CloseHandle(file);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

}  // namespace

bool RemoveFileWithoutLinksWide(const std::wstring& path) {
  const HANDLE file = OpenPlainFileAt(path, DELETE, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILE_DISPOSITION_INFO disposition{TRUE};
  const bool removed =
      SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
  const DWORD error = GetLastError();
  CloseHandle(file);
  SetLastError(removed ? ERROR_SUCCESS : error);
  return removed;
}

void* OpenForAppendWithoutLinksWide(const std::wstring& path) {
  return OpenPlainFileAt(path, FILE_APPEND_DATA, OPEN_ALWAYS);
}

PinnedFile::PinnedFile(const std::wstring& path, std::span<const uint8_t> expected) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER size{};
  bool same = GetFileSizeEx(file, &size) && uint64_t(size.QuadPart) == expected.size();
  std::vector<uint8_t> buffer(1 << 16);
  for (size_t done = 0; same && done < expected.size();) {
    const DWORD want = DWORD(std::min(buffer.size(), expected.size() - done));
    DWORD got = 0;
    same = ReadFile(file, buffer.data(), want, &got, nullptr) && got == want &&
           std::equal(buffer.begin(), buffer.begin() + got, expected.begin() + done);
    done += got;
  }
  if (!same) {
    CloseHandle(file);
    SetLastError(ERROR_INVALID_DATA);
    return;
  }
  handle_ = file;
}

PinnedFile::~PinnedFile() { Release(); }

PinnedFile::PinnedFile(PinnedFile&& other) noexcept : handle_(other.handle_) {
  other.handle_ = nullptr;
}

PinnedFile& PinnedFile::operator=(PinnedFile&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

void PinnedFile::Release() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

void* LoadModuleByPath(const std::wstring& path) {
  constexpr DWORD kDllLoadDir = 0x00000100;  // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
  constexpr DWORD kSystem32 = 0x00000800;    // LOAD_LIBRARY_SEARCH_SYSTEM32
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, kDllLoadDir | kSystem32);
  // A system without the search flags (before the update that added them) refuses them: there
  // the altered search path at least looks in the module's folder before the program's.
  if (!module && GetLastError() == ERROR_INVALID_PARAMETER)
    module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return nullptr;
  // The module loaded is the file asked for, not one of the same name loaded before.
  wchar_t loaded[MAX_PATH * 2];
  const DWORD n = GetModuleFileNameW(module, loaded, DWORD(std::size(loaded)));
  if (n == 0 || n >= std::size(loaded) || !SamePath(std::wstring(loaded, n), path)) {
    FreeLibrary(module);
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return module;
}

bool LimitDllSearchToSystem() {
  constexpr DWORD kSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto set = kernel ? reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void (*)()>(
                          GetProcAddress(kernel, "SetDefaultDllDirectories")))
                    : nullptr;
  return set && set(kSystem32);
}

}  // namespace setupkit
