#include "tools/preview.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "common/encoding.h"
#include "common/text.h"
#include "engine/SysCompile.h"
#include "engine/install/SystemChanges.h"
#include "package/byte_source.h"
#include "package/package_file.h"
#include "package/package_reader.h"
#include "package/package_writer.h"
#include "platform/sandbox/sandbox.h"

namespace setupkit {

namespace {

namespace fs = std::filesystem;

std::string Utf8(const std::string& gbk) {
  try {
    return GbkToUtf8(gbk);
  } catch (const EncodingError&) {
    return gbk;
  }
}

std::string ValueText(const RegValue& value) {
  if (value.IsText()) return "\"" + Utf8(value.Text()) + "\"";
  if (auto number = value.AsDword()) return "dword:" + std::to_string(*number);
  static const char kHex[] = "0123456789abcdef";
  std::string hex = "hex:";
  for (size_t i = 0; i < value.data.size(); ++i) {
    if (i) hex += ',';
    hex += kHex[value.data[i] >> 4];
    hex += kHex[value.data[i] & 15];
  }
  return hex;
}

// The choices the wizard starts with when the user changes nothing.
void DefaultChoices(TInstallWizard& wizard, const PreviewOptions& options) {
  const TCompileInfo& info = wizard.CompileInfo;
  Platform& machine = wizard.GetPlatform();
  TINSTALL_PROCESS_PARMS& o = wizard.Options;
  o.StartMenuFolder = info.StartMenuFolderName();
  o.InstallFolder = options.InstallFolder.empty()
                        ? info.DefaultInstallPath([&](std::string_view name) {
                            return machine.EnvironmentVariable(std::string(name));
                          })
                        : Utf8ToGbk(options.InstallFolder);
  std::vector<std::string> names;
  info.ComponentNames(names);
  o.Components = options.Components ? Utf8ToGbk(*options.Components) : JoinList(names);
  o.StartMenuShortcuts = true;
  o.DesktopShortcut = info.DesktopShortcut();
  o.QuickLaunchShortcut = info.QuickLaunchShortcut();
  o.RunApp = !info.RunAppValue().empty();
  o.SetStartPage = !info.StartPageValue().empty();
  o.ShowReadme = !info.ReadmeValue().empty();
  o.Reboot = info.RebootAfterFinish();
  o.LinkAfter = info.LinkAfter();
}

// What the run sequence does after a completed run.
void FinishActions(TInstallWizard& wizard) {
  Platform& machine = wizard.GetPlatform();
  const TCompileInfo& info = wizard.CompileInfo;
  if (wizard.Options.RunApp) OpenFile(machine, TCompileInfo::SecondItem(info.RunAppValue()));
  if (wizard.Options.ShowReadme) OpenFile(machine, TCompileInfo::SecondItem(info.ReadmeValue()));
  if (wizard.Options.SetStartPage)
    ApplyStartPage(machine, TCompileInfo::SecondItem(info.StartPageValue()));
  if (!wizard.Options.LinkAfter.empty()) OpenLink(machine, wizard.Options.LinkAfter);
  if (wizard.Options.Reboot) RestartWindows(machine);
}

void Report(TInstallWizard& wizard, SandboxPlatform& machine, std::ostream& out) {
  out << "install folder: " << Utf8(wizard.Options.InstallFolder) << "\n";
  out << "\nfiles and folders:\n";
  for (const TUnsFileEntry& e : wizard.UnsLog.Files()) {
    if (e.Kind == 1) {
      out << "  folder " << Utf8(e.Path) << "\n";
    } else if (auto file = machine.OpenFile(e.Path, FileAccess::Read, file_share::kAll,
                                            FileCreate::OpenExisting)) {
      out << "  file   " << Utf8(e.Path) << " (" << file->Size() << " bytes)\n";
    } else {
      out << "  file   " << Utf8(e.Path) << " (not present)\n";
    }
  }
  out << "\nregistry values:\n";
  for (const TUnsRegEntry& r : wizard.UnsLog.RegValues()) {
    auto [root, subkey] = SplitRegistryKey(r.Key);
    std::string line = std::string(RootKeyName(root)) + "\\" + Utf8(subkey);
    if (r.ValueName.empty()) {
      out << "  " << line << " (key only)\n";
      continue;
    }
    line += " " + Utf8(r.ValueName) + " = ";
    auto key = machine.OpenKey(root, subkey, false);
    auto value =
        key ? key->GetValue(r.ValueName == "@" ? std::string() : r.ValueName) : std::nullopt;
    out << "  " << line << (value ? ValueText(*value) : std::string("(not written)")) << "\n";
  }
  out << "\nshortcuts:\n";
  for (const JournalEntry& e : machine.Journal())
    if (e.kind == JournalKind::ShellLink || e.kind == JournalKind::UrlShortcut ||
        e.kind == JournalKind::Verb)
      out << "  " << Utf8(e.Describe()) << "\n";
  out << "\nprograms and messages:\n";
  for (const JournalEntry& e : machine.Journal())
    if (e.kind == JournalKind::Execute || e.kind == JournalKind::StartProcess ||
        e.kind == JournalKind::MessageBox || e.kind == JournalKind::Restart)
      out << "  " << Utf8(e.Describe()) << "\n";
  // The uninstaller and its log are no entries of the log itself.
  out << "\nuninstaller:\n";
  if (wizard.CompileInfo.UninstallerEnabled()) {
    const std::string base =
        JoinPath(wizard.Aliases().ExpandFolder(wizard.CompileInfo.UninstallerPlace()), "") + "\\" +
        wizard.CompileInfo.UninstallerName();
    for (const char* extension : {".exe", ".log"}) {
      const std::string path = base + extension;
      auto file =
          machine.OpenFile(path, FileAccess::Read, file_share::kAll, FileCreate::OpenExisting);
      out << "  file   " << Utf8(path)
          << (file ? " (" + std::to_string(file->Size()) + " bytes)"
                   : std::string(" (not present)"))
          << "\n";
    }
  } else {
    out << "  (none)\n";
  }
  out << "\nuninstall entry:\n";
  const std::string keyName =
      std::string(kUninstallKeyBase) + wizard.CompileInfo.Header.UninstallKeyName;
  auto entry = wizard.CompileInfo.UninstallerEnabled()
                   ? machine.OpenKey(RootKey::LocalMachine, keyName, false)
                   : nullptr;
  if (!entry) {
    out << "  (none)\n";
    return;
  }
  out << "  HKEY_LOCAL_MACHINE" << Utf8(keyName) << "\n";
  for (const std::string& name : entry->ValueNames())
    if (auto value = entry->GetValue(name))
      out << "    " << Utf8(name) << " = " << ValueText(*value) << "\n";
}

}  // namespace

int RunPreview(const PreviewOptions& options, std::ostream& out) {
  PackageStream opened = OpenPackageStream(options.Package);
  const fs::path& path = opened.File;
  std::shared_ptr<ByteSource> stream = opened.Stream;
  Package package = ReadPackageFile(opened);
  if (!package.Trailer.HasPackage())
    throw DataError("no package data in " + path.string() + " (PackageFlag 0)");

  fs::create_directories(options.Root);
  SandboxPlatform machine(options.Root);
  TInstallWizard wizard(machine);
  if (opened.Form == PackageForm::Split) {
    // The data files stay on the host, as on the disc the setup was started from.
    wizard.UseSplitPackage(package, std::make_shared<HostFiles>(),
                           BuildMachinePath(fs::absolute(path).parent_path().string()) + "\\");
  } else {
    wizard.UsePackage(package, stream);
  }
  wizard.ZipLibraryPath = machine.TempFolder() + "kqZip.dll";
  // Component programs run from where the setup unpacks them, as on Windows.
  wizard.WriteSupportFiles();
  DefaultChoices(wizard, options);
  wizard.DecodeThreads = options.Threads;
  try {
    wizard.Install();
  } catch (const TInstallAborted&) {
    out << "installation ended by the user\n";
  }
  if (wizard.InstallDone) FinishActions(wizard);
  // As the setup does when it ends: its own files leave the temporary folder.
  wizard.TemporaryFiles->DeleteAll(machine);
  Report(wizard, machine, out);
  machine.Save();
  return wizard.InstallDone ? 0 : 1;
}

CLI::App* AddPreviewCommand(CLI::App& app, PreviewOptions& options) {
  CLI::App* preview =
      app.add_subcommand("preview", "install a package on a simulated machine and report it");
  preview->add_option("PKG", options.Package)->required();
  preview->add_option("--root", options.Root, "folder of the simulated machine")->required();
  preview->add_option("--install-folder", options.InstallFolder, "installation folder");
  preview->add_option("--components", options.Components, "chosen components, comma list");
  preview->add_option("--threads", options.Threads, "blocks decoded at once (default: all cores)");
  return preview;
}

}  // namespace setupkit
