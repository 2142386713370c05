// The sandbox machine: its defaults, its saved state, the shell, the system and the dialogs.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/text.h"
#include "platform/sandbox/gbk_text.h"
#include "platform/sandbox/sandbox_internal.h"

namespace fs = std::filesystem;

namespace setupkit {

using namespace sandbox_detail;

namespace {

constexpr const char* kRegistryFile = "registry.reg";
constexpr const char* kAttributesFile = "attributes.txt";

// The shell verbs of a Simplified Chinese system.
constexpr const char* kOpenVerb = "\xB4\xF2\xBF\xAA(&O)";  // 打开(&O)
constexpr const char* kPinVerb =
    "\xCB\xF8\xB6\xA8\xB5\xBD\xC8\xCE\xCE\xF1\xC0\xB8(&K)";  // 锁定到任务栏(&K)
constexpr const char* kUnpinVerb =
    "\xB4\xD3\xC8\xCE\xCE\xF1\xC0\xB8\xCD\xD1\xC0\xEB(&K)";  // 从任务栏脱离(&K)
constexpr const char* kEnglishPinVerb = "Pin to Tas&kbar";
constexpr const char* kEnglishUnpinVerb = "Unpin from Tas&kbar";

const std::pair<const char*, const char*> kDefaultEnvironment[] = {
    {"ALLUSERSPROFILE", "C:\\ProgramData"},
    {"APPDATA", "C:\\Users\\Administrator\\AppData\\Roaming"},
    {"CommonProgramFiles", "C:\\Program Files\\Common Files"},
    {"COMPUTERNAME", "WIN7-PC"},
    {"ComSpec", "C:\\Windows\\system32\\cmd.exe"},
    {"HOMEDRIVE", "C:"},
    {"HOMEPATH", "\\Users\\Administrator"},
    {"LOCALAPPDATA", "C:\\Users\\Administrator\\AppData\\Local"},
    {"OS", "Windows_NT"},
    {"Path", "C:\\Windows\\system32;C:\\Windows;C:\\Windows\\System32\\Wbem"},
    {"PROCESSOR_ARCHITECTURE", "x86"},
    {"ProgramData", "C:\\ProgramData"},
    {"ProgramFiles", "C:\\Program Files"},
    {"PUBLIC", "C:\\Users\\Public"},
    {"SystemDrive", "C:"},
    {"SystemRoot", "C:\\Windows"},
    {"TEMP", "C:\\Users\\Administrator\\AppData\\Local\\Temp"},
    {"TMP", "C:\\Users\\Administrator\\AppData\\Local\\Temp"},
    {"USERDOMAIN", "WIN7-PC"},
    {"USERNAME", "Administrator"},
    {"USERPROFILE", "C:\\Users\\Administrator"},
    {"windir", "C:\\Windows"},
};

constexpr const char* kRoaming = "C:\\Users\\Administrator\\AppData\\Roaming";
constexpr const char* kUserStartMenu =
    "C:\\Users\\Administrator\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu";
constexpr const char* kCommonStartMenu = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu";

const std::pair<int, std::string> kDefaultFolders[] = {
    {folder_id::kDesktop, "C:\\Users\\Administrator\\Desktop"},
    {folder_id::kDesktopDirectory, "C:\\Users\\Administrator\\Desktop"},
    {folder_id::kPrograms, std::string(kUserStartMenu) + "\\Programs"},
    {folder_id::kPersonal, "C:\\Users\\Administrator\\Documents"},
    {folder_id::kFavorites, "C:\\Users\\Administrator\\Favorites"},
    {folder_id::kStartup, std::string(kUserStartMenu) + "\\Programs\\Startup"},
    {folder_id::kRecent, std::string(kRoaming) + "\\Microsoft\\Windows\\Recent"},
    {folder_id::kSendTo, std::string(kRoaming) + "\\Microsoft\\Windows\\SendTo"},
    {folder_id::kStartMenu, kUserStartMenu},
    {folder_id::kFonts, "C:\\Windows\\Fonts"},
    {folder_id::kTemplates, std::string(kRoaming) + "\\Microsoft\\Windows\\Templates"},
    {folder_id::kCommonStartMenu, kCommonStartMenu},
    {folder_id::kCommonPrograms, std::string(kCommonStartMenu) + "\\Programs"},
    {folder_id::kCommonStartup, std::string(kCommonStartMenu) + "\\Programs\\Startup"},
    {folder_id::kCommonDesktopDirectory, "C:\\Users\\Public\\Desktop"},
    {folder_id::kAppData, kRoaming},
    {folder_id::kLocalAppData, "C:\\Users\\Administrator\\AppData\\Local"},
    {folder_id::kCommonAppData, "C:\\ProgramData"},
    {folder_id::kWindows, "C:\\Windows"},
    {folder_id::kSystem, "C:\\Windows\\system32"},
    {folder_id::kProgramFiles, "C:\\Program Files"},
    {folder_id::kProfile, "C:\\Users\\Administrator"},
    {folder_id::kProgramFilesCommon, "C:\\Program Files\\Common Files"},
    {folder_id::kCommonDocuments, "C:\\Users\\Public\\Documents"},
};

int ShowNumber(WindowShow show) {
  switch (show) {
    case WindowShow::Hidden:
      return 0;
    case WindowShow::Normal:
      return 1;
    case WindowShow::Maximized:
      return 3;
    case WindowShow::Minimized:
      return 7;
  }
  return 1;
}

WindowShow ShowFromNumber(int n) {
  switch (n) {
    case 0:
      return WindowShow::Hidden;
    case 3:
      return WindowShow::Maximized;
    case 7:
      return WindowShow::Minimized;
    default:
      return WindowShow::Normal;
  }
}

// Written beside the target first, so a failed write never leaves half a file.
void WriteHostFile(const fs::path& path, const std::string& bytes) {
  const fs::path temp = path.string() + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw PlatformError("cannot write " + temp.string(), os_error::kAccessDenied);
  }
  fs::rename(temp, path);
}

std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

SandboxPlatform::SandboxPlatform(fs::path root) : root_(std::move(root)) {
  for (const auto& [name, value] : kDefaultEnvironment) SetEnvironmentVariable(name, value);
  for (const auto& [id, path] : kDefaultFolders) specialFolders_[id] = path;
  fs::create_directories(root_);
  if (!fs::is_directory(root_ / "C")) MakeDefaultMachine();
  LoadRegistry();
  LoadAttributes();
}

SandboxPlatform::~SandboxPlatform() {
  try {
    Save();
  } catch (...) {
    // A destructor cannot report; Save() is there for callers who want to know.
  }
}

void SandboxPlatform::MakeDefaultMachine() {
  fs::create_directories(root_ / "C");
  // A machine without its standard folders would fail later in ways that hide the cause.
  const auto make = [this](const std::string& path) {
    if (!CreateFolderTree(path))
      throw PlatformError("cannot make the sandbox folder " + path, LastError());
  };
  for (const auto& [id, path] : specialFolders_) make(path);
  make(EnvironmentVariable("TEMP"));
  make(EnvironmentVariable("APPDATA") + "\\Microsoft\\Internet Explorer\\Quick Launch");
}

void SandboxPlatform::LoadRegistry() {
  const fs::path file = root_ / kRegistryFile;
  if (!fs::exists(file)) return;
  const std::string raw = ReadHostFile(file);
  std::optional<std::string> text;
  if (raw.size() >= 2 && uint8_t(raw[0]) == 0xFF && uint8_t(raw[1]) == 0xFE) {
    std::u16string wide;
    for (size_t i = 2; i + 1 < raw.size(); i += 2)
      wide += char16_t(uint8_t(raw[i]) | uint8_t(raw[i + 1]) << 8);
    text = sandbox_text::Utf16ToGbk(wide);
  } else {
    const bool bom = raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0;
    text = sandbox_text::Utf8ToGbk(std::string_view(raw).substr(bom ? 3 : 0));
  }
  if (!text) throw DataError("registry.reg holds text without a GBK form");
  ReadRegText(*text, registry_);
}

void SandboxPlatform::LoadAttributes() {
  std::istringstream in(ReadHostFile(root_ / kAttributesFile));
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    char* end = nullptr;
    const unsigned long value = std::strtoul(line.c_str(), &end, 16);
    if (end != line.c_str() + tab) continue;  // not a line this class wrote
    attributes_[line.substr(tab + 1)] = uint32_t(value);
  }
}

