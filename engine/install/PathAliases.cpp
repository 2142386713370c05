#include "engine/install/PathAliases.h"

#include "common/text.h"

namespace setupkit {
namespace {

struct FolderAlias {
  std::string_view alias;
  const char* envBase;    // null: the installation folder
  bool absolute = false;  // no base: the rest is an absolute path
};

// Tried in order; the first match ends the expansion.
const FolderAlias kFolderAliases[] = {
    {"\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\\xC4\xAC\xC8\xCF\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0",
     nullptr},  // 操作系统\默认安装文件夹
    {"\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\Program Files", "PROGRAMFILES"},  // 操作系统\Program Files
    {"\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\Windows", "WINDIR"},              // 操作系统\Windows
    {"\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\Documents and "
     "Settings\\\xB5\xC7\xC2\xBC\xD3\xC3\xBB\xA7\\Local Settings\\Application Data",
     "APPDATA"},  // 操作系统\Documents and Settings\登录用户\Local Settings\Application Data
    {"\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\Documents and Settings\\All Users",
     "ALLUSERSPROFILE"},  // 操作系统\Documents and Settings\All Users
    {"\xD6\xB8\xB6\xA8\xB0\xB2\xD7\xB0\xCE\xBB\xD6\xC3\\", nullptr, true},  // 指定安装位置\ (an absolute path follows)
    {"\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\Documents and Settings\\\xB5\xC7\xC2\xBC\xD3\xC3\xBB\xA7\\Local Settings\\Temp", "TEMP"},  // 操作系统\Documents and Settings\登录用户\Local Settings\Temp
};
constexpr std::string_view
    kUserProfileAlias =
        "\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\Documents and "
        "Settings\\\xB5\xC7\xC2\xBC\xD3\xC3\xBB\xA7";  // 操作系统\Documents and Settings\登录用户
constexpr std::string_view kSystemAlias = "\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3";  // 操作系统

}  // namespace

std::string TPathAliases::ExpandFolder(std::string_view text) const {
  auto env = [&](const char* name) { return GetEnv ? GetEnv(name) : std::string(); };
  for (const FolderAlias& a : kFolderAliases) {
    if (!StartsWithText(text, a.alias)) continue;
    std::string_view rest = text.substr(a.alias.size());
    if (a.absolute) return std::string(rest);
    return JoinPath(a.envBase ? env(a.envBase) : InstallFolder, rest);
  }
  std::string result(text);
  if (StartsWithText(result, kUserProfileAlias))
    result =
        JoinPath(env("USERPROFILE"), std::string_view(result).substr(kUserProfileAlias.size()));
  if (StartsWithText(result, kSystemAlias))
    result = JoinPath(env("SYSTEMDRIVE"), std::string_view(result).substr(kSystemAlias.size()));
  return result;
}

std::string TPathAliases::ExpandValueAliases(std::string_view text) const {
  constexpr std::string_view kInstallFolderAlias =
      "[\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0]";  // [安装文件夹]
  constexpr std::string_view kWindowsAlias = "[Windwos]";
  if (FindText(text, kInstallFolderAlias) != std::string_view::npos)
    return ReplaceFirstText(text, kInstallFolderAlias, InstallFolder);
  if (FindText(text, kWindowsAlias) != std::string_view::npos) {
    std::string root = GetEnv ? GetEnv("SYSTEMROOT") : std::string();
    if (EndsWithBackslash(root)) root.pop_back();
    return ReplaceFirstText(text, kWindowsAlias, root);
  }
  return std::string(text);
}

}  // namespace setupkit
