#include "engine/install/Shortcuts.h"

#include <utility>
#include <vector>

#include "common/text.h"
#include "engine/install/SystemChanges.h"

namespace setupkit {

namespace {

constexpr char kStartMenuWord[] = "\xBF\xAA\xCA\xBC\xB2\xCB\xB5\xA5";            // 开始菜单
constexpr char kDesktopWord[] = "\xD7\xC0\xC3\xE6";                              // 桌面
constexpr char kQuickLaunchWord[] = "\xBF\xEC\xCB\xD9\xC6\xF4\xB6\xAF\xC0\xB8";  // 快速启动栏
constexpr char kStartupWord[] = "\xC6\xF4\xB6\xAF";                              // 启动
constexpr char kQuickLaunchPath[] = "\\Microsoft\\Internet Explorer\\Quick Launch";
constexpr char kPinVerb[] = "\xCB\xF8\xB6\xA8\xB5\xBD\xC8\xCE\xCE\xF1\xC0\xB8";  // 锁定到任务栏

// The first item of a shortcut location, in the order of kLocationWords.
enum class LocationWord { StartMenu, Desktop, QuickLaunch, Startup };

constexpr std::pair<const char*, LocationWord> kLocationWords[] = {
    {kStartMenuWord, LocationWord::StartMenu},
    {kDesktopWord, LocationWord::Desktop},
    {kQuickLaunchWord, LocationWord::QuickLaunch},
    {kStartupWord, LocationWord::Startup},
};

// The base folder of a location word, "" when its condition does not hold.
std::string BaseFolder(const TShortcutContext& context, LocationWord word) {
  Platform& platform = context.platform;
  const TINSTALL_PROCESS_PARMS& options = context.options;
  switch (word) {
    case LocationWord::StartMenu: {
      if (!options.StartMenuShortcuts) return {};
      std::string base = GetSpecialFolder(platform, folder_id::kPrograms);
      return options.StartMenuFolder.empty() ? base : JoinPath(base, options.StartMenuFolder);
    }
    case LocationWord::Desktop:
      return options.DesktopShortcut ? GetSpecialFolder(platform, folder_id::kDesktop)
                                     : std::string();
    case LocationWord::QuickLaunch:
      return options.QuickLaunchShortcut
                 ? GetSpecialFolder(platform, folder_id::kAppData) + kQuickLaunchPath
                 : std::string();
    case LocationWord::Startup:
      return GetSpecialFolder(platform, folder_id::kCommonStartup);
  }
  return {};
}

}  // namespace

std::string GetSpecialFolder(Platform& platform, int folderId) {
  return platform.SpecialFolder(folderId);
}

std::string ShortcutFolder(const TShortcutContext& context, const std::string& location) {
  std::vector<std::string> items = SplitList(location, '\\');
  if (items.empty()) return {};
  for (const auto& [text, word] : kLocationWords) {
    if (!SameText(items.front(), text)) continue;
    items.erase(items.begin());
    std::string folder = BaseFolder(context, word);
    if (folder.empty()) return {};
    folder += '\\';
    folder += JoinList(items, '\\');
    if (EndsWithBackslash(folder)) folder.pop_back();
    return folder;
  }
  return {};
}

void CreateShortcut(const TShortcutContext& context, const TCOMPILE_SHOTCUT_DATA& record) {
  Platform& platform = context.platform;
  const std::string folder = ShortcutFolder(context, record.Location);
  if (folder.empty()) return;
  if (!platform.FolderExists(folder)) context.log.CreateFolders(folder);
  const std::string link = folder + "\\" + record.Name + ".lnk";
  if (platform.Exists(link)) (void)platform.RemoveFile(link);
  switch (record.Kind) {
    case 0:
      CreateLink(platform, folder, record.Name + ".lnk", record.Target, record.Arguments,
                 record.Description, record.IconFile.empty() ? record.Target : record.IconFile);
      context.log.AddFile(link, 0, 0);
      if (context.osMajor >= 6 && folder.find(kQuickLaunchPath) != std::string::npos)
        PinToTaskbar(platform, link);
      break;
    case 1:
      context.log.AddFile(
          CreateUrlShortcut(platform, record.Name, record.Target, folder, record.IconFile), 0, 0);
      break;
    case 2:
      if (record.Target.empty()) break;
      CreateLink(platform, folder, record.Name + ".lnk", record.Target, record.Arguments,
                 record.Description, record.IconFile);
      context.log.AddFile(link, 0, 0);
      break;
    default:
      break;
  }
}

void CreateShortcutRecord(const TShortcutContext& context, const std::string& location,
                          const std::string& name, const std::string& target) {
  TCOMPILE_SHOTCUT_DATA record;
  record.Location = location;
  record.Name = name;
  record.Target = target;
  CreateShortcut(context, record);
}

void CreateLink(Platform& platform, const std::string& folder, const std::string& fileName,
                const std::string& target, const std::string& arguments,
                const std::string& description, const std::string& iconFile) {
  ShellLink link;
  link.show = WindowShow::Normal;
  link.iconFile = iconFile;
  link.iconIndex = 0;
  link.arguments = arguments;
  link.description = description;
  link.target = target;
  link.workingFolder = FolderOf(target);
  // A link that cannot be saved is not reported.
  (void)platform.CreateShellLink(folder + "\\" + fileName, link);
}

std::string CreateUrlShortcut(Platform& platform, const std::string& name, const std::string& url,
                              const std::string& folder, const std::string& iconFile) {
  std::string path =
      (EndsWithBackslash(folder) ? folder : folder + "\\") + name + ".url";
  if (platform.Exists(path)) (void)platform.RemoveFile(path);
  platform.WriteUrlShortcut(path, url, iconFile);
  return path;
}

void PinToTaskbar(Platform& platform, const std::string& linkPath) {
  platform.InvokeVerbs(linkPath, kPinVerb);
}

}  // namespace setupkit