void SandboxPlatform::Save() {
  auto wide = sandbox_text::GbkToUtf16(RegistryText());
  if (!wide) throw DataError("registry holds text that is not GBK");
  std::string bytes = "\xFF\xFE";
  for (char16_t c : *wide) {
    bytes += char(c & 0xFF);
    bytes += char(c >> 8);
  }
  WriteHostFile(root_ / kRegistryFile, bytes);

  std::string attributes;
  char hex[16];
  for (const auto& [key, value] : attributes_) {
    std::snprintf(hex, sizeof hex, "%08x\t", unsigned(value));
    attributes += hex + key + "\n";
  }
  WriteHostFile(root_ / kAttributesFile, attributes);
}

// ---- environment and system ----

void SandboxPlatform::SetEnvironmentVariable(const std::string& name, const std::string& value) {
  environment_[Fold(name)] = value;
}

void SandboxPlatform::RemoveEnvironmentVariable(const std::string& name) {
  environment_.erase(Fold(name));
}

std::string SandboxPlatform::EnvironmentVariable(const std::string& name) {
  auto it = environment_.find(Fold(name));
  return it == environment_.end() ? std::string() : it->second;
}

void SandboxPlatform::SetSpecialFolder(int folderId, const std::string& path) {
  specialFolders_[folderId] = path;
}

