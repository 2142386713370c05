// Starting programs, special folders, shell links, Internet shortcuts and shell verbs.
#include <windows.h>
#include <exdisp.h>
#include <objbase.h>
#include <servprov.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>

#include "platform/win32/error_text.h"
#include "platform/win32/handles.h"
#include "platform/win32/message_pump.h"
#include "common/encoding.h"
#include "platform/win32/win32_platform.h"

namespace setupkit {

using win32::Bstr;
using win32::ComPtr;
using win32::ComScope;
using win32::UniqueHandle;

namespace {

int ShowCommand(WindowShow show) {
  switch (show) {
    case WindowShow::Hidden:
      return SW_HIDE;
    case WindowShow::Normal:
      return SW_SHOWNORMAL;
    case WindowShow::Minimized:
      return SW_SHOWMINNOACTIVE;
    case WindowShow::Maximized:
      return SW_SHOWMAXIMIZED;
  }
  return SW_SHOWNORMAL;
}

WindowShow FromShowCommand(int command) {
  switch (command) {
    case SW_HIDE:
      return WindowShow::Hidden;
    case SW_SHOWMAXIMIZED:
      return WindowShow::Maximized;
    case SW_SHOWMINNOACTIVE:
    case SW_SHOWMINIMIZED:
      return WindowShow::Minimized;
    default:
      return WindowShow::Normal;
  }
}

// Waits for the process while the thread's windows keep getting their messages. True when the
// process ended.
bool WaitPumping(HANDLE process, const WaitOptions& options) {
  const DWORD timeout = options.pollMilliseconds ? options.pollMilliseconds : INFINITE;
  for (;;) {
    const DWORD r = MsgWaitForMultipleObjects(1, &process, FALSE, timeout, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) return true;
    if (r == WAIT_FAILED) return false;
    // A quit means the application is ending: stop waiting and leave it to its own loop.
    if (!PumpMessages(QuitMessage::Repost)) return false;
    if (options.stopWaiting && options.stopWaiting()) return false;
  }
}

void FinishStart(HANDLE process, const WaitOptions& options, StartResult& result) {
  if (!options.wait || !process) return;
  result.waited = WaitPumping(process, options);
  DWORD code = 0;
  if (result.waited && GetExitCodeProcess(process, &code)) result.exitCode = code;
}

std::string HresultText(const char* what, HRESULT hr) {
  char buf[16];
  wsprintfA(buf, "%08lX", static_cast<unsigned long>(hr));
  return std::string(what) + " failed (0x" + buf + "): " + SystemErrorText(uint32_t(hr));
}

uint32_t ErrorOf(HRESULT hr) {
  return HRESULT_FACILITY(hr) == FACILITY_WIN32 ? uint32_t(HRESULT_CODE(hr)) : uint32_t(hr);
}

void ThrowIfFailed(HRESULT hr, const char* what) {
  if (FAILED(hr)) throw PlatformError(HresultText(what, hr), ErrorOf(hr));
}

bool RunsElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  UniqueHandle owned(token);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated;
}

VARIANT TextVariant(const std::wstring& text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text.c_str());
  return v;
}

// The automation object of the desktop's shell: it lives in that shell's process, which runs with
// the user's own token, so what it starts or invokes does not inherit our elevation. Null when
// there is no such shell (no desktop window registered, or a shell that does not offer it).
void DesktopShellDispatch(ComPtr<IShellDispatch2>& shell) {
  ComPtr<IShellWindows> windows;
  if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                              windows.outVoid())))
    return;
  VARIANT location, root;
  VariantInit(&location);
  VariantInit(&root);
  location.vt = VT_I4;
  location.lVal = CSIDL_DESKTOP;
  long window = 0;
  ComPtr<IDispatch> desktop;
  if (windows->FindWindowSW(&location, &root, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH,
                            desktop.out()) != S_OK ||
      !desktop)
    return;
  ComPtr<IServiceProvider> services;
  ComPtr<IShellBrowser> browser;
  ComPtr<IShellView> view;
  ComPtr<IDispatch> background;
  ComPtr<IShellFolderViewDual> folderView;
  ComPtr<IDispatch> application;
  if (FAILED(desktop->QueryInterface(IID_IServiceProvider, services.outVoid())) ||
      FAILED(services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.outVoid())) ||
      FAILED(browser->QueryActiveShellView(view.out())) || !view ||
      FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.outVoid())) ||
      FAILED(background->QueryInterface(IID_IShellFolderViewDual, folderView.outVoid())) ||
      FAILED(folderView->get_Application(application.out())) || !application)
    return;
  (void)application->QueryInterface(IID_IShellDispatch2, shell.outVoid());
}

