#pragma once
// A simulated machine and small packages made by the package writer, for the install-run tests.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

#include "common/text.h"
#include "engine/RunSequence.h"
#include "engine/SysCompile.h"
#include "engine/install/PlatformFiles.h"
#include "package/byte_source.h"
#include "package/package_reader.h"
#include "package/package_writer.h"
#include "package/setting_names.h"
#include "platform/sandbox/sandbox.h"
#include "tests/unit/support/test_support.h"
#include "package/sevenzip_block_codec.h"

namespace setupkit::test {

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline const BlockCodecs& TestCodecs() {
  static const BlockCodecs codecs = [] {
    BlockCodecs c;
    RegisterSevenZipCodec(c);
    return c;
  }();
  return codecs;
}

// What a test package holds; records get their Size from the data.
struct PackageRecipe {
  TCompileInfo setup;
  std::map<uint32_t, Bytes> data;
  uint32_t method = 1;
  PackageForm form = PackageForm::Appended;
  size_t chunkSize = kChunkSize;
  uint64_t volumeSize = kDefaultVolumeSize;
  Bytes uninstaller = Text("MZ-uninstaller");

  PackageRecipe() {
    setup.Header.UninstallKeyName = "0A1B2C3D-0000-4000-8000-123456789ABC";
    Set("", names::kKeyProductName, "Demo");
  }
  // Sets a setting, adding it when the setup data lacks it.
  void Set(const std::string& section, const std::string& key, const std::string& value) {
    for (TCOMPILE_INFO_DATA& d : setup.InfoList)
      if (d.Section == section && d.Key == key) {
        d.Value = value;
        return;
      }
    uint8_t kind = section.empty()                     ? kGlobalSetting
                   : section == names::kSectionCompile ? kBuildSetting
                                                       : kPageSetting;
    setup.InfoList.push_back({section, kind, key, value});
  }
  void File(uint32_t index, const std::string& name, const std::string& folder,
            const std::string& content, uint16_t flags = kFlagOverwrite,
            const std::string& osVersions = "") {
    TCOMPILE_FILE_DATA r;
    r.Index = index;
    r.Path = "Z:\\build\\" + name;
    r.Folder = folder;
    r.OsVersions = osVersions;
    r.FileTime = 45000.5;
    r.Kind = kProductFile;
    r.Flags = flags;
    setup.FileList.push_back(r);
    data[index] = Text(content);
  }
  // A file of the wizard itself (a picture, a language pack, ...), not installed.
  void WizardFile(uint32_t index, const std::string& name, uint8_t kind,
                  const std::string& content) {
    TCOMPILE_FILE_DATA r;
    r.Index = index;
    r.Path = "Z:\\build\\" + name;
    r.Kind = kind;
    setup.FileList.push_back(r);
    data[index] = Text(content);
  }
  void Folder(uint32_t index, const std::string& folder, uint16_t flags = 0) {
    TCOMPILE_FILE_DATA r;
    r.Index = index;
    r.Path = "Z:\\build\\";
    r.Folder = folder;
    r.Kind = kProductFolder;
    r.Flags = flags;
    setup.FileList.push_back(r);
  }
  // The recipe as the package writer takes it.
  PackageContents Contents() const {
    PackageContents contents;
    contents.Setup = setup;
    for (const auto& [index, bytes] : data) {
      auto shared = std::make_shared<Bytes>(bytes);
      contents.Payload[index] = [shared] { return std::make_unique<MemorySource>(*shared); };
    }
    contents.Uninstaller = uninstaller;
    return contents;
  }
  WriteOptions Options() const {
    WriteOptions options;
    options.Method = method;
    options.Form = form;
    options.ChunkSize = chunkSize;
    options.VolumeSize = volumeSize;
    options.Codecs = &TestCodecs();
    return options;
  }
  void EnableUninstaller() {
    Set(names::kSectionCompile, names::kKeyUninstaller, names::kEnabled);
    Set(names::kSectionCompile, names::kKeyUninstallerName,
        std::string("\xD0\xB6\xD4\xD8") + names::kProductNameVariable);  // 卸载%产品名称%
    Set(names::kSectionCompile, names::kKeyUninstallerPlace, kInstallAlias);
    Set(names::kSectionCompile, names::kKeyUninstallerShortcutPlace, kStartMenu);
  }
};

// A file access whose data file of one volume shows up only after a number of looks.
class SwappedDisc : public PackageFiles {
 public:
  SwappedDisc(Platform& platform, std::string lateFile, int missingLooks)
      : files_(platform), lateFile_(std::move(lateFile)), missingLooks_(missingLooks) {}
  bool Exists(const std::string& path) const override {
    if (path == lateFile_ && looks_++ < missingLooks_) return false;
    return files_.Exists(path);
  }
  std::unique_ptr<ByteSource> OpenRead(const std::string& path) const override {
    return files_.OpenRead(path);
  }
  int Looks() const { return looks_; }