std::string SandboxPlatform::SpecialFolder(int folderId) {
  auto it = specialFolders_.find(folderId);
  return it == specialFolders_.end() ? std::string() : it->second;
}

std::string SandboxPlatform::TempFolder() {
  // GetTempPath's order of places.
  std::string folder;
  for (const char* name : {"TMP", "TEMP", "USERPROFILE"}) {
    folder = EnvironmentVariable(name);
    if (!folder.empty()) break;
  }
  if (folder.empty()) folder = SpecialFolder(folder_id::kWindows);
  if (!EndsWithBackslash(folder)) folder += '\\';
  return folder;
}

std::string SandboxPlatform::ProtectedDataFolder(const std::string& name) {
  const std::string folder = JoinPath(SpecialFolder(folder_id::kCommonAppData), name);
  return CreateFolderTree(folder) ? folder : std::string();
}

std::string SandboxPlatform::PrivateFolderParent() {
  if (!elevated_) return TempFolder();
  return JoinPath(SpecialFolder(folder_id::kWindows), "Temp") + "\\";
}

std::string SandboxPlatform::CreatePrivateFolder() {
  // The machine has one user and no access lists: a fresh random name in the right place, held,
  // is what there is to check.
  const std::string parent = PrivateFolderParent();
  if (!CreateFolderTree(parent)) return {};
  for (int attempt = 0; attempt < 8; ++attempt) {
    static constexpr char kHex[] = "0123456789abcdef";
    const Guid g = NewGuid();
    std::string folder = parent + kPrivateFolderPrefix;
    for (size_t i = 0; i < 8; ++i) {
      folder += kHex[g[i] >> 4];
      folder += kHex[g[i] & 15];
    }
    if (CreateFolder(folder)) {
      Resolved made;
      if (Resolve(folder, made)) heldFolders_.insert(made.key);
      return folder;
    }
    if (LastError() != os_error::kAlreadyExists) return {};
  }
  return {};
}