// Hands the start to the shell of the desktop. False when there is no such shell.
bool ExecuteThroughDesktopShell(const std::wstring& verb, const std::wstring& file,
                                const std::wstring& parameters, const std::wstring& directory,
                                int show) {
  ComPtr<IShellDispatch2> shell;
  DesktopShellDispatch(shell);
  if (!shell) return false;
  const Bstr target(file.c_str());
  VARIANT arguments = TextVariant(parameters), folder = TextVariant(directory),
          operation = TextVariant(verb), showCommand;
  VariantInit(&showCommand);
  showCommand.vt = VT_I4;
  showCommand.lVal = show;
  const HRESULT hr = shell->ShellExecute(target.get(), arguments, folder, operation, showCommand);
  VariantClear(&arguments);
  VariantClear(&folder);
  VariantClear(&operation);
  return SUCCEEDED(hr);
}

// Whether Windows lets a program pin to the taskbar: from Windows 7 (6.1) to 8.1 (6.3). Vista has
// no pinning; Windows 10 and later keep the pin verbs from every program but the shell itself, so
// what a program finds under that name there is somebody else's verb. The version is the one the
// system reports without the compatibility shim that GetVersionEx applies.
bool ProgramsMayPinToTaskbar() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto getVersion = ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(
                                      GetProcAddress(ntdll, "RtlGetVersion")))
                                : nullptr;
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!getVersion || getVersion(&info) != 0) return false;
  return info.dwMajorVersion == 6 && info.dwMinorVersion >= 1;
}

}  // namespace

StartResult Win32Platform::Execute(const ExecuteRequest& request) {
  ComScope com;
  const std::wstring verb = GbkToWide(request.verb, Unmappable::Replace);
  const std::wstring file = GbkToWide(request.file, Unmappable::Replace);
  const std::wstring parameters = GbkToWide(request.parameters, Unmappable::Replace);
  const std::wstring directory = GbkToWide(request.directory, Unmappable::Replace);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  if (request.noErrorUi) info.fMask |= SEE_MASK_FLAG_NO_UI;
  if (request.noZoneCheck) info.fMask |= SEE_MASK_NOZONECHECKS;
  if (request.ddeWait) info.fMask |= SEE_MASK_FLAG_DDEWAIT;
  info.hwnd = static_cast<HWND>(owner_);
  info.lpVerb = verb.empty() ? nullptr : verb.c_str();
  info.lpFile = file.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.lpDirectory = directory.empty() ? nullptr : directory.c_str();
  info.nShow = ShowCommand(request.show);
  StartResult result;
  if (request.asDesktopUser && RunsElevated() &&
      ExecuteThroughDesktopShell(verb, file, parameters, directory, info.nShow)) {
    result.started = true;
    return result;
  }
  if (!ShellExecuteExW(&info)) {
    result.error = GetLastError();
    lastError_ = result.error;
    return result;
  }
  result.started = true;
  UniqueHandle process(info.hProcess);
  FinishStart(process.get(), request.wait, result);
  return result;
}

// Ours with the request's variables set over it, as CreateProcess takes it (UTF-16).
static std::wstring EnvironmentBlock(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::wstring> names;
  std::wstring block;
  for (const auto& [name, value] : extra) {
    names.push_back(GbkToWide(name, Unmappable::Replace) + L"=");
    block += names.back() + GbkToWide(value, Unmappable::Replace);
    block += L'\0';
  }
  if (wchar_t* ours = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = ours; *entry; entry += wcslen(entry) + 1) {
      bool replaced = false;
      for (const std::wstring& name : names)
        replaced = replaced || _wcsnicmp(entry, name.c_str(), name.size()) == 0;
      if (!replaced) block.append(entry).push_back(L'\0');
    }
    FreeEnvironmentStringsW(ours);
  }
  block.push_back(L'\0');
  return block;
}

