#include "platform/win32/private_folder.h"

#include <windows.h>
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

std::wstring CreatePrivateFolderWide(const std::wstring& parent) {
  const std::wstring sddl = PrivateFolderSecurity();
  if (sddl.empty()) return {};
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr))
    return {};
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};

  std::wstring base = parent;
  if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
  std::wstring result;
  DWORD error = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < kNameAttempts && error == ERROR_ALREADY_EXISTS; ++attempt) {
    const std::wstring name = RandomName();
    if (name.empty()) {
      error = ERROR_GEN_FAILURE;
      break;
    }
    // CreateDirectory fails on an existing name, so the folder is ours from its first moment.
    if (CreateDirectoryW((base + name).c_str(), &attributes)) {
      result = base + name;
      error = ERROR_SUCCESS;
    } else {
      error = GetLastError();
    }
  }
  LocalFree(descriptor);
  SetLastError(error);
  return result;
}

bool OnlyAdministratorsMayChange(const std::wstring& path) {
  DWORD size = 0;
  const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  GetFileSecurityW(path.c_str(), what, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<unsigned char> buffer(size);
  auto* descriptor = reinterpret_cast<PSECURITY_DESCRIPTOR>(buffer.data());
  if (!GetFileSecurityW(path.c_str(), what, descriptor, size, &size)) return false;
  auto trusted = [](PSID sid) {
    return IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           IsWellKnownSid(sid, WinLocalSystemSid);
  };
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !owner || !trusted(owner))
    return false;
  BOOL present = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return false;
  if (!present || !dacl) return false;  // no list lets everybody in
  constexpr ACCESS_MASK kChanging = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                    FILE_DELETE_CHILD | FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC |
                                    WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) return false;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    // Entries for the files inside count too: the journal is one of them.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & kChanging) && !trusted(const_cast<DWORD*>(&allowed->SidStart)))
      return false;
  }
  return true;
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