bool SandboxPlatform::IsPrivateFolder(const std::string& path) {
  std::string folder = path;
  while (EndsWithBackslash(folder)) folder.pop_back();
  const size_t slash = folder.rfind('\\');
  return slash != std::string::npos &&
         IsPrivateFolderName(std::string_view(folder).substr(slash + 1)) &&
         SameText(folder.substr(0, slash + 1), PrivateFolderParent());
}

std::unique_ptr<File> SandboxPlatform::OpenProgramFile() {
  // One program runs on this machine: the file at its path is the one it was started from.
  return OpenFile(programPath_, FileAccess::Read, file_share::kRead, FileCreate::OpenExisting);
}

Guid SandboxPlatform::NewGuid() {
  if (guids_.empty()) return setupkit::NewGuid();
  const Guid next = guids_.front();
  guids_.pop_front();
  return next;
}

bool SandboxPlatform::RestartWindows() {
  JournalEntry e;
  e.kind = JournalKind::Restart;
  journal_.push_back(e);
  return true;
}

MessageAnswer SandboxPlatform::ShowMessage(const std::string& text, const std::string& caption,
                                           MessageButtons buttons, MessageIcon icon) {
  JournalEntry e;
  e.kind = JournalKind::MessageBox;
  e.text = text;
  e.caption = caption;
  e.buttons = buttons;
  e.icon = icon;
  if (!answers_.empty()) {
    e.answer = answers_.front();
    answers_.pop_front();
  } else {
    e.answer = buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
  }
  journal_.push_back(e);
  return e.answer;
}

// ---- shell ----

StartResult SandboxPlatform::Started(const JournalEntry& entry) {
  journal_.push_back(entry);
  if (startHandler_) return startHandler_(entry);
  StartResult result;
  const bool drivePath = entry.kind == JournalKind::Execute && entry.path.size() >= 3 &&
                         entry.path[1] == ':' && entry.path[2] == '\\';
  if (drivePath && !Exists(entry.path)) {
    result.error = os_error::kFileNotFound;
    return result;
  }
  result.started = true;
  result.waited = entry.waited;
  return result;
}

StartResult SandboxPlatform::Execute(const ExecuteRequest& request) {
  JournalEntry e;
  e.kind = JournalKind::Execute;
  e.path = request.file;
  e.verb = request.verb;
  e.parameters = request.parameters;
  e.directory = request.directory;
  e.show = request.show;
  e.waited = request.wait.wait;
  e.asDesktopUser = request.asDesktopUser;
  return Started(e);
}

StartResult SandboxPlatform::StartProcess(const ProcessRequest& request) {
  JournalEntry e;
  e.kind = JournalKind::StartProcess;
  e.path = request.commandLine;
  e.show = request.show;
  e.waited = request.wait.wait;
  e.idlePriority = request.idlePriority;
  e.environment = request.environment;
  return Started(e);
}

bool SandboxPlatform::CreateShellLink(const std::string& linkPath, const ShellLink& link) {
  const std::string text =
      "[ShellLink]\r\nTarget=" + link.target + "\r\nArguments=" + link.arguments +
      "\r\nWorkingFolder=" + link.workingFolder + "\r\nDescription=" + link.description +
      "\r\nIconFile=" + link.iconFile + "\r\nIconIndex=" + std::to_string(link.iconIndex) +
      "\r\nShow=" + std::to_string(ShowNumber(link.show)) + "\r\n";
  auto file = OpenFile(linkPath, FileAccess::Write, file_share::kNone, FileCreate::CreateAlways);
  if (!file) return false;
  try {
    file->Write(text.data(), text.size());
  } catch (const PlatformError& e) {
    return Fail(e.code());
  }
  JournalEntry e;
  e.kind = JournalKind::ShellLink;
  e.path = linkPath;
  e.link = link;
  journal_.push_back(e);
  return true;
}

