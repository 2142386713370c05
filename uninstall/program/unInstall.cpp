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

// Starts this program again elevated with "-1" (and /S when quiet) and waits for it; its exit
// code is ours. A refused prompt aborts, with the box only when someone is there to read it.
int RelaunchElevated(Platform& platform, bool quiet) {
  ExecuteRequest request;
  request.verb = "runas";
  request.file = platform.ProgramPath();
  request.parameters = quiet ? std::string("-1 ") + kQuietSwitch : "-1";
  request.show = WindowShow::Normal;
  request.noErrorUi = true;
  request.noZoneCheck = true;
  request.ddeWait = true;
  request.wait.wait = true;
  const StartResult result = platform.Execute(request);
  if (!result.started && result.error == kElevationRefused) {
    if (!quiet)
      platform.ShowMessage("Operation aborted", "Application Error", MessageButtons::Ok,
                           MessageIcon::Error);
    return kExitFailed;
  }
  return result.waited ? int(result.exitCode) : 0;
}

// Unattended: no window and no message; the outcome is the exit code.
// What could not be removed stays listed in the log, and the program stays beside it, so that
// the next /S tries again.
int RemoveQuietly(Platform& platform, TUnsLib& unsLib, const std::string& logPath) {
  try {
    unsLib.Execute();
    if (!unsLib.Leftovers().empty()) {
      unsLib.KeepOnlyLeftovers();
      unsLib.SaveToFile(logPath);
      return kExitFailed;
    }
    (void)platform.RemoveFile(logPath);
    StartSelfDelete(platform, unsLib);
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

void StartSelfDelete(Platform& platform, const TCustomUnsLib& log) {
  const std::string cmd = platform.SystemProgram("cmd.exe");
  if (cmd.empty()) return;
  const std::string program = platform.ProgramPath();
  // del skips a hidden file and refuses a read-only one.
  (void)platform.SetAttributes(program, file_attr::kNormal);
  // cmd reads a batch in the console's code page, which need not be the one a path was written
  // in, and would act on the % ^ & | < > of a path written into it. So the batch holds no path:
  // the paths reach it through its environment, in Unicode, expanded once, inside quotes. It lies
  // in a folder of its own that only administrators may change, under a random name, and ends by
  // removing that folder. About two minutes of tries, a second apart where ping waits, bound a
  // program that never ends.
  const std::string folder = platform.CreatePrivateFolder();
  if (folder.empty())
    throw PlatformError("cannot make a folder for the batch", platform.LastError());
  std::string batch;
  std::unique_ptr<File> file = platform.CreateUniqueFile(folder, "", ".bat", batch);
  if (!file) throw PlatformError("cannot write the batch", platform.LastError());
  ProcessRequest start;
  start.environment = {{"SETUPKIT_SELF", program},
                       {"SETUPKIT_PING", platform.SystemProgram("ping.exe")},
                       {"SETUPKIT_CMD", cmd},
                       {"SETUPKIT_BATCH_FOLDER", folder}};
  // Some cmds expand what a variable expanded to once more; delayed expansion (!NAME!) keeps a
  // "%" of a path as it is, percent expansion a "!".
  const bool delayed = (program + folder).find('%') != std::string::npos;
  auto value = [&](const std::string& name) {
    return delayed ? "!" + name + "!" : "%" + name + "%";
  };
  const std::string self = "\"" + value("SETUPKIT_SELF") + "\"";
  std::string lines = "@echo off\r\n";
  if (delayed) lines += "setlocal enabledelayedexpansion\r\n";
  lines += "set n=0\r\n:try\r\n";
  lines += "del /f /q " + self + " 2>nul\r\n";
  lines += "if not exist " + self + " goto done\r\n";
  lines += "set /a n+=1\r\nif %n% geq 120 goto done\r\n";
  lines += "\"" + value("SETUPKIT_PING") + "\" -n 2 127.0.0.1 >nul\r\n";
  lines += "goto try\r\n:done\r\n";
  // The folders the install made around the program, innermost first: the last file in them
  // was the program itself. A folder that still holds something stays.
  std::string around = FolderOf(program);
  for (int n = 1; !around.empty(); ++n) {
    bool recorded = false;
    for (const TUnsFileEntry& f : log.Files())
      recorded = recorded || (f.Kind == 1 && SameText(f.Path, around));
    if (!recorded) break;
    const std::string name = "SETUPKIT_SELF_FOLDER" + std::to_string(n);
    start.environment.emplace_back(name, around);
    lines += "rd \"" + value(name) + "\" 2>nul\r\n";
    around = FolderOf(around);
  }
  // A cmd may hold its batch open to the end: another one removes the folder once this one ended.
  lines += "start \"\" /b \"" + value("SETUPKIT_CMD") + "\" /d /q /c rd /s /q \"" +
           value("SETUPKIT_BATCH_FOLDER") + "\"\r\n";
  file->Write(lines.data(), lines.size());
  file.reset();
  start.commandLine = "\"" + cmd + "\" /d /q /c \"\"" + batch + "\"\"";
  start.show = WindowShow::Hidden;
  start.idlePriority = true;
  platform.StartProcess(start);
}

int RunUninstaller(Platform& platform, forms::Renderer& renderer,
                   const std::vector<std::string>& arguments) {
  bool quiet = false, onlyQuiet = true;
  for (const std::string& argument : arguments) {
    quiet = quiet || SameText(argument, kQuietSwitch);
    onlyQuiet = onlyQuiet && SameText(argument, kQuietSwitch);
  }
  // /S alone still asks for elevation, as a start without parameters does; any other parameter
  // means this is the elevated copy, or someone chose how to run us.
  if (onlyQuiet && platform.GetOsVersion().major >= 6) return RelaunchElevated(platform, quiet);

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
