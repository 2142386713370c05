#include "tools/manifest_schema.h"

#include <algorithm>
#include <limits>

#include "common/text.h"
#include "package/compile_info.h"
#include "package/setting_names.h"

namespace setupkit::schema {
namespace {

namespace n = names;

// Page captions.
constexpr char kWelcome[] = "\xBB\xB6\xD3\xAD\xD2\xB3\xC3\xE6";                 // 欢迎页面
constexpr char kLicence[] = "\xB0\xB2\xD7\xB0\xD0\xAD\xD2\xE9";                 // 安装协议
constexpr char kReadme[] = "\xC8\xED\xBC\xFE\xCA\xB9\xD3\xC3\xCB\xB5\xC3\xF7";  // 软件使用说明
constexpr char kComponents[] = "\xB0\xB2\xD7\xB0\xD7\xE9\xBC\xFE\xB0\xFC";      // 安装组件包
constexpr char kReady[] = "\xC8\xB7\xC8\xCF\xB0\xB2\xD7\xB0";                   // 确认安装
constexpr const char* kStartMenu = n::kSectionStartMenuFolder;    // 开始菜单文件夹
constexpr const char* kFolder = n::kSectionInstallFolder;         // 安装文件夹
constexpr const char* kTasks = n::kSectionAdditionalTasks;        // 附加任务
constexpr char kProgress[] = "\xB0\xB2\xD7\xB0\xBD\xF8\xB3\xCC";  // 安装进程
constexpr const char* kFinish = n::kSectionFinished;              // 安装结束

// Keys read by the pages.
constexpr char kPicture[] = "\xCD\xBC\xC6\xAC";                      // 图片
constexpr char kCompanyName[] = "\xB9\xAB\xCB\xBE\xC3\xFB\xB3\xC6";  // 公司名称
constexpr char kWebLink[] = "\xCD\xF8\xD6\xB7\xC1\xB4\xBD\xD3";      // 网址链接
constexpr char kLicenceFile[] = "\xD0\xAD\xD2\xE9\xCE\xC4\xBC\xFE";  // 协议文件
constexpr char kReadmeFile[] = "\xCB\xB5\xC3\xF7\xCE\xC4\xBC\xFE";   // 说明文件
constexpr char kAllowRename[] =
    "\xD4\xCA\xD0\xED\xD3\xC3\xBB\xA7\xD0\xDE\xB8\xC4\xCE\xC4\xBC\xFE\xBC\xD0\xC3\xFB\xB3"
    "\xC6";  // 允许用户修改文件夹名称
constexpr char kShowOption[] =
    "\xCF\xD4\xCA\xBE\xD3\xC3\xBB\xA7\xC9\xE8\xD6\xC3\xD1\xA1\xCF\xEE";  // 显示用户设置选项
constexpr char kAllowPathChange[] =
    "\xD4\xCA\xD0\xED\xD3\xC3\xBB\xA7\xD0\xDE\xB8\xC4\xB0\xB2\xD7\xB0\xC2\xB7\xBE\xB6";  // 允许用户修改安装路径
constexpr char kHintPicture[] = "\xCF\xD4\xCA\xBE\xB0\xB2\xD7\xB0\xCD\xBC\xC6\xAC";  // 显示安装图片

constexpr int64_t kMaxInt64 = std::numeric_limits<int64_t>::max();

const Word kForms[] = {
    {"appended", "the package follows the launcher in the setup program's file (the default)", 0},
    {"resource", "the package is the launcher's resource ISPA/MEDIA", 2},
    {"split", "a folder: the launcher, _Setup.dat and Data\\_NNNN.dat volumes", 1},
};

const Word kMethods[] = {
    {"store", "blocks stored as they are; fastest to build and install", 0},
    {"zlib", "each 5 MiB block deflated (the default)", 1},
    {"lzma", "each 5 MiB block a 7z archive (LZMA; x86 code through the branch filter)", 2},
    {"solid",
     "files packed together in 7z groups: the smallest packages; installs decode a group "
     "at a time",
     3},
};

const Word kKinds[] = {
    {"product", "a file of the product, written to its folder (the default)", kProductFile},
    {"resource", "a file the wizard reads (pictures, documents, music)", kWizardResource},
    {"component", "a file of an add-on's installer", kComponentProgram},
    {"language", "the language pack", kLanguageFile},
};

const Word kFlags[] = {
    {"overwrite",
     "write the file also when it exists; without it an existing file is kept (a product file's "
     "default)",
     kFlagOverwrite},
    {"run_key", "start the file at every logon (HKLM ...\\CurrentVersion\\Run)", kFlagRunKey},
    {"register", "register it as a COM server with regsvr32 (and unregister an old copy first)",
     kFlagRegister},
    {"self_install", "start it with -Install after copying (an old copy with -unInstall first)",
     kFlagSelfInstall},
    {"open", "open it once it is copied (elevated), and wait for it", kFlagOpen},
    {"registry_script", "import it with regedit /s, then delete it", kFlagRegistryScript},
    {"read_only", "give it the read-only attribute", kFlagReadOnly},
    {"hidden", "give it the hidden attribute", kFlagHidden},
    {"keep", "the uninstaller leaves it in place", kFlagKeep},
    {"run_at_uninstall", "the uninstaller starts it before removing the product",
     kFlagRunAtUninstall},
};

const Word kShortcutKinds[] = {
    {"link", "a shell link (.lnk); its icon from `icon`, else from the target (the default)", 0},
    {"url", "an Internet shortcut (.url) to the web address in `target`", 1},
    {"link2", "a shell link whose icon is `icon` only (none when empty)", 2},
};

const Word kRegistryTypes[] = {
    {"string",
     "REG_SZ; `value` is a text in which [\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0] and [Windwos] "
     "are replaced (the default)",
     kRegString},
    {"dword", "REG_DWORD; `value` is a number from 0 to 4294967295, decimal or 0x hexadecimal",
     kRegDword},
    {"binary",
     "REG_BINARY; `value` is a list of bytes ([1, 2, 0xff]) or a text of hexadecimal byte pairs "
     "(\"01 02 ff\")",
     kRegBinary},
};

// The short forms are the manifest's only: the setup data holds the full names.
const Word kRoots[] = {
    {"HKEY_CLASSES_ROOT", "HKCR"}, {"HKEY_CURRENT_USER", "HKCU"},   {"HKEY_LOCAL_MACHINE", "HKLM"},
    {"HKEY_USERS", "HKU"},         {"HKEY_CURRENT_CONFIG", "HKCC"},
};

constexpr Field kRootFields[] = {
    {"output", FieldType::Path, false, "\"Setup.exe\"",
     "where the package goes, relative to the manifest: the setup program, or for the split form "
     "a folder (`-o` overrides, relative to the working folder)",
     "\"out/Setup.exe\""},
    {"form", FieldType::Word, false, "\"appended\"", "where the package lives (`--form` overrides)",
     "\"split\"", kForms},
    {"method", FieldType::Word, false, "\"zlib\"",
     "how the product's files are compressed (`--method` overrides)", "\"lzma\"", kMethods},
    {"volume_size",
     FieldType::Integer,
     false,
     "104857600 (100 MiB)",
     "split form: the most bytes of one Data\\_NNNN.dat volume (a block larger than that gets a "
     "volume of its own)",
     "734003200",
     {},
     1,
     kMaxInt64},
    {"uninstall_key", FieldType::Text, false,
     "a GUID made from \xD7\xF7\xD5\xDF\xC3\xFB\xB3\xC6 and "
     "\xB2\xFA\xC6\xB7\xC3\xFB\xB3\xC6",  // 作者名称, 产品名称
     "the product's subkey under ...\\CurrentVersion\\Uninstall, also the name that keeps two "
     "setups of one product apart: set it once and keep it for every version (the default "
     "changes with the product's or the author's name)",
     "\"{0A1B2C3D-0000-4000-8000-123456789ABC}\""},
    {"launcher", FieldType::Path, false, "Ins_exe.exe of the runtime",
     "the launcher program at the front of the setup", "\"runtime/Ins_exe.exe\""},
    {"engine", FieldType::Path, false, "ins_lib.dll of the runtime",
     "the engine that shows the wizard and installs", "\"runtime/ins_lib.dll\""},
    {"compression_library", FieldType::Path, false, "kqZip.dll of the runtime",
     "the compression library", "\"runtime/kqZip.dll\""},
    {"sevenzip_library", FieldType::Path, false, "7z.dll of the runtime", "the 7z/LZMA codec",
     "\"runtime/7z.dll\""},
    {"music_library", FieldType::Path, false, "Media.dll of the runtime", "the music player",
     "\"runtime/Media.dll\""},
    {"uninstaller", FieldType::Path, false, "unInstall.exe of the runtime",
     "the uninstaller program", "\"runtime/unInstall.exe\""},
    {"pages", FieldType::Pages, false, "none: the setup installs without a wizard",
     "the wizard's pages, by caption; the wizard shows them in its own order",
     "[\""
     "\xBB\xB6\xD3\xAD\xD2\xB3\xC3\xE6\", \"\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0\", \""
     "\xB0\xB2\xD7\xB0\xBD\xF8\xB3\xCC\"]"},
    {"settings", FieldType::Table, false, "", "global settings", ""},
    {"page", FieldType::PageTables, false, "", "settings of the pages: [page.\"caption\"]", ""},
    {"compile", FieldType::Table, false, "", "the uninstaller and the languages", ""},
    {"file", FieldType::Records, false, "", "files and folders to pack", ""},
    {"folder", FieldType::Records, false, "", "empty folders to create", ""},
    {"registry", FieldType::Records, false, "", "registry values to write", ""},
    {"shortcut", FieldType::Records, false, "", "shortcuts to create", ""},
    {"component", FieldType::Records, false, "", "add-ons offered on the components page", ""},
    {"package_manager", FieldType::Table, false, "",
     "what `--manifest-out` writes into the package-manager manifest (docs/release.md)", ""},
};

constexpr Field kFileFields[] = {
    {"source", FieldType::Path, true, "",
     "a file, or a folder taken with everything under it (its subfolders kept below `folder`)",
     "\"app\""},
    {"folder", FieldType::Text, false, "",
     "product files: the destination folder, a folder alias and the rest of the path (required "
     "for product files, not taken by the other kinds)",
     "'\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\\xC4\xAC\xC8\xCF\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0"
     "\\bin'"},
    {"kind", FieldType::Word, false, "\"product\"", "what the file is for", "\"product\"", kKinds},
    {"flags", FieldType::Words, false, "[\"overwrite\"] for product files, else []",
     "what the setup and the uninstaller do with the file; the list replaces the default, so "
     "name overwrite too when it is wanted",
     "[\"overwrite\", \"register\"]", kFlags},
    {"os_versions", FieldType::TextList, false, "every Windows",
     "product files: the Windows versions (major.minor) that get the file; others skip it",
     "[\"5.1\", \"6.1\"]"},
};

constexpr Field kFolderFields[] = {
    {"folder", FieldType::Text, true, "",
     "the folder to create: a folder alias and the rest of the path",
     "'\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\\xC4\xAC\xC8\xCF\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0"
     "\\logs'"},
    {"flags", FieldType::Words, false, "[]", "attributes the folder gets: read_only, hidden",
     "[\"hidden\"]", kFlags},
};

constexpr Field kRegistryFields[] = {
    {"key", FieldType::Text, true, "",
     "root and subkey; the root by its full name or HKCR, HKCU, HKLM, HKU, HKCC; a leading "
     "backslash is optional. A 32-bit setup writes the 32-bit view (WOW6432Node on 64-bit "
     "Windows)",
     "'HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Tool'"},
    {"name", FieldType::Text, false, "\"@\"",
     "the value's name; \"@\" is the key's default value; \"\" creates the key only",
     "\"InstallPath\""},
    {"value", FieldType::RegistryValue, false, "\"\" (string), none (dword: required)",
     "the data, in the form its type takes", "'[\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0]'"},
    {"type", FieldType::Word, false, "\"string\"", "the value's type", "\"string\"",
     kRegistryTypes},
};

constexpr Field kShortcutFields[] = {
    {"location", FieldType::Text, true, "",
     "a location word, then subfolders separated by backslashes (an unquoted blank also "
     "separates: write the subfolder in double quotes to keep it)",
     "'\xBF\xAA\xCA\xBC\xB2\xCB\xB5\xA5\\Tools'"},
    {"name", FieldType::Text, true, "", "the shortcut's file name and caption", "\"Demo\""},
    {"target", FieldType::Text, false, "",
     "a packed product file (its path relative to the manifest), a full path on the user's "
     "machine, or for url a web address; link and link2 need one",
     "\"app/demo.exe\""},
    {"arguments", FieldType::Text, false, "\"\"", "the link's command-line arguments",
     "\"--start\""},
    {"description", FieldType::Text, false, "\"\"", "the link's comment (its tool tip)",
     "\"Starts the demo\""},
    {"icon", FieldType::Text, false, "\"\"", "the icon file: a packed product file or a full path",
     "\"app/demo.ico\""},
    {"kind", FieldType::Word, false, "\"link\"", "the kind of shortcut", "\"link2\"",
     kShortcutKinds},
};

constexpr Field kComponentFields[] = {
    {"name", FieldType::Text, true, "",
     "the name on the components page, in /COMPONENTS and in the log", "\"Runtime\""},
    {"program", FieldType::Path, true, "",
     "its installer (.exe, .cmd, .msi ...); the folder that holds it travels whole, so give each "
     "component a folder of its own",
     "\"redist/vcrt/setup.exe\""},
    {"arguments", FieldType::Text, false, "\"\"",
     "the installer's command line when a person watches", "\"/norestart\""},
    {"silent_arguments", FieldType::Text, false, "the arguments",
     "the command line in unattended runs (/S, /SP); with it the installer starts hidden. An "
     ".msi gets /qn /norestart before it",
     "\"/quiet /norestart\""},
    {"may_fail", FieldType::Boolean, false, "false",
     "an exit code other than 0, 3010 and 1641 only goes to the log; without it, it fails the "
     "setup",
     "true"},
    {"run_after", FieldType::Boolean, false, "false",
     "run after the product's files (true) or before them (false)", "true"},
    {"reg_key", FieldType::Text, false, "\"\": always run",
     "with reg_value, a registry value whose presence means the add-on is there already and is "
     "not run again; written as [[registry]] keys are",
     "'HKLM\\SOFTWARE\\Vendor\\Runtime'"},
    {"reg_value", FieldType::Text, false, "\"\": the key's default value",
     "the value's name under reg_key", "\"Version\""},
    {"size",
     FieldType::Integer,
     false,
     "0",
     "bytes shown beside the name and added to the space needed (at most 4294967295)",
     "52428800",
     {},
     0,
     0xFFFFFFFFll},
};

// The fields of the locate rule, in the order of its nine-field text.
constexpr Field kLocateRuleFields[] = {
    {"reg_key", FieldType::Text, false, "\"\"",
     "a registry key (written as [[registry]] keys are) whose value names the folder",
     "'HKLM\\SOFTWARE\\Vendor\\Demo'"},
    {"reg_value", FieldType::Text, false, "\"\"",
     "the value under reg_key: a folder, or a file whose folder is taken", "\"InstallPath\""},
    {"show_message", FieldType::Boolean, false, "false", "show message when no folder was found",
     "true"},
    {"exit_if_missing", FieldType::Boolean, false, "false",
     "show message and end the setup when no folder was found", "true"},
    {"message", FieldType::Text, false, "\"\"", "the message for show_message and exit_if_missing",
     "\"Install Demo 1 first.\""},
    {"search_disks", FieldType::Boolean, false, "false",
     "search the fixed drives for one of marker_files and take its folder (the box shows each "
     "folder visited)",
     "true"},
    {"marker_files", FieldType::TextList, false, "[]", "file names that mark the folder",
     "[\"demo.exe\"]"},
    {"search_setup_folder_first", FieldType::Boolean, false, "false",
     "search the setup program's folder before the drives", "true"},
    {"use_setup_folder", FieldType::Boolean, false, "false",
     "the setup program's own folder is the folder (nothing else is looked at)", "true"},
};

// [package_manager], read by the build for `--manifest-out` only.
constexpr Field kPackageManagerFields[] = {
    {"identifier", FieldType::Text, false, "the author and the product name",
     "the package's identifier (blanks and \\/:*?\"<>|. are left out of the default)",
     "\"Example.Notes\""},
    {"installer_url", FieldType::Text, false, "\"\"",
     "where the setup program is downloaded from (`--installer-url` takes its place)",
     "\"https://example.com/Setup.exe\""},
    {"license", FieldType::Text, false, "\"Proprietary\"", "the product's licence", "\"MIT\""},
    {"license_url", FieldType::Text, false, "\"\"", "where the licence can be read",
     "\"https://example.com/licence\""},
    {"locale", FieldType::Text, false, "\"zh-CN\"", "the tag of the manifest's default locale",
     "\"en-US\""},
};

const Record kRoot{"", "the manifest's top level", kRootFields};
const Record kPackageManager{"package_manager",
                             "the package-manager manifest's own values (`--manifest-out`)",
                             kPackageManagerFields};
const Record kLocateRule{"locate rule", "where an earlier installation is looked for",
                         kLocateRuleFields};
const Record kRecords[] = {
    {"file", "a file or folder of files to pack", kFileFields},
    {"folder", "an empty folder the setup creates", kFolderFields},
    {"registry", "a registry value the setup writes (the uninstaller removes it)", kRegistryFields},
    {"shortcut", "a shortcut the setup creates", kShortcutFields},
    {"component", "an add-on whose installer the setup runs when it is chosen", kComponentFields},
};

const ValueKindInfo kValueKinds[] = {
    {ValueKind::Text, "text", "a string"},
    {ValueKind::Address, "web address", "a string such as \"https://example.com/\""},
    {ValueKind::YesNo, "yes/no",
     "true or false (stored as \xCA\xC7 and \xB7\xF1), or the string \"\xCA\xC7\" or "
     "\"\xB7\xF1\"; absent is no"},
    {ValueKind::Enabled, "on/off",
     "true or false (stored as \xC6\xF4\xD3\xC3 and \xBD\xFB\xD3\xC3), or the string "
     "\"\xC6\xF4\xD3\xC3\" or \"\xBD\xFB\xD3\xC3\"; absent is off"},
    {ValueKind::Picture, "picture",
     "{ file = \"path\" }: the file is packed for the wizard; BMP, JPEG, PNG, GIF or ICO"},
    {ValueKind::Music, "music",
     "{ file = \"path\" }: the file is packed for the wizard; WAV, MIDI or MP3, played once"},
    {ValueKind::Document, "document",
     "{ file = \"path\" }: the file is packed for the wizard; plain text (GBK, or UTF-8/UTF-16 "
     "with a byte-order mark), RTF, or HTML shown as its text"},
    {ValueKind::FinishOption, "finish option",
     "{ caption = \"...\", target = \"...\" }: the check box's caption and what it opens (a packed "
     "product file, a full path, or a web address)"},
    {ValueKind::InstallPath, "folder",
     "a full path whose parts %PROGRAMFILES%, %WINDIR%, %SYSTEMDRIVE% and "
     "%\xB2\xFA\xC6\xB7\xC3\xFB\xB3\xC6% (each a whole part between backslashes) are replaced on "
     "the user's machine"},
    {ValueKind::LocateRule, "locate rule",
     "a table { reg_key, reg_value, use_setup_folder, search_disks, marker_files, "
     "search_setup_folder_first, show_message, exit_if_missing, message } (see below), or its "
     "nine-field text"},
    {ValueKind::NameText, "name",
     "a string; each %\xB2\xFA\xC6\xB7\xC3\xFB\xB3\xC6% becomes the product name"},
    {ValueKind::DestinationPath, "destination folder",
     "a folder alias and the rest of the path, as `folder` of [[file]]"},
    {ValueKind::ShortcutPlace, "shortcut location", "as `location` of [[shortcut]]"},
    {ValueKind::LanguageList, "languages",
     "a list of language names, or one string of names separated by commas"},
};

// Example values: texts other than ASCII in GBK.
#define PRODUCT_VARIABLE "%\xB2\xFA\xC6\xB7\xC3\xFB\xB3\xC6%"  // %产品名称%

const Setting kSettings[] = {
    // Global settings.
    {kGlobalSection, n::kKeyProductName, ValueKind::Text, "\"\"",
     "the product's name: window titles, message boxes, the Uninstall entry, %s in the wizard's "
     "texts and %\xB2\xFA\xC6\xB7\xC3\xFB\xB3\xC6% in other settings",
     "\"\xD1\xDD\xCA\xBE\xB3\xCC\xD0\xF2\""},
    {kGlobalSection, n::kKeyProductVersion, ValueKind::Text, "\"\"",
     "the version in the system's list of programs (DisplayVersion)", "\"1.2\""},
    {kGlobalSection, n::kKeyAuthorName, ValueKind::Text, "\"\"",
     "the author link at the wizard's bottom left; Publisher in the Uninstall entry",
     "\"Example Ltd\""},
    {kGlobalSection, n::kKeyAuthorWebsite, ValueKind::Address, "\"\"",
     "where the author link leads; URLInfoAbout in the Uninstall entry",
     "\"https://example.com/\""},
    {kGlobalSection, n::kKeyProductDescription, ValueKind::Text, "\"\"",
     "read by the build only: FileDescription in the version block of the setup program and the "
     "uninstaller, and the package-manager manifest's ShortDescription",
     "\"A small notes program\""},
    {kGlobalSection, n::kKeyCopyright, ValueKind::Text, "\"\"",
     "read by the build only: LegalCopyright in the version block, and the package-manager "
     "manifest's Copyright",
     "\"(c) 2026 Example Ltd\""},
    {kGlobalSection, n::kKeyShowLoadProgress, ValueKind::YesNo, "no",
     "show a small window with a bar while the wizard's own files are unpacked", "true"},
    {kGlobalSection, n::kKeyBackgroundPicture, ValueKind::Picture, "none",
     "a full-screen window behind the wizard showing this picture", "{ file = \"art/back.jpg\" }"},
    {kGlobalSection, n::kKeyBackgroundMusic, ValueKind::Music, "none",
     "music played once while the wizard runs (never in unattended runs)",
     "{ file = \"music/tune.wav\" }"},
    {kGlobalSection, n::kKeyMessageBefore, ValueKind::Text, "\"\"",
     "a message box shown before the wizard", "\"Please close Demo before installing.\""},
    {kGlobalSection, n::kKeyRebootAfterFinish, ValueKind::YesNo, "no",
     "restart Windows after a completed installation (with /NORESTART the setup ends with 3010 "
     "instead)",
     "true"},
    {kGlobalSection, n::kKeyMessageAfter, ValueKind::Text, "\"\"",
     "a message box shown after a completed installation", "\"Demo is installed.\""},
    {kGlobalSection, n::kKeyLinkAfter, ValueKind::Address, "\"\"",
     "a web page opened after a completed installation (not in unattended runs)",
     "\"https://example.com/welcome\""},

    // Settings every page reads.
    {kWelcome, kPicture, ValueKind::Picture, "none",
     "the page picture (see Pictures in manifest.md)", "{ file = \"art/side.bmp\" }"},
    {kWelcome, kCompanyName, ValueKind::Text, "\"\"", "a line on the welcome page",
     "\"Example Ltd\""},
    {kWelcome, kWebLink, ValueKind::Address, "\"\"",
     "a link on the welcome page, opened in the browser", "\"https://example.com/\""},
    {kLicence, kPicture, ValueKind::Picture, "none", "the page picture",
     "{ file = \"art/top.bmp\" }"},
    {kLicence, kLicenceFile, ValueKind::Document, "none: an empty box",
     "the licence the user accepts with Next", "{ file = \"docs/licence.txt\" }"},
    {kReadme, kPicture, ValueKind::Picture, "none", "the page picture",
     "{ file = \"art/top.bmp\" }"},
    {kReadme, kReadmeFile, ValueKind::Document, "none: an empty box", "the read-me shown",
     "{ file = \"docs/readme.rtf\" }"},
    {kStartMenu, kPicture, ValueKind::Picture, "none", "the page picture",
     "{ file = \"art/top.bmp\" }"},
    {kStartMenu, n::kKeyDefaultFolderName, ValueKind::Text,
     "\"\": shortcuts go straight into Programs",
     "the proposed start-menu group; exactly %\xB2\xFA\xC6\xB7\xC3\xFB\xB3\xC6% stands for the "
     "product name",
     "\"" PRODUCT_VARIABLE "\""},
    {kStartMenu, kAllowRename, ValueKind::YesNo, "no", "the user may rename the group", "true"},
    {kStartMenu, kShowOption, ValueKind::YesNo, "no",
     "offer a box that turns the start-menu shortcuts off", "true"},
    {kComponents, kPicture, ValueKind::Picture, "none", "the page picture",
     "{ file = \"art/top.bmp\" }"},
    {kFolder, kPicture, ValueKind::Picture, "none", "the page picture",
     "{ file = \"art/top.bmp\" }"},
    {kFolder, n::kKeyDefaultInstallPath, ValueKind::InstallPath,
     "\"\": no folder, so unattended runs need /DIR",
     "the proposed installation folder, the one folder alias "
     "\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\\xC4\xAC\xC8\xCF\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0 "
     "and [\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0] stand for",
     "'%PROGRAMFILES%\\" PRODUCT_VARIABLE "'"},
    {kFolder, kAllowPathChange, ValueKind::YesNo, "no: the box is read-only",
     "the user may type or browse for another folder", "true"},
    {kFolder, n::kKeyAutoLocate, ValueKind::LocateRule, "none",
     "find the folder of an earlier installation each time the page shows (see Locate rule)",
     "{ reg_key = 'HKLM\\SOFTWARE\\Vendor\\Demo', reg_value = \"Path\" }"},
    {kFolder, n::kKeyNoChinesePath, ValueKind::YesNo, "no",
     "Next is refused while the folder holds a character other than ASCII", "true"},
    {kTasks, kPicture, ValueKind::Picture, "none", "the page picture",
     "{ file = \"art/top.bmp\" }"},
    {kTasks, n::kKeyDesktopShortcut, ValueKind::YesNo, "no",
     "the desktop shortcuts start ticked (and are made in unattended runs without /TASKS)", "true"},
    {kTasks, n::kKeyQuickLaunchShortcut, ValueKind::YesNo, "no",
     "the quick-launch shortcuts start ticked (and are made in unattended runs without /TASKS)",
     "true"},
    {kReady, kPicture, ValueKind::Picture, "none", "the page picture",
     "{ file = \"art/top.bmp\" }"},
    {kProgress, kPicture, ValueKind::Picture, "none", "the page picture",
     "{ file = \"art/top.bmp\" }"},
    {kProgress, kHintPicture, ValueKind::Picture, "none",
     "a picture under the bar while the files are written (481 x 139, stretched)",
     "{ file = \"art/hint.png\" }"},
    {kFinish, kPicture, ValueKind::Picture, "none", "the page picture",
     "{ file = \"art/side.bmp\" }"},
    {kFinish, n::kKeyRunApp, ValueKind::FinishOption, "none",
     "a ticked option that starts the product",
     "{ caption = \"Start Demo\", target = \"app/demo.exe\" }"},
    {kFinish, n::kKeyStartPage, ValueKind::FinishOption, "none",
     "a ticked option that sets the browser's start page",
     "{ caption = \"Make it my start page\", target = \"https://example.com/\" }"},
    {kFinish, n::kKeyReadme, ValueKind::FinishOption, "none", "a ticked option that opens a file",
     "{ caption = \"Read me\", target = \"app/readme.txt\" }"},

    // Build settings.
    {kCompileSection, n::kKeyUninstaller, ValueKind::Enabled, "off",
     "write the uninstaller and its log, and register the product in the system's list of "
     "programs",
     "true"},
    {kCompileSection, n::kKeyUninstallerName, ValueKind::NameText, "\"\"",
     "the uninstaller's file name (with .exe) and its shortcut's caption; required when the "
     "uninstaller is on",
     "\"\xD0\xB6\xD4\xD8" PRODUCT_VARIABLE "\""},
    {kCompileSection, n::kKeyUninstallerPlace, ValueKind::DestinationPath, "\"\"",
     "the folder the uninstaller and its log go to; required when the uninstaller is on",
     "'\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\\xC4\xAC\xC8\xCF\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0"
     "'"},
    {kCompileSection, n::kKeyUninstallerShortcutPlace, ValueKind::ShortcutPlace,
     "\"\": no shortcut", "where the uninstaller's shortcut goes",
     "'\xBF\xAA\xCA\xBC\xB2\xCB\xB5\xA5'"},
    {kCompileSection, n::kKeyLanguagePacks, ValueKind::LanguageList,
     "\xD6\xD0\xCE\xC4\xBC\xF2\xCC\xE5 alone",
     "the languages of the language pack; the first is the default; with two or more the user "
     "chooses at start (or /LANG)",
     "[\"\xD6\xD0\xCE\xC4\xBC\xF2\xCC\xE5\", \"English\"]"},
};

const Page kPages[] = {
    {kWelcome, "welcome", "the product name, a company line and a web link"},
    {kLicence, "licence", "the licence; Next reads I agree"},
    {kReadme, "read-me", "a document to read"},
    {kStartMenu, "start-menu folder", "the start-menu group for the shortcuts"},
    {kComponents, "components", "the add-ons to install, with their sizes"},
    {kFolder, "installation folder", "the folder, the space needed and free"},
    {kTasks, "additional tasks", "desktop and quick-launch shortcuts"},
    {kReady, "confirm", "a summary; Next installs"},
    {kProgress, "progress", "the install run; without this page the wizard never installs"},
    {kFinish, "finish", "up to three options: start the product, open a file, set the start page"},
};

const ShortcutLocation kLocations[] = {
    {"\xBF\xAA\xCA\xBC\xB2\xCB\xB5\xA5", "start-menu shortcuts are chosen (/TASKS startmenu)",
     "the user's Programs folder and the start-menu group, then the subfolders"},  // 开始菜单
    {"\xD7\xC0\xC3\xE6", "desktop shortcuts are chosen (/TASKS desktop)",
     "the user's desktop"},  // 桌面
    {"\xBF\xEC\xCB\xD9\xC6\xF4\xB6\xAF\xC0\xB8",
     "quick-launch shortcuts are chosen (/TASKS quicklaunch)",
     "the quick-launch bar, and pinned to the taskbar on Windows Vista and later"},  // 快速启动栏
    {"\xC6\xF4\xB6\xAF", "always", "the Startup folder of all users"},               // 启动
};

const FolderAlias kFolderAliases[] = {
    {"\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\\xC4\xAC\xC8\xCF\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0",
     "the installation folder the user chose"},
    {"\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\Program Files", "%PROGRAMFILES%"},
    {"\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\Windows", "%WINDIR%"},
    {"\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\Documents and Settings\\\xB5\xC7\xC2\xBC\xD3\xC3\xBB\xA7"
     "\\Local Settings\\Application Data",
     "%APPDATA%"},
    {"\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\Documents and Settings\\All Users", "%ALLUSERSPROFILE%"},
    {"\xD6\xB8\xB6\xA8\xB0\xB2\xD7\xB0\xCE\xBB\xD6\xC3\\",
     "nothing: a full path follows, as in "
     "\xD6\xB8\xB6\xA8\xB0\xB2\xD7\xB0\xCE\xBB\xD6\xC3\\D:\\Tools"},
    {"\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\Documents and Settings\\\xB5\xC7\xC2\xBC\xD3\xC3\xBB\xA7"
     "\\Local Settings\\Temp",
     "%TEMP%"},
    {"\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\Documents and Settings\\\xB5\xC7\xC2\xBC\xD3\xC3\xBB\xA7",
     "%USERPROFILE%"},
    {"\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3", "%SYSTEMDRIVE%"},
};

const FolderAlias kValueAliases[] = {
    {"[\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0]", "the installation folder"},
    {"[Windwos]", "%SYSTEMROOT% (spelled so)"},
};

#undef PRODUCT_VARIABLE

// The characters of a UTF-8 text, as code points; a byte that starts no sequence counts alone.
std::vector<uint32_t> CodePoints(std::string_view text) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = uint8_t(text[i]);
    const size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    uint32_t c = length == 1 ? b : b & (0x7F >> length);
    for (size_t k = 1; k < length && i + k < text.size(); ++k)
      c = c << 6 | (uint8_t(text[i + k]) & 0x3F);
    out.push_back(c < 0x80 ? uint32_t(uint8_t(AsciiLower(char(c)))) : c);
    i += length;
  }
  return out;
}