std::optional<ShellLink> SandboxPlatform::ReadShellLink(const std::string& linkPath) {
  if (!FileExists(linkPath)) return std::nullopt;
  const Bytes bytes = ReadFileBytes(linkPath);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string line;
  if (!std::getline(in, line) || line != "[ShellLink]\r") return std::nullopt;
  ShellLink link;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "Target") link.target = value;
    if (key == "Arguments") link.arguments = value;
    if (key == "WorkingFolder") link.workingFolder = value;
    if (key == "Description") link.description = value;
    if (key == "IconFile") link.iconFile = value;
    if (key == "IconIndex") link.iconIndex = std::atoi(value.c_str());
    if (key == "Show") link.show = ShowFromNumber(std::atoi(value.c_str()));
  }
  return link;
}

void SandboxPlatform::WriteUrlShortcut(const std::string& path, const std::string& url,
                                       const std::string& iconFile) {
  WriteFileBytes(path, UrlShortcutText(url, iconFile));
  JournalEntry e;
  e.kind = JournalKind::UrlShortcut;
  e.path = path;
  e.parameters = url;
  journal_.push_back(e);
}

std::vector<std::string> SandboxPlatform::VerbsOf(const std::string& path) {
  std::vector<std::string> verbs{englishVerbs_ ? "&Open" : kOpenVerb};
  if (Fold(path).ends_with(".lnk")) {
    if (IsPinned(path))
      verbs.push_back(englishVerbs_ ? kEnglishUnpinVerb : kUnpinVerb);
    else
      verbs.push_back(englishVerbs_ ? kEnglishPinVerb : kPinVerb);
  }
  return verbs;
}

bool SandboxPlatform::IsPinned(const std::string& linkPath) {
  Resolved r;
  return Resolve(linkPath, r) && pinned_.count(Fold(r.key)) > 0;
}

int SandboxPlatform::InvokeVerbs(const std::string& path, const std::string& nameContains) {
  Resolved r;
  if (!Resolve(path, r) || !r.exists)
    throw PlatformError("the shell has no item " + path, os_error::kFileNotFound);
  int invoked = 0;
  for (const std::string& verb : VerbsOf(path)) {
    if (verb.find(nameContains) == std::string::npos) continue;
    const std::string key = Fold(r.key);
    if (verb == kUnpinVerb || verb == kEnglishUnpinVerb)
      pinned_.erase(key);
    else if (verb == kPinVerb || verb == kEnglishPinVerb)
      pinned_.insert(key);
    JournalEntry e;
    e.kind = JournalKind::Verb;
    e.path = path;
    e.verb = verb;
    journal_.push_back(e);
    ++invoked;
  }
  return invoked;
}

std::string JournalEntry::Describe() const {
  switch (kind) {
    case JournalKind::Execute:
      return "execute " + (verb.empty() ? std::string("(default)") : verb) + " \"" + path + "\"" +
             (parameters.empty() ? "" : " " + parameters) +
             (directory.empty() ? "" : " in \"" + directory + "\"") + (waited ? " (waited)" : "") +
             (asDesktopUser ? " (as the desktop user)" : "");
    case JournalKind::StartProcess:
      return "run " + path + (waited ? " (waited)" : "");
    case JournalKind::ShellLink:
      return "link \"" + path + "\" -> \"" + link.target + "\"" +
             (link.arguments.empty() ? "" : " " + link.arguments);
    case JournalKind::UrlShortcut:
      return "url shortcut \"" + path + "\" -> " + parameters;
    case JournalKind::Verb:
      return "verb " + verb + " on \"" + path + "\"";
    case JournalKind::Restart:
      return "restart Windows";
    case JournalKind::MessageBox: {
      static const char* const answers[] = {"OK", "Cancel", "Yes", "No"};
      return "message box \"" + caption + "\": " + text + " -> " + answers[int(answer)];
    }
  }
  return "";
}

}  // namespace setupkit
