#pragma once
// The GBK words of the setup data the tests use, shared by the native and the Windows tests
// (test_support.h, beside it, needs the sandbox, which the Windows tests do not build).
#include <string>

namespace setupkit::test {

// 操作系统\默认安装文件夹
inline const std::string kInstallAlias =
    "\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\\xC4\xAC\xC8\xCF\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0";
inline const std::string kStartMenu = "\xBF\xAA\xCA\xBC\xB2\xCB\xB5\xA5";            // 开始菜单
inline const std::string kDesktop = "\xD7\xC0\xC3\xE6";                              // 桌面
inline const std::string kQuickLaunch = "\xBF\xEC\xCB\xD9\xC6\xF4\xB6\xAF\xC0\xB8";  // 快速启动栏
inline const std::string kStartup = "\xC6\xF4\xB6\xAF";                              // 启动
inline const std::string kDemoProduct = "\xD1\xDD\xCA\xBE";                          // 演示
// [安装文件夹]
inline const std::string kInstallFolderAlias = "[\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0]";

}  // namespace setupkit::test
