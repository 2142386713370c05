#include "platform/platform.h"

#include "common/text.h"

namespace setupkit {

namespace {

// Position of the last backslash of a GBK path, stepping over double-byte characters, whose
// second byte may be 0x5C.
size_t LastBackslash(const std::string& path) {
  size_t found = std::string::npos;
  for (size_t i = 0; i < path.size(); ++i) {
    const auto b = uint8_t(path[i]);
    if (b >= 0x81 && b <= 0xFE && i + 1 < path.size()) {
      ++i;
    } else if (b == '\\' || b == '/') {
      found = i;
    }
  }
  return found;
}

std::string WithoutTrailingBackslashes(std::string path) {
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/') &&
         LastBackslash(path) == path.size() - 1)
    path.pop_back();
  return path;
}

}  // namespace

std::string Platform::DecimalSeparator() { return "."; }

std::string Platform::DisplayName(const std::string& path) {
  const std::string folder = WithoutTrailingBackslashes(path);
  const size_t slash = LastBackslash(folder);
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

std::optional<RootKey> RootKeyFromName(std::string_view name) {
  for (RootKey root : {RootKey::ClassesRoot, RootKey::CurrentUser, RootKey::LocalMachine,
                       RootKey::Users, RootKey::CurrentConfig})
    if (SameText(name, RootKeyName(root))) return root;
  return std::nullopt;
}

const char* RootKeyName(RootKey root) {
  switch (root) {
    case RootKey::ClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case RootKey::CurrentUser:
      return "HKEY_CURRENT_USER";
    case RootKey::LocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case RootKey::Users:
      return "HKEY_USERS";
    case RootKey::CurrentConfig:
      return "HKEY_CURRENT_CONFIG";
  }
  return "";
}

RegValue RegValue::String(const std::string& text) {
  return RegValue{reg_type::kSz, Bytes(text.begin(), text.end())};
}

RegValue RegValue::Dword(uint32_t value) {
  RegValue v{reg_type::kDword, Bytes(4)};
  StoreLE32(v.data.data(), value);
  return v;
}

RegValue RegValue::Binary(Bytes bytes) { return RegValue{reg_type::kBinary, std::move(bytes)}; }

bool RegValue::IsText() const {
  return type == reg_type::kSz || type == reg_type::kExpandSz || type == reg_type::kMultiSz;
}

std::string RegValue::Text() const { return std::string(data.begin(), data.end()); }

std::optional<uint32_t> RegValue::AsDword() const {
  if (type != reg_type::kDword || data.size() != 4) return std::nullopt;
  return LoadLE32(data.data());
}

std::optional<std::string> RegKey::GetString(const std::string& name) {
  auto v = GetValue(name);
  if (!v || (v->type != reg_type::kSz && v->type != reg_type::kExpandSz)) return std::nullopt;
  return v->Text();
}

std::string UrlShortcutText(const std::string& url, const std::string& iconFile) {
  std::string text = "[InternetShortcut]\r\nURL=" + url + "\r\n";
  if (!iconFile.empty()) text += "IconFile=" + iconFile + "\r\nIconIndex=0\r\n";
  return text;
}

bool Platform::FileExists(const std::string& path) {
  auto a = Attributes(path);
  return a && !(*a & file_attr::kDirectory);
}

bool Platform::FolderExists(const std::string& path) {
  auto a = Attributes(path);
  return a && (*a & file_attr::kDirectory);
}

bool IsPrivateFolderName(std::string_view name) {
  const std::string_view prefix = kPrivateFolderPrefix;
  if (name.size() != prefix.size() + 16 || !name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool Platform::IsPrivateFolder(const std::string& path) {
  const std::string folder = WithoutTrailingBackslashes(path);
  const size_t slash = folder.rfind('\\');
  if (slash == std::string::npos ||
      !IsPrivateFolderName(std::string_view(folder).substr(slash + 1)))
    return false;
  const std::string temp = TempFolder();
  return !temp.empty() && SameText(WithoutTrailingBackslashes(temp), folder.substr(0, slash));
}

bool Platform::CreateFolderTree(const std::string& path) {
  const std::string folder = WithoutTrailingBackslashes(path);
  if (folder.empty()) return false;
  if (FolderExists(folder)) return true;
  const size_t cut = LastBackslash(folder);
  if (cut != std::string::npos && cut > 0) {
    std::string parent = folder.substr(0, cut);
    // "C:" stands for the drive's root.
    if (parent.size() == 2 && parent[1] == ':') parent += '\\';
    if (parent != folder && !CreateFolderTree(parent)) return false;
  }
  // Someone else may have made it meanwhile; that is success too.
  return CreateFolder(folder) || FolderExists(folder);
}

std::string Platform::RandomName(const std::string& prefix, const std::string& suffix) {
  static constexpr char kHex[] = "0123456789abcdef";
  const Guid guid = NewGuid();
  std::string name = prefix;
  for (size_t i = 0; i < 8; ++i) {
    name += kHex[guid[i] >> 4];
    name += kHex[guid[i] & 15];
  }
  return name + suffix;
}

std::unique_ptr<File> Platform::CreateUniqueFile(const std::string& folder,
                                                 const std::string& prefix,
                                                 const std::string& suffix, std::string& path) {
  const std::string base = WithoutTrailingBackslashes(folder) + "\\";
  constexpr int kDraws = 16;
  for (int attempt = 0; attempt < kDraws; ++attempt) {
    path = base + RandomName(prefix, suffix);
    // A folder of that name refuses the open without saying it exists. The last draw is opened
    // all the same, so that LastError tells why there is no file.
    if (attempt + 1 < kDraws && Exists(path)) continue;
    if (auto file = OpenFile(path, FileAccess::Write, file_share::kNone, FileCreate::CreateNew))
      return file;
    // A name taken meanwhile draws another; anything else is the folder's answer.
    if (LastError() != os_error::kFileExists && LastError() != os_error::kAlreadyExists) break;
  }
  path.clear();
  return nullptr;
}

std::string Platform::SystemProgram(const std::string& name) {
  const std::string folder = SpecialFolder(folder_id::kSystem);
  return folder.empty() ? std::string() : WithoutTrailingBackslashes(folder) + "\\" + name;
}

Bytes Platform::ReadFileBytes(const std::string& path) {
  auto file = OpenFile(path, FileAccess::Read, file_share::kRead | file_share::kWrite,
                       FileCreate::OpenExisting);
  if (!file) throw PlatformError("cannot open " + path, LastError());
  Bytes data(size_t(file->Size()));
  size_t done = 0;
  while (done < data.size()) {
    const size_t n = file->Read(data.data() + done, data.size() - done);
    if (n == 0) break;
    done += n;
  }
  data.resize(done);
  return data;
}

void Platform::WriteFileBytes(const std::string& path, const void* data, size_t size) {
  auto file = OpenFile(path, FileAccess::Write, file_share::kNone, FileCreate::CreateAlways);
  if (!file) throw PlatformError("cannot create " + path, LastError());
  file->Write(data, size);
}

}  // namespace setupkit
