#pragma once
// Section, key and value texts of the setup data as the package stores them: GBK bytes, with the
// readable text beside each.

namespace setupkit::names {

inline constexpr char kYes[] = "\xCA\xC7";                                        // 是
inline constexpr char kEnabled[] = "\xC6\xF4\xD3\xC3";                            // 启用
inline constexpr char kSimplifiedChinese[] = "\xD6\xD0\xCE\xC4\xBC\xF2\xCC\xE5";  // 中文简体
inline constexpr char kProductNameVariable[] = "%\xB2\xFA\xC6\xB7\xC3\xFB\xB3\xC6%";  // %产品名称%
inline constexpr char kSectionCompile[] = "Compile";
inline constexpr char kKeyProductName[] = "\xB2\xFA\xC6\xB7\xC3\xFB\xB3\xC6";  // 产品名称
inline constexpr char kKeyProductVersion[] =
    "\xB2\xFA\xC6\xB7\xB0\xE6\xB1\xBE\xBA\xC5";                                  // 产品版本号
inline constexpr char kKeyAuthorName[] = "\xD7\xF7\xD5\xDF\xC3\xFB\xB3\xC6";     // 作者名称
inline constexpr char kKeyAuthorWebsite[] = "\xD7\xF7\xD5\xDF\xCD\xF8\xD5\xBE";  // 作者网站
inline constexpr char kKeyShowLoadProgress[] =
    "\xCF\xD4\xCA\xBE\xBC\xD3\xD4\xD8\xBD\xF8\xB6\xC8";  // 显示加载进度
inline constexpr char kKeyBackgroundPicture[] = "\xB1\xB3\xBE\xB0\xCD\xBC\xC6\xAC";  // 背景图片
inline constexpr char kKeyBackgroundMusic[] = "\xB1\xB3\xBE\xB0\xD2\xF4\xC0\xD6";    // 背景音乐
inline constexpr char kKeyMessageBefore[] =
    "\xB0\xB2\xD7\xB0\xC7\xB0\xA3\xAC\xB5\xAF\xB3\xF6\xD0\xC5\xCF\xA2\xCC\xE1\xCA\xBE";  // 安装前，弹出信息提示
inline constexpr char kKeyRebootAfterFinish[] =
    "\xCD\xEA\xB3\xC9\xBA\xF3\xA3\xAC\xD6\xD8\xC6\xF4\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3";  // 完成后，重启操作系统
inline constexpr char kKeyMessageAfter[] =
    "\xCD\xEA\xB3\xC9\xBA\xF3\xA3\xAC\xB5\xAF\xB3\xF6\xCC\xE1\xCA\xBE\xD0\xC5\xCF\xA2";  // 完成后，弹出提示信息
inline constexpr char kKeyLinkAfter[] =
    "\xCD\xEA\xB3\xC9\xBA\xF3\xA3\xAC\xB5\xAF\xB3\xF6\xCD\xF8\xD2\xB3\xC1\xB4\xBD\xD3";  // 完成后，弹出网页链接
inline constexpr char kSectionStartMenuFolder[] =
    "\xBF\xAA\xCA\xBC\xB2\xCB\xB5\xA5\xCE\xC4\xBC\xFE\xBC\xD0";  // 开始菜单文件夹
inline constexpr char kKeyDefaultFolderName[] =
    "\xC4\xAC\xC8\xCF\xCE\xC4\xBC\xFE\xBC\xD0\xC3\xFB";  // 默认文件夹名
inline constexpr char kSectionInstallFolder[] =
    "\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0";  // 安装文件夹
inline constexpr char kKeyDefaultInstallPath[] =
    "\xC4\xAC\xC8\xCF\xB0\xB2\xD7\xB0\xC2\xB7\xBE\xB6";  // 默认安装路径
inline constexpr char kKeyAutoLocate[] =
    "\xD7\xD4\xB6\xAF\xB6\xA8\xCE\xBB\xC4\xAC\xC8\xCF\xB0\xB2\xD7\xB0\xC2\xB7\xBE\xB6";  // 自动定位默认安装路径
inline constexpr char kSectionAdditionalTasks[] = "\xB8\xBD\xBC\xD3\xC8\xCE\xCE\xF1";  // 附加任务
inline constexpr char kKeyDesktopShortcut[] =
    "\xB4\xB4\xBD\xA8\xD7\xC0\xC3\xE6\xBF\xEC\xBD\xDD\xB7\xBD\xCA\xBD";  // 创建桌面快捷方式
inline constexpr char kKeyQuickLaunchShortcut[] =
    "\xB4\xB4\xBD\xA8\xBF\xEC\xCB\xD9\xC6\xF4\xB6\xAF\xC0\xB8\xBF\xEC\xBD\xDD\xB7\xBD\xCA"
    "\xBD";  // 创建快速启动栏快捷方式
inline constexpr char kSectionFinished[] = "\xB0\xB2\xD7\xB0\xBD\xE1\xCA\xF8";  // 安装结束
inline constexpr char kKeyRunApp[] =
    "\xC6\xF4\xB6\xAF\xD3\xA6\xD3\xC3\xB3\xCC\xD0\xF2";  // 启动应用程序
inline constexpr char kKeyStartPage[] =
    "\xC9\xE8\xD6\xC3\xC4\xAC\xC8\xCF\xD6\xF7\xD2\xB3";  // 设置默认主页
inline constexpr char kKeyReadme[] = "\xC6\xF4\xB6\xAFReadme\xCE\xC4\xBC\xFE";  // 启动Readme文件
inline constexpr char kKeyUninstaller[] = "\xD0\xB6\xD4\xD8\xB3\xCC\xD0\xF2";   // 卸载程序
inline constexpr char kKeyUninstallerName[] =
    "\xD0\xB6\xD4\xD8\xB3\xCC\xD0\xF2\xC3\xFB\xB3\xC6";  // 卸载程序名称
inline constexpr char kKeyUninstallerPlace[] =
    "\xD0\xB6\xD4\xD8\xB3\xCC\xD0\xF2\xB4\xE6\xB7\xC5\xCE\xBB\xD6\xC3";  // 卸载程序存放位置
inline constexpr char kKeyUninstallerShortcutPlace[] =
    "\xD0\xB6\xD4\xD8\xB3\xCC\xD0\xF2\xBF\xEC\xBD\xDD\xB7\xBD\xCA\xBD\xB4\xE6\xB7\xC5\xCE\xBB\xD6"
    "\xC3";  // 卸载程序快捷方式存放位置
inline constexpr char kKeyLanguagePacks[] = "\xB6\xE0\xD3\xEF\xD1\xD4\xB0\xFC";  // 多语言包
// Read by the build only: the version block of the setup program and the uninstaller, and the
// package-manager manifest.
inline constexpr char kKeyProductDescription[] = "\xB2\xFA\xC6\xB7\xCB\xB5\xC3\xF7";  // 产品说明
inline constexpr char kKeyCopyright[] = "\xB0\xE6\xC8\xA8\xD0\xC5\xCF\xA2";  // 版权信息

}  // namespace setupkit::names