 private:
  PlatformPackageFiles files_;
  std::string lateFile_;
  int missingLooks_;
  mutable int looks_ = 0;
};

class InstallFixture : public ::testing::Test {
 protected:
  InstallFixture() : machine(dir.path() / "machine") {}

  // The package written, read back and given to a fresh wizard; the installation folder is C:\App.
  TInstallWizard& Load(const PackageRecipe& recipe,
                       std::shared_ptr<const PackageFiles> splitFiles = nullptr) {
    wizard = LoadOn(machine, dir.path(), recipe, std::move(splitFiles));
    return *wizard;
  }

 public:
  // The same on any machine; the package is written to folder, or to its drive D: when split.
  static std::unique_ptr<TInstallWizard> LoadOn(
      SandboxPlatform& machine, const std::filesystem::path& folder, const PackageRecipe& recipe,
      std::shared_ptr<const PackageFiles> splitFiles = nullptr) {
    const PackageContents contents = recipe.Contents();
    WriteOptions options = recipe.Options();
    options.LauncherImage = Text("MZ");
    options.LauncherName.clear();
    auto wizard = std::make_unique<TInstallWizard>(machine);
    if (recipe.form == PackageForm::Appended) {
      WritePackage(contents, options, folder / "setup.exe");
      auto stream = std::make_shared<FileSource>(folder / "setup.exe");
      wizard->UsePackage(ReadPackage(*stream), stream);
    } else {
      // The disc is drive D: of the machine.
      machine.SetDrive('D', DriveType::CdRom);
      WritePackage(contents, options, machine.HostPath("D:\\"));
      FileSource side(machine.HostPath("D:\\_Setup.dat"));
      if (!splitFiles) splitFiles = std::make_shared<PlatformPackageFiles>(machine);
      wizard->UseSplitPackage(ReadPackage(side), splitFiles, "D:\\");
    }
    wizard->Options.InstallFolder = "C:\\App";
    wizard->Options.StartMenuFolder = "Demo";
    return wizard;
  }

 protected:
  // The recipe written as a setup program at exePath on the machine: a launcher's stand-in with
  // the package appended, or, split, with "_Setup.dat" and the data files beside it.
  void WriteSetup(const PackageRecipe& recipe, const std::string& exePath) {
    PackageContents contents = recipe.Contents();
    contents.ZipLib = Text("MZ-zip");
    contents.SevenZipLib = Text("MZ-7z");
    contents.MusicLib = Text("MZ-music");
    WriteOptions options = recipe.Options();
    options.LauncherImage = Text("MZ-launcher");
    options.LauncherName = FileNameOf(exePath);
    const std::string folder = FolderOf(exePath);
    if (exePath[0] == 'D') machine.SetDrive('D', DriveType::CdRom);
    EXPECT_TRUE(machine.CreateFolderTree(folder));
    if (recipe.form == PackageForm::Split)
      hashes = WritePackage(contents, options, machine.HostPath(folder + "\\")).Hashes;
    else
      WritePackage(contents, options, machine.HostPath(exePath));
    machine.SetProgramPath(exePath);
  }

  // What the engine's entry gives a run: the split-package hashes the program carries.
  TRunContext Context() const {
    TRunContext context;
    if (!hashes.Volumes.empty())
      context.OpenSplitHashes = [bytes = hashes.Serialize()] {
        return std::make_shared<MemorySource>(bytes);
      };
    return context;
  }
  SplitHashes hashes;

  std::string Read(const std::string& path) {
    std::ifstream in(machine.HostPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void Put(const std::string& path, const std::string& content) {
    EXPECT_TRUE(machine.CreateFolderTree(path.substr(0, path.find_last_of('\\'))));
    machine.WriteFileBytes(path, content);
  }
  std::vector<std::string> JournalOf(JournalKind kind) {
    std::vector<std::string> out;
    for (const JournalEntry& e : machine.Journal())
      if (e.kind == kind)
        out.push_back(kind == JournalKind::MessageBox ? e.text : e.path + "|" + e.parameters);
    return out;
  }

  TempDir dir;
  SandboxPlatform machine;
  std::unique_ptr<TInstallWizard> wizard;
};

}  // namespace setupkit::test
