#include "engine/RunSequence.h"

#include "common/text.h"
#include "engine/SetupLog.h"
#include "engine/install/SystemChanges.h"
#include "package/setting_names.h"

namespace setupkit {

namespace {

// Frees what was made, in reverse order, however the block is left.
class ScopeExit {
 public:
  explicit ScopeExit(std::function<void()> action) : action_(std::move(action)) {}
  ~ScopeExit() {
    try {
      action_();
    } catch (...) {
    }
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  std::function<void()> action_;
};

// %NAME% replaced by the environment variable; "%%" and an unclosed "%" stay as written.
std::string ExpandEnvironment(const std::string& text, const EnvLookup& env) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find('%', i);
    const size_t close = open == std::string::npos ? open : text.find('%', open + 1);
    if (close == std::string::npos || close == open + 1) {
      out.append(text, i, std::string::npos);
      break;
    }
    out.append(text, i, open - i);
    out += env(text.substr(open + 1, close - open - 1));
    i = close + 1;
  }
  return out;
}

bool IsFullPath(const std::string& path) {
  const bool drive = path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') &&
                     path[1] == ':' && path[2] == '\\';
  return drive || (path.size() > 2 && path[0] == '\\' && path[1] == '\\');
}

std::string PackageForm(TInstallWizard& wizard) {
  if (wizard.SplitPackage) return "split (data files in " + wizard.DataFolder + ")";
  if (wizard.IsSplitPackage()) return "side file";
  if (wizard.OpenPackageResource && wizard.OpenPackageResource())
    return "in the program's resource";
  return "appended to the program";
}

// The package's spelling of the language name names, as the language dialog lists them (a
// package without a list speaks its default language); empty when it has none of that name.
std::string PackageLanguage(const TCompileInfo& info, const std::string& name) {
  const std::string list = info.GetValue(names::kSectionCompile, names::kKeyLanguagePacks);
  const std::vector<std::string> languages =
      list.empty() ? std::vector<std::string>{info.DefaultLanguage()} : SplitList(list);
  for (const std::string& language : languages)
    if (!language.empty() && SameText(language, name)) return language;
  return {};
}

std::string YesNo(bool b) { return b ? "yes" : "no"; }

struct Outcome {
  RunOutcome What;
  std::string Why;
};

// The run after the switches were read: relaunch, loading, choices, install, finish actions.
Outcome RunLoaded(Platform& platform, TRunWindows& windows, const TRunContext& context,
                  const SetupSwitches& switches, TInstallLogSink* log) {
  const bool unattended = switches.Unattended();
  TInstallWizard wizard(platform);
  wizard.ExePath = platform.ProgramPath();
  wizard.ExeFolder = FolderOf(wizard.ExePath) + "\\";
  wizard.OpenPackageResource = context.OpenPackageResource;
  wizard.OpenSplitHashes = context.OpenSplitHashes;
  wizard.LauncherPackage = context.Package;
  wizard.LauncherPackageIsSideFile = context.PackageIsSideFile;
  wizard.Unattended = unattended;
  wizard.WorkFolder = context.WorkFolder;

  if (wizard.IsSplitPackage() && !wizard.ReadDataFolder()) {
    // The copy started here runs the setup; this one ends. Unattended, whoever started us waits
    // for the copy's result.
    try {
      const StartResult copy = wizard.RelaunchFromTemp(context.CommandTail, unattended);
      if (unattended && copy.waited)
        return {copy.exitCode == 0 ? RunOutcome::Installed : RunOutcome::Failed,
                "the copy in the temporary folder ended with " + std::to_string(copy.exitCode)};
    } catch (const TInstallAborted&) {
      if (unattended) return {RunOutcome::ElevationRefused, "elevation of the copy refused"};
      throw PlatformError("Operation aborted", os_error::kCancelled);
    }
    return {RunOutcome::Installed, "continued by the copy in the temporary folder"};
  }

  ScopeExit freeLoading([&windows] { windows.FreeLoadingWindow(); });
  windows.CreateLoadingWindow(wizard);
  wizard.LoadPackage(
      [&] {
        if (!switches.Language) windows.SelectLanguage(wizard);
      },
      [&] { windows.ShowLoadingWindow(); }, [&] { windows.CloseLoadingWindow(wizard); });
  if (switches.Language) {
    const std::string known = PackageLanguage(wizard.CompileInfo, *switches.Language);
    if (known.empty()) {
      const std::string error = "/LANG names no language of this package: " + *switches.Language;
      if (!unattended) wizard.ShowBox(error, MessageButtons::Ok);
      return {RunOutcome::BadUsage, error};
    }
    wizard.SetLanguage(known);
  }
  ScopeExit freeBackground([&windows] { windows.FreeBackgroundWindow(); });
  windows.CreateBackgroundWindow(wizard);

  const std::string product = wizard.CompileInfo.ProductName();
  const std::string productKey = wizard.CompileInfo.Header.UninstallKeyName;
  LogLine(log, "package: " + wizard.ExePath + ", " + PackageForm(wizard) + "; product " + product +
                   " " + wizard.CompileInfo.ProductVersion() + ", uninstall key " + productKey);
  if (context.ClaimProduct && !context.ClaimProduct(productKey.empty() ? product : productKey)) {
    wizard.ShowBox(kAnotherSetupRunning, MessageButtons::Ok);
    return {RunOutcome::AnotherSetupRunning, "another setup of this product is running"};
  }
  if (std::string error = ApplySwitches(wizard, switches); !error.empty()) {
    if (!unattended) wizard.ShowBox(error, MessageButtons::Ok);
    return {RunOutcome::BadUsage, error};
  }
  const TINSTALL_PROCESS_PARMS& options = wizard.Options;
  LogLine(log, "folder: " + options.InstallFolder + "; components: " + options.Components +
                   "; language: " + wizard.LangTexts.Language());
  LogLine(log, "shortcuts: start menu " + YesNo(options.StartMenuShortcuts) + " (" +
                   options.StartMenuFolder + "), desktop " + YesNo(options.DesktopShortcut) +
                   ", quick launch " + YesNo(options.QuickLaunchShortcut));

  if (!options.MessageBefore.empty()) wizard.ShowBox(options.MessageBefore, MessageButtons::Ok);
  if (!wizard.CompileInfo.BackgroundPicture().empty()) windows.ShowBackgroundWindow();
  if (!wizard.Trailer.HasPackage()) {
    wizard.ShowBox(kNoPackageData, MessageButtons::Ok);
    return {RunOutcome::NothingToInstall, "the package holds no data to install"};
  }

  wizard.SetLauncherInstance(context.LauncherInstance);
  wizard.InstallLog = log;
  try {
    if (wizard.HasWizardPages())
      windows.ShowWizardFrame(wizard);
    else
      windows.RunInstall(wizard);
  } catch (const TInstallAborted&) {
    // A person who cancels at a prompt ends the run without error; a prompt that needs one
    // fails an unattended run.
    if (unattended) return {RunOutcome::Failed, "a prompt needed an answer (next disc)"};
    return {RunOutcome::Cancelled, "cancelled at a prompt"};
  }
  if (!wizard.InstallDone) return {RunOutcome::Cancelled, "the wizard was cancelled"};

  TINSTALL_PROCESS_PARMS& finish = wizard.Options;
  if (unattended &&
      (finish.RunApp || finish.ShowReadme || finish.SetStartPage || !finish.LinkAfter.empty())) {
    // Programs started for a person would outlive the run that a script waits for.
    LogLine(log, "finish actions that start programs or pages skipped: unattended");
    finish.RunApp = finish.ShowReadme = finish.SetStartPage = false;
    finish.LinkAfter.clear();
  }
  const bool rebootKept = finish.Reboot && switches.NoRestart;
  if (rebootKept) finish.Reboot = false;
  wizard.FinishActions();
  if (rebootKept)
    return {RunOutcome::InstalledRebootPending, "restart needed, not done (/NORESTART)"};
  return {RunOutcome::Installed, "installed"};
}

}  // namespace

