#pragma once
// The captions of the wizard's page table, in its order: the names under which the setup data
// enables the pages, and their settings sections. The frame and the tests that walk it take them
// from here.

namespace setupkit {

inline constexpr char kPageWelcome[] = "\xBB\xB6\xD3\xAD\xD2\xB3\xC3\xE6";  // 欢迎页面
inline constexpr char kPageLicence[] = "\xB0\xB2\xD7\xB0\xD0\xAD\xD2\xE9";  // 安装协议
inline constexpr char kPageReadme[] =
    "\xC8\xED\xBC\xFE\xCA\xB9\xD3\xC3\xCB\xB5\xC3\xF7";  // 软件使用说明
inline constexpr char kPageStartFolder[] =
    "\xBF\xAA\xCA\xBC\xB2\xCB\xB5\xA5\xCE\xC4\xBC\xFE\xBC\xD0";  // 开始菜单文件夹
inline constexpr char kPageComponents[] = "\xB0\xB2\xD7\xB0\xD7\xE9\xBC\xFE\xB0\xFC";  // 安装组件包
inline constexpr char kPageInstallFolder[] =
    "\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0";                              // 安装文件夹
inline constexpr char kPageTasks[] = "\xB8\xBD\xBC\xD3\xC8\xCE\xCE\xF1";     // 附加任务
inline constexpr char kPageReady[] = "\xC8\xB7\xC8\xCF\xB0\xB2\xD7\xB0";     // 确认安装
inline constexpr char kPageProgress[] = "\xB0\xB2\xD7\xB0\xBD\xF8\xB3\xCC";  // 安装进程
inline constexpr char kPageFinish[] = "\xB0\xB2\xD7\xB0\xBD\xE1\xCA\xF8";    // 安装结束

// All ten, in the order the wizard walks them.
inline constexpr const char* kPageCaptions[10] = {
    kPageWelcome,       kPageLicence, kPageReadme, kPageStartFolder, kPageComponents,
    kPageInstallFolder, kPageTasks,   kPageReady,  kPageProgress,    kPageFinish,
};

}  // namespace setupkit
