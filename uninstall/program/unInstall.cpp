#include "uninstall/program/unInstall.h"

#include "common/text.h"
#include "uninstall/UnsLib.h"
#include "uninstall/program/unInstallForm.h"

namespace setupkit {
namespace {

// 没有找到卸载日志，卸载程序无法继续执行！
constexpr const char* kLogMissingText =
    "\xC3\xBB\xD3\xD0\xD5\xD2\xB5\xBD\xD0\xB6\xD4\xD8\xC8\xD5\xD6\xBE\xA3\xAC\xD0\xB6\xD4\xD8\xB3"
    "\xCC\xD0\xF2\xCE\xDE\xB7\xA8\xBC\xCC\xD0\xF8\xD6\xB4\xD0\xD0\xA3\xA1";
constexpr uint32_t kElevationRefused = os_error::kCancelled;

// Starts this program again elevated with "-1" and waits for it. The exit code of the copy is
// not passed on; a refused prompt aborts.
int RelaunchElevated(Platform& platform) {
  ExecuteRequest request;
  request.verb = "runas";
  request.file = platform.ProgramPath();
  request.parameters = "-1";
  request.show = WindowShow::Normal;
  request.noErrorUi = true;
  request.noZoneCheck = true;
  request.ddeWait = true;
  request.wait.wait = true;
  const StartResult result = platform.Execute(request);
  if (!result.started && result.error == kElevationRefused) {
    platform.ShowMessage("Operation aborted", "Application Error", MessageButtons::Ok,
                         MessageIcon::Error);
    return kExitFailed;
  }
  return 0;
}

// Unattended: no window and no message; the outcome is the exit code.
int RemoveQuietly(Platform& platform, TUnsLib& unsLib, const std::string& logPath) {
  try {
    unsLib.Execute();
    (void)platform.RemoveFile(logPath);
    WriteSelfDeleteBatch(platform);
  } catch (const std::exception&) {
    return kExitFailed;
  }
  return 0;
}

}  // namespace

std::string ApplicationTitle(const std::string& programPath) {
  // Scan by characters: a GBK trail byte may look like "\" or ".".
  size_t nameStart = 0;
  for (size_t i = 0; i < programPath.size(); ++i) {
    if (IsGbkLeadByte(uint8_t(programPath[i])) && i + 1 < programPath.size())
      ++i;
    else if (programPath[i] == '\\' || programPath[i] == '/')
      nameStart = i + 1;
  }
  std::string title;
  for (size_t i = nameStart; i < programPath.size(); ++i) {
    const char c = programPath[i];
    if (IsGbkLeadByte(uint8_t(c)) && i + 1 < programPath.size()) {
      title += c;
      title += programPath[++i];
      continue;
    }
    if (c == '.') break;
    title += title.empty() ? c : AsciiLower(c);
  }
  return title;
}

std::string LogPathFor(const std::string& programPath) {
  return programPath.substr(0, programPath.size() < 3 ? 0 : programPath.size() - 3) + "log";
}

void ShowMessageBox(Platform& platform, const std::string& appTitle, const std::string& text) {
  platform.ShowMessage(text, appTitle, MessageButtons::Ok, MessageIcon::Information);
}

void WriteSelfDeleteBatch(Platform& platform) {
  const std::string batch = platform.TempFolder() + "_deleteme.bat";
  std::string program(1, '"');
  program.append(platform.ProgramPath()).push_back('"');
  std::string lines = ":try\r\n";
  lines.append("del ").append(program).append("\r\n");
  lines.append("if exist ").append(program).append(" goto try\r\n");
  lines.append("del %0\r\n");
  platform.WriteFileBytes(batch, lines);
  ProcessRequest start;
  start.commandLine.assign(1, '"').append(batch).push_back('"');
  start.show = WindowShow::Hidden;
  start.idlePriority = true;
  platform.StartProcess(start);
}

int RunUninstaller(Platform& platform, forms::Renderer& renderer,
                   const std::vector<std::string>& arguments) {
  // Any parameter at all means this is the elevated copy, or someone chose how to run us.
  if (arguments.empty() && platform.GetOsVersion().major >= 6) return RelaunchElevated(platform);
  bool quiet = false;
  for (const std::string& argument : arguments) quiet = quiet || SameText(argument, kQuietSwitch);

  const std::string program = platform.ProgramPath();
  const std::string appTitle = ApplicationTitle(program);
  const std::string logPath = LogPathFor(program);
  TUnsLib unsLib(platform);
  if (!platform.FileExists(logPath)) {
    if (quiet) return kExitLogMissing;
    platform.ShowMessage(kLogMissingText, "", MessageButtons::Ok, MessageIcon::Information);
    return 0;
  }
  try {
    unsLib.LoadFromFile(logPath);
  } catch (const std::exception& e) {
    if (!quiet) platform.ShowMessage(e.what(), appTitle, MessageButtons::Ok, MessageIcon::Error);
    return kExitFailed;
  }
  if (quiet) return RemoveQuietly(platform, unsLib, logPath);

  try {
    TfrmunInstall form(renderer, platform, unsLib, logPath, appTitle);
    form.ShowModal();
  } catch (const std::exception& e) {
    platform.ShowMessage(e.what(), appTitle, MessageButtons::Ok, MessageIcon::Error);
    return kExitFailed;
  }
  return 0;
}

}  // namespace setupkit