std::string ApplySwitches(TInstallWizard& wizard, const SetupSwitches& switches) {
  TINSTALL_PROCESS_PARMS& options = wizard.Options;
  if (switches.Folder) {
    const TPathAliases aliases = wizard.Aliases();
    std::string folder = aliases.ExpandFolder(ExpandEnvironment(*switches.Folder, aliases.GetEnv));
    if (!IsFullPath(folder)) return "/DIR does not name a full path: " + folder;
    if (EndsWithBackslash(folder) && folder.size() > 3) folder.pop_back();
    options.InstallFolder = folder;
  }
  if (switches.Components) {
    std::vector<std::string> chosen;
    for (const std::string& name : SplitList(*switches.Components)) {
      if (name.empty()) continue;
      const TCOMPILE_COMPONENT_DATA* found = nullptr;
      for (const TCOMPILE_COMPONENT_DATA& component : wizard.CompileInfo.ComponentList)
        if (SameText(component.Name, name)) found = &component;
      if (!found) return "/COMPONENTS names no component of this package: " + name;
      chosen.push_back(found->Name);
    }
    options.Components = chosen.empty() ? std::string() : JoinList(chosen);
  }
  if (switches.Tasks) {
    options.DesktopShortcut = ListContainsItem(*switches.Tasks, kTaskDesktop);
    options.QuickLaunchShortcut = ListContainsItem(*switches.Tasks, kTaskQuickLaunch);
    options.StartMenuShortcuts = ListContainsItem(*switches.Tasks, kTaskStartMenu);
  }
  return {};
}