StartResult Win32Platform::StartProcess(const ProcessRequest& request) {
  std::wstring commandLine = GbkToWide(request.commandLine, Unmappable::Replace);
  std::wstring environment;
  if (!request.environment.empty()) environment = EnvironmentBlock(request.environment);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = WORD(ShowCommand(request.show));
  PROCESS_INFORMATION info{};
  StartResult result;
  const DWORD flags = (request.idlePriority ? IDLE_PRIORITY_CLASS : 0) |
                      (environment.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT);
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, flags,
                      environment.empty() ? nullptr : environment.data(), nullptr, &startup,
                      &info)) {
    result.error = GetLastError();
    lastError_ = result.error;
    return result;
  }
  result.started = true;
  UniqueHandle process(info.hProcess);
  UniqueHandle thread(info.hThread);
  FinishStart(process.get(), request.wait, result);
  return result;
}

std::string Win32Platform::SpecialFolder(int folderId) {
  wchar_t path[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(static_cast<HWND>(owner_), path, folderId, FALSE)) return {};
  return WideToGbk(path, Unmappable::Replace);
}

std::string Win32Platform::DisplayName(const std::string& path) {
  SHFILEINFOW info{};
  if (!SHGetFileInfoW(GbkToWide(path, Unmappable::Replace).c_str(), 0, &info, sizeof info,
                      SHGFI_DISPLAYNAME) ||
      !info.szDisplayName[0])
    return Platform::DisplayName(path);
  return WideToGbk(info.szDisplayName, Unmappable::Replace);
}

bool Win32Platform::CreateShellLink(const std::string& linkPath, const ShellLink& link) {
  ComScope com;
  ComPtr<IShellLinkW> shellLink;
  ThrowIfFailed(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 shellLink.outVoid()),
                "creating the shell link object");
  shellLink->SetShowCmd(ShowCommand(link.show));
  if (!link.iconFile.empty())
    shellLink->SetIconLocation(GbkToWide(link.iconFile, Unmappable::Replace).c_str(),
                               link.iconIndex);
  shellLink->SetArguments(GbkToWide(link.arguments, Unmappable::Replace).c_str());
  shellLink->SetDescription(GbkToWide(link.description, Unmappable::Replace).c_str());
  shellLink->SetPath(GbkToWide(link.target, Unmappable::Replace).c_str());
  shellLink->SetWorkingDirectory(GbkToWide(link.workingFolder, Unmappable::Replace).c_str());
  ComPtr<IPersistFile> file;
  ThrowIfFailed(shellLink->QueryInterface(IID_IPersistFile, file.outVoid()),
                "asking the shell link for its file");
  const HRESULT hr = file->Save(GbkToWide(linkPath, Unmappable::Replace).c_str(), FALSE);
  if (FAILED(hr)) {
    lastError_ = ErrorOf(hr);
    return false;
  }
  return true;
}

std::optional<ShellLink> Win32Platform::ReadShellLink(const std::string& linkPath) {
  ComScope com;
  ComPtr<IShellLinkW> shellLink;
  ComPtr<IPersistFile> file;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              shellLink.outVoid())) ||
      FAILED(shellLink->QueryInterface(IID_IPersistFile, file.outVoid())) ||
      FAILED(file->Load(GbkToWide(linkPath, Unmappable::Replace).c_str(), STGM_READ)))
    return std::nullopt;
  ShellLink link;
  wchar_t text[INFOTIPSIZE] = {};
  if (SUCCEEDED(shellLink->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH)))
    link.target = WideToGbk(text, Unmappable::Replace);
  text[0] = 0;
  if (SUCCEEDED(shellLink->GetArguments(text, INFOTIPSIZE)))
    link.arguments = WideToGbk(text, Unmappable::Replace);
  text[0] = 0;
  if (SUCCEEDED(shellLink->GetWorkingDirectory(text, MAX_PATH)))
    link.workingFolder = WideToGbk(text, Unmappable::Replace);
  text[0] = 0;
  if (SUCCEEDED(shellLink->GetDescription(text, INFOTIPSIZE)))
    link.description = WideToGbk(text, Unmappable::Replace);
  text[0] = 0;
  int iconIndex = 0;
  if (SUCCEEDED(shellLink->GetIconLocation(text, MAX_PATH, &iconIndex))) {
    link.iconFile = WideToGbk(text, Unmappable::Replace);
    link.iconIndex = iconIndex;
  }
  int show = SW_SHOWNORMAL;
  if (SUCCEEDED(shellLink->GetShowCmd(&show))) link.show = FromShowCommand(show);
  return link;
}