// Edits (insert, delete, change, swap of two neighbours) from a to b.
size_t Distance(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

const Record& Root() { return kRoot; }
const Record& LocateRule() { return kLocateRule; }
const Record& PackageManager() { return kPackageManager; }
std::span<const Record> Records() { return kRecords; }

const Record& RecordNamed(std::string_view name) {
  for (const Record& record : kRecords)
    if (record.Name == name) return record;
  return kRoot;
}

const Field* FindField(const Record& record, std::string_view name) {
  for (const Field& field : record.Fields)
    if (field.Name == name) return &field;
  return nullptr;
}

std::span<const ValueKindInfo> ValueKinds() { return kValueKinds; }

const ValueKindInfo& KindInfo(ValueKind kind) {
  for (const ValueKindInfo& info : kValueKinds)
    if (info.Kind == kind) return info;
  return kValueKinds[0];
}

std::span<const Setting> Settings() { return kSettings; }

const Setting* FindSetting(std::string_view section, std::string_view key) {
  for (const Setting& setting : kSettings)
    if (SameText(setting.Section, section) && SameText(setting.Key, key)) return &setting;
  return nullptr;
}

std::span<const Page> Pages() { return kPages; }

const Page* FindPage(std::string_view caption) {
  for (const Page& page : kPages)
    if (SameText(page.Caption, caption)) return &page;
  return nullptr;
}

std::span<const Word> FileFlags() { return kFlags; }
std::span<const Word> FileKinds() { return kKinds; }
std::span<const Word> ShortcutKinds() { return kShortcutKinds; }
std::span<const Word> RegistryTypes() { return kRegistryTypes; }
std::span<const Word> PackageForms() { return kForms; }
std::span<const Word> Methods() { return kMethods; }

const Word* FindWord(std::span<const Word> words, std::string_view name) {
  for (const Word& word : words)
    if (word.Name == name) return &word;
  return nullptr;
}

std::span<const ShortcutLocation> ShortcutLocations() { return kLocations; }

bool IsShortcutLocation(std::string_view location) {
  const std::vector<std::string> parts = SplitList(location, '\\');
  if (parts.empty()) return false;
  for (const ShortcutLocation& known : kLocations)
    if (SameText(parts.front(), known.Word)) return true;
  return false;
}

std::span<const FolderAlias> FolderAliases() { return kFolderAliases; }
std::span<const FolderAlias> ValueAliases() { return kValueAliases; }
std::span<const Word> RegistryRoots() { return kRoots; }

std::string NearestName(std::string_view given, const std::vector<std::string>& candidates) {
  const std::vector<uint32_t> a = CodePoints(given);
  // A slip of one key in four, at least one: "outptu" finds "output", "x" finds nothing.
  const size_t allowed = std::max<size_t>(1, (a.size() + 1) / 3);
  std::string best;
  size_t bestDistance = allowed + 1;
  for (const std::string& candidate : candidates) {
    const size_t d = Distance(a, CodePoints(candidate));
    if (d < bestDistance) {
      bestDistance = d;
      best = candidate;
    }
  }
  return best;
}

}  // namespace setupkit::schema