SetupExitCode RunSetup(Platform& machine, TRunWindows& windows, const TRunContext& context) {
  const SwitchParse parse = ParseSetupSwitches(context.CommandTail);
  const SetupSwitches& switches = parse.Switches;
  const bool unattended = switches.Unattended();
  std::unique_ptr<TSetupLog> log;
  if (switches.LogFile || unattended) {
    const std::string path =
        switches.LogFile
            ? *switches.LogFile
            : machine.TempFolder() + DefaultInstallLogName(FileNameOf(machine.ProgramPath()));
    log = std::make_unique<TSetupLog>(machine, path, context.OnLogFault);
  }
  LogLine(log.get(),
          "setup started: " + machine.ProgramPath() + "; switches: " + context.CommandTail);
  auto finish = [&](RunOutcome outcome, const std::string& why) {
    const SetupExitCode code = ExitCodeFor(outcome);
    LogLine(log.get(), "result: " + why + "; exit code " + std::to_string(int(code)));
    return code;
  };

  if (!parse.Ok()) {
    if (!unattended)
      machine.ShowMessage(parse.Error + "\r\n\r\n" + SetupUsageText(), "Setup", MessageButtons::Ok,
                          MessageIcon::Error);
    return finish(RunOutcome::BadUsage, "bad command line: " + parse.Error);
  }
  // The run sees the machine through the log; unattended, boxes stay unshown and so do the
  // windows, but for the progress window /SP asks for (/S with it keeps every window away).
  TLoggingPlatform platform(machine, log.get(), unattended);
  TRunWindows noWindows;
  TRunWindows& shown = !unattended ? windows
                       : switches.SilentProgress && !switches.Silent && context.ProgressWindows
                           ? *context.ProgressWindows
                           : noWindows;
  try {
    const Outcome outcome = RunLoaded(platform, shown, context, switches, log.get());
    return finish(outcome.What, outcome.Why);
  } catch (const std::exception& error) {
    if (unattended) return finish(RunOutcome::Failed, std::string("error: ") + error.what());
    // The launcher shows it in its error box and ends with 1.
    LogLine(log.get(), std::string("result: error: ") + error.what() + "; exit code 1");
    throw;
  }
}

}  // namespace setupkit
