// The shipped runtime (launcher, engine and libraries as built) installing silently: which package
// a setup program runs, and a split package's data files checked before anything is installed.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/encoding.h"
#include "common/guid.h"
#include "package/byte_source.h"
#include "package/package_writer.h"
#include "package/setting_names.h"
#include "tests/unit/support/gbk_words.h"
#include "tests/win/support/run_program.h"

namespace setupkit {
namespace {

namespace fs = std::filesystem;

Bytes ReadHostFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RuntimeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Wine starts its desktop process for the first window of a session: this process's.
    DestroyWindow(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr));
  }

  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    const std::wstring base(temp, GetTempPathW(MAX_PATH + 1, temp));
    work_ = fs::path(base) / (L"setupkit-runtime-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter_++));
    fs::create_directories(work_ / "Disc");
    id_ = GuidText(NewGuid());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(work_, ignored);
  }

  // One file, installed to folder, with nothing of the machine's but that folder touched.
  PackageContents Product(const fs::path& folder, const std::string& name, Bytes bytes) {
    PackageContents contents;
    TCompileInfo& info = contents.Setup;
    info.Header.UninstallKeyName = id_;
    info.InfoList.push_back({"", kGlobalSetting, names::kKeyProductName, "Runtime test"});
    info.InfoList.push_back({names::kSectionInstallFolder, kPageSetting,
                             names::kKeyDefaultInstallPath, WideToGbk(folder.wstring())});
    info.FileList = {
        {1, "Z:\\b\\" + name, test::kInstallAlias, "", 0, 45000.5, kProductFile, kFlagOverwrite}};
    auto shared = std::make_shared<Bytes>(std::move(bytes));
    contents.Payload = {{1, [shared] { return std::make_unique<MemorySource>(*shared); }}};
    contents.Engine = ReadHostFile(SETUPKIT_RUNTIME_INS_LIB);
    contents.ZipLib = ReadHostFile(SETUPKIT_RUNTIME_KQZIP);
    contents.SevenZipLib = ReadHostFile(SETUPKIT_RUNTIME_SEVENZIP);
    contents.MusicLib = ReadHostFile(SETUPKIT_RUNTIME_MEDIA);
    contents.Uninstaller = ReadHostFile(SETUPKIT_RUNTIME_UNINSTALL);
    return contents;
  }

  WriteResult Write(PackageContents contents, PackageForm form, const fs::path& out,
                    uint64_t volumeSize = kDefaultVolumeSize) {
    WriteOptions options;
    options.Form = form;
    options.Method = 1;
    options.Threads = 1;
    options.ChunkSize = 4096;
    options.VolumeSize = volumeSize;
    options.LauncherImage = ReadHostFile(SETUPKIT_RUNTIME_INS_EXE);
    options.LauncherName = "Setup.exe";
    return WritePackage(std::move(contents), options, out);
  }

  // Silent, as a package manager starts it; the log beside the work folder.
  test::RunResult Install(const fs::path& setup) {
    return test::RunProgram(setup.wstring(), L"/S /LOG=\"" + Log().wstring() + L"\"", nullptr, 300);
  }
  fs::path Log() const { return work_ / "install.log"; }

  static Bytes Pattern(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * seed + i / 251);
    return bytes;
  }

  fs::path work_;
  std::string id_;
  static inline int counter_ = 0;
};

// A _Setup.dat a web page saved into the download folder beside the setup: the setup installs the
// package it carries, and never reads the planted one.
TEST_F(RuntimeTest, AppendedSetupInstallsItsOwnPackageBesideAPlantedSideFile) {
  const fs::path own = work_ / "Own", planted = work_ / "Planted";
  Write(Product(own, "own.bin", Pattern(5000, 3)), PackageForm::Appended,
        work_ / "Disc" / "Setup.exe");
  fs::path split = work_ / "split";
  Write(Product(planted, "planted.bin", Pattern(5000, 5)), PackageForm::Split, split);
  fs::copy_file(split / "_Setup.dat", work_ / "Disc" / "_Setup.dat");
  fs::copy(split / "Data", work_ / "Disc" / "Data");

  const test::RunResult run = Install(work_ / "Disc" / "Setup.exe");
  EXPECT_EQ(run.ExitCode, 0u) << ReadText(Log());
  EXPECT_TRUE(run.Boxes.empty());
  EXPECT_TRUE(fs::exists(own / "own.bin")) << ReadText(Log());
  EXPECT_FALSE(fs::exists(planted));
  EXPECT_NE(ReadText(Log()).find("appended to the program"), std::string::npos) << ReadText(Log());
}

// One byte of a data file changed after the build: the run fails as a damaged package before
// anything is installed, although the side file and the other data files match.
TEST_F(RuntimeTest, SplitPackageWithAChangedDataFileFailsBeforeInstalling) {
  const fs::path folder = work_ / "App";
  PackageContents contents = Product(folder, "a.bin", Pattern(6000, 7));
  contents.Setup.FileList.push_back(contents.Setup.FileList[0]);
  contents.Setup.FileList[1].Index = 2;
  contents.Setup.FileList[1].Path = "Z:\\b\\b.bin";
  auto second = std::make_shared<Bytes>(Pattern(6000, 9));
  contents.Payload[2] = [second] { return std::make_unique<MemorySource>(*second); };
  const WriteResult written =
      Write(std::move(contents), PackageForm::Split, work_ / "Disc", 1);  // a data file a piece
  ASSERT_GE(written.Volumes, 2u);
  {
    const fs::path first = work_ / "Disc" / "Data" / "_0001.dat";
    const auto middle = std::streamoff(fs::file_size(first) / 2);
    std::fstream volume(first, std::ios::in | std::ios::out | std::ios::binary);
    volume.seekg(middle);
    const char changed = char(volume.get() ^ 0x40);
    volume.seekp(middle);
    volume.put(changed);
  }

  const test::RunResult run = Install(work_ / "Disc" / "Setup.exe");
  EXPECT_EQ(run.ExitCode, 1603u) << ReadText(Log());
  EXPECT_TRUE(run.Boxes.empty());
  EXPECT_FALSE(fs::exists(folder)) << ReadText(Log());
  EXPECT_NE(ReadText(Log()).find("_0001.dat does not match the setup program"), std::string::npos)
      << ReadText(Log());
}

}  // namespace
}  // namespace setupkit