void Win32Platform::WriteUrlShortcut(const std::string& path, const std::string& url,
                                     const std::string& iconFile) {
  WriteFileBytes(path, UrlShortcutText(url, iconFile));
}

int Win32Platform::InvokeVerbs(const std::string& path, const std::string& nameContains) {
  ComScope com;
  const std::wstring wide = GbkToWide(path, Unmappable::Replace);
  const size_t cut = wide.find_last_of(L'\\');
  if (cut == std::wstring::npos) throw PlatformError("no folder in " + path, ERROR_INVALID_NAME);
  if (!ProgramsMayPinToTaskbar()) return 0;
  // The verbs are looked up by their display names, which anybody may give a verb of their own
  // in HKCU: elevated, they are looked up and invoked only in the desktop user's shell, never in
  // this process, and without that shell nothing is invoked.
  ComPtr<IShellDispatch> shell;
  if (RunsElevated()) {
    ComPtr<IShellDispatch2> desktop;
    DesktopShellDispatch(desktop);
    if (!desktop) return 0;
    ThrowIfFailed(desktop->QueryInterface(IID_IShellDispatch, shell.outVoid()),
                  "the desktop's Shell.Application");
  } else {
    ThrowIfFailed(CoCreateInstance(CLSID_Shell, nullptr, CLSCTX_INPROC_SERVER, IID_IShellDispatch,
                                   shell.outVoid()),
                  "creating Shell.Application");
  }
  Bstr folderName(wide.substr(0, cut).c_str());
  VARIANT folderArg;
  VariantInit(&folderArg);
  folderArg.vt = VT_BSTR;
  folderArg.bstrVal = folderName.get();
  ComPtr<Folder> folder;
  ThrowIfFailed(shell->NameSpace(folderArg, folder.out()), "Shell.NameSpace");
  if (!folder) throw PlatformError("the shell has no folder for " + path, ERROR_PATH_NOT_FOUND);
  Bstr itemName(wide.substr(cut + 1).c_str());
  ComPtr<FolderItem> item;
  ThrowIfFailed(folder->ParseName(itemName.get(), item.out()), "Folder.ParseName");
  if (!item) throw PlatformError("the shell has no item " + path, ERROR_FILE_NOT_FOUND);
  ComPtr<FolderItemVerbs> verbs;
  ThrowIfFailed(item->Verbs(verbs.out()), "FolderItem.Verbs");
  if (!verbs) throw PlatformError("the shell has no verbs for " + path, ERROR_FILE_NOT_FOUND);
  long count = 0;
  ThrowIfFailed(verbs->get_Count(&count), "FolderItemVerbs.Count");
  int invoked = 0;
  for (long i = 0; i < count; ++i) {
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = i;
    ComPtr<FolderItemVerb> verb;
    ThrowIfFailed(verbs->Item(index, verb.out()), "FolderItemVerbs.Item");
    if (!verb) continue;
    Bstr name;
    ThrowIfFailed(verb->get_Name(name.out()), "FolderItemVerb.Name");
    if (!name.get() ||
        WideToGbk(name.get(), Unmappable::Replace).find(nameContains) == std::string::npos)
      continue;
    ThrowIfFailed(verb->DoIt(), "FolderItemVerb.DoIt");
    ++invoked;
  }
  return invoked;
}

}  // namespace setupkit
