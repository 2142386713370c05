// The parts of the uninstall log that touch the machine: recording during an install and the
// removal the uninstaller performs.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "common/text.h"
#include "uninstall/UnsLib.h"

namespace setupkit {
namespace {

constexpr std::string_view kQuickLaunchFolder = "\\Microsoft\\Internet Explorer\\Quick Launch";
constexpr std::string_view kRunKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::string_view kRunKeyName =
    "\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::string_view kUnpinVerb =
    "\xB4\xD3\xC8\xCE\xCE\xF1\xC0\xB8\xCD\xD1\xC0\xEB";  // 从任务栏脱离

}  // namespace

std::pair<RootKey, std::string> SplitRegistryKey(std::string_view key) {
  std::string_view rest = key;
  for (int i = 0; i < 2; ++i) {
    size_t slash = rest.find('\\');
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  std::string_view rootName;
  if (size_t first = key.find('\\'); first != std::string_view::npos) {
    size_t second = key.find('\\', first + 1);
    rootName = key.substr(
        first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
  }
  return {RootKeyFromName(rootName).value_or(RootKey::CurrentUser), std::string(rest)};
}

TUnsLib::TUnsLib(Platform& platform) : FPlatform(platform), FVersionInfo(platform.GetOsVersion()) {}

void TUnsLib::CreateFolders(std::string_view path) {
  std::vector<std::string> parts = SplitPath(path, "\\");
  // A share ("\\server\share") is where a network path starts; it cannot be made.
  const bool share = path.starts_with("\\\\");
  const size_t rootParts = share ? 2 : 1;
  if (parts.size() < rootParts) return;
  std::string folder = share ? "\\\\" + parts[0] + "\\" + parts[1] : parts[0];
  for (size_t i = rootParts; i < parts.size(); ++i) {
    folder += "\\" + parts[i];
    if (FPlatform.FolderExists(folder)) continue;
    // Only what was made is the product's to remove.
    if (!FPlatform.CreateFolder(folder)) return;
    AddFile(folder, 0, 1);
  }
}

void TUnsLib::RegisterUninstall(std::string_view exePath, std::string_view productName,
                                std::string_view productVersion, std::string_view website,
                                std::string_view publisher, std::string_view productKey,
                                std::string_view installFolder) {
  SetProductNames(productName, productKey);
  auto key = FPlatform.OpenKey(RootKey::LocalMachine,
                               std::string(kUninstallKeyBase) + std::string(productKey), true);
  if (!key) return;
  // Like a key that cannot be opened, a value that cannot be written is skipped silently.
  (void)key->SetString("DisplayIcon", std::string(exePath));
  (void)key->SetString("DisplayName", std::string(productName) + std::string(productVersion));
  (void)key->SetString("DisplayVersion", std::string(productVersion));
  (void)key->SetString("URLInfoAbout", std::string(website));
  (void)key->SetString("Publisher", std::string(publisher));
  // Appended rather than "\"" + ...: mingw's GCC 12 warns falsely about that insert.
  std::string quoted(1, '"');
  quoted.append(exePath).push_back('"');
  (void)key->SetString("UninstallString", quoted);
  // Package managers and administrators remove without the window.
  (void)key->SetString("QuietUninstallString", quoted + " /S");
  (void)key->SetString("Install Dir", std::string(installFolder));
  // The standard name, which administrators' tools read; "Install Dir" stays for what reads it.
  (void)key->SetString("InstallLocation", std::string(installFolder));
}

void TUnsLib::RegisterSizeAndDate(uint64_t installedBytes) {
  auto key = FPlatform.OpenKey(RootKey::LocalMachine,
                               std::string(kUninstallKeyBase) + FHeader.ProductKey, false);
  if (!key) return;
  (void)key->SetDword("EstimatedSize",
                      uint32_t(std::min<uint64_t>((installedBytes + 1023) / 1024, UINT32_MAX)));
  // FILETIME counts 100 ns from 1601, 134774 days before the Unix epoch.
  using namespace std::chrono;
  const auto unix100ns = duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(
      system_clock::now().time_since_epoch());
  const FileTime utc = FileTime(unix100ns.count()) + 116444736000000000ull;
  const int64_t localDays = int64_t(FPlatform.UtcToLocal(utc) / 864000000000ull) - 134774;
  const year_month_day day{sys_days{days{localDays}}};
  char date[16];
  std::snprintf(date, sizeof date, "%04d%02u%02u", int(day.year()), unsigned(day.month()),
                unsigned(day.day()));
  (void)key->SetString("InstallDate", date);
  (void)key->SetDword("NoModify", 1);
  (void)key->SetDword("NoRepair", 1);
}

void TUnsLib::SaveToFile(const std::string& fileName) {
  Bytes data = SaveToBytes();
  FPlatform.WriteFileBytes(fileName, data.data(), data.size());
}

void TUnsLib::LoadFromFile(const std::string& fileName) {
  // Others may go on reading and writing the log while we hold it.
  auto file = FPlatform.OpenFile(fileName, FileAccess::Read, file_share::kRead | file_share::kWrite,
                                 FileCreate::OpenExisting);
  if (!file) throw PlatformError("cannot open " + fileName, FPlatform.LastError());
  Bytes data(size_t(file->Size()));
  size_t have = 0;
  while (have < data.size()) {
    size_t n = file->Read(data.data() + have, data.size() - have);
    if (n == 0) break;
    have += n;
  }
  data.resize(have);
  LoadFromBytes(data);
}

void TUnsLib::Advance() {
  ++FStep;
  if (FOnUninstallProgress) FOnUninstallProgress(FStep, FStepCount);
}

void TUnsLib::Execute() {
  FStep = 1;
  FStepCount = int32_t(2 * FFiles.size() + FRegValues.size());
  FLeftovers.clear();
  FLeftFiles.clear();
  FLeftValues.clear();
  RunMarkedFiles();
  UnpinShortcuts();
  DeleteFiles();
  RemoveFolders();
  DeleteRegValues();
  DeleteRunValues();
  DeleteUninstallKey();
}

std::vector<std::string> TUnsLib::ProductFolders() {
  std::vector<std::string> folders;
  for (const TUnsFileEntry& f : FFiles)
    if (f.Kind == 1) folders.push_back(f.Path);
  if (FHeader.ProductKey.find_first_not_of('\\') == std::string::npos) return folders;
  auto key = FPlatform.OpenKey(RootKey::LocalMachine,
                               std::string(kUninstallKeyBase) + FHeader.ProductKey, false);
  const std::optional<std::string> installFolder =
      key ? key->GetString("Install Dir") : std::nullopt;
  // A drive's root is no product's folder.
  if (installFolder && installFolder->size() > 3) folders.push_back(*installFolder);
  return folders;
}

void TUnsLib::RunMarkedFiles() {
  const std::vector<std::string> folders = ProductFolders();
  auto isProducts = [&](const std::string& path) {
    for (const std::string& folder : folders)
      if (LiesBelow(path, folder)) return true;
    return false;
  };
  for (const TUnsFileEntry& f : FFiles) {
    if (f.Kind != 0 || !(f.Flags & kRunAtUninstallFlag)) continue;
    // The uninstaller runs elevated: a log that names a program elsewhere is not followed.
    if (!isProducts(f.Path)) continue;
    ExecuteRequest run;
    run.file = f.Path;
    run.directory = FolderOf(f.Path);
    run.show = WindowShow::Normal;
    run.wait.wait = true;
    run.wait.pollMilliseconds = 10;
    FPlatform.Execute(run);  // a file that does not open is the shell's to report
  }
}

void TUnsLib::UnpinShortcuts() {
  if (FVersionInfo.major < 6) return;
  for (const TUnsFileEntry& f : FFiles) {
    if (f.Kind != 0 || f.Path.find(kQuickLaunchFolder) == std::string::npos ||
        !f.Path.ends_with(".lnk") || !FPlatform.FileExists(f.Path))
      continue;
    FPlatform.InvokeVerbs(f.Path, std::string(kUnpinVerb));
  }
}

void TUnsLib::DeleteFiles() {
  for (const TUnsFileEntry& f : FFiles)
    if (f.Kind == 0 && !(f.Flags & kKeepFlag) && FPlatform.FileExists(f.Path)) {
      (void)FPlatform.SetAttributes(f.Path, file_attr::kNormal);
      if (!FPlatform.RemoveFile(f.Path) && FPlatform.FileExists(f.Path)) {
        FLeftovers.push_back("file " + f.Path);
        FLeftFiles.push_back(f);
      }
    }
  for (size_t i = 0; i < FFiles.size(); ++i) Advance();
}

void TUnsLib::RemoveFolders() {
  for (const TUnsFileEntry& f : FFiles)
    if (f.Kind == 1 && !(f.Flags & kKeepFlag)) RemoveFolderTree(f.Path);
  for (size_t i = 0; i < FFiles.size(); ++i) Advance();
}

void TUnsLib::RemoveFolderTree(const std::string& dir) {
  const std::optional<uint32_t> attributes = FPlatform.Attributes(dir);
  if (!attributes || !(*attributes & file_attr::kDirectory)) return;
  // A junction or link goes as itself; what it points to is nobody's to remove here.
  if (*attributes & file_attr::kReparsePoint) {
    (void)FPlatform.RemoveFolder(dir);
    return;
  }
  for (const FolderEntry& e : FPlatform.ListFolder(dir)) {
    if (!(e.attributes & file_attr::kDirectory)) return;  // a file stays, and so does dir
    RemoveFolderTree(dir + "\\" + e.name);
  }
  // A folder that cannot go stays, like one that still holds a file.
  (void)FPlatform.SetAttributes(dir, file_attr::kNormal);
  (void)FPlatform.RemoveFolder(dir);
}

void TUnsLib::DeleteRegValue(const std::string& key, const std::string& valueName) {
  if (key.empty()) return;
  auto [root, subkey] = SplitRegistryKey(key);
  // A key without a subkey names a root: no product's value lives there.
  if (subkey.find_first_not_of('\\') == std::string::npos) return;
  auto opened = FPlatform.OpenKey(root, subkey, false);
  if (!opened || valueName.empty()) return;
  const std::string name = valueName == "@" ? std::string() : valueName;
  if (!opened->DeleteValue(name) && opened->HasValue(name)) {
    FLeftovers.push_back("value " + key + "\\" + valueName);
    FLeftValues.push_back({key, valueName});
  }
}

void TUnsLib::KeepOnlyLeftovers() {
  std::vector<TUnsFileEntry> kept;
  for (const TUnsFileEntry& f : FFiles)
    if (f.Kind == 1 && FPlatform.FolderExists(f.Path)) kept.push_back(f);
  kept.insert(kept.end(), FLeftFiles.begin(), FLeftFiles.end());
  FFiles = std::move(kept);
  FRegValues = FLeftValues;
}

void TUnsLib::DeleteRegValues() {
  for (const TUnsRegEntry& r : FRegValues) {
    DeleteRegValue(r.Key, r.ValueName);
    Advance();
  }
}

void TUnsLib::DeleteRunValues() {
  std::unique_ptr<RegKey> key;
  for (const TUnsFileEntry& f : FFiles) {
    if (f.Kind != 0 || !(f.Flags & kRunKeyFlag) || (f.Flags & kKeepFlag)) continue;
    if (!key) key = FPlatform.OpenKey(RootKey::LocalMachine, std::string(kRunKey), false);
    if (!key) return;
    // The value the install wrote: named by the file, holding its path (quoted when it has a
    // blank). Another program's value of the same name stays.
    const std::string name = FileNameOf(f.Path);
    const std::optional<std::string> value = key->GetString(name);
    if (!value || !(SameText(*value, f.Path) || SameText(*value, "\"" + f.Path + "\""))) continue;
    if (!key->DeleteValue(name) && key->HasValue(name)) {
      FLeftovers.push_back("value " + std::string(kRunKeyName) + "\\" + name);
      FLeftValues.push_back({std::string(kRunKeyName), name});
    }
  }
}

void TUnsLib::DeleteUninstallKey() {
  // Without a product key the path names the Uninstall key itself, every product's entry in it.
  if (FHeader.ProductKey.find_first_not_of('\\') == std::string::npos) return;
  std::string key = std::string(kUninstallKeyBase) + FHeader.ProductKey;
  if (FPlatform.OpenKey(RootKey::LocalMachine, key, false))
    (void)FPlatform.DeleteKeyTree(RootKey::LocalMachine, key);
}

}  // namespace setupkit
