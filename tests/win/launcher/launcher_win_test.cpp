// Runs the built launcher on packages made here and checks what the stand-in engine recorded.
#include <windows.h>
#include <imagehlp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "package/byte_source.h"
#include "package/package_writer.h"
#include "package/pe_resources.h"
#include "package/trailer.h"
#include "platform/platform.h"
#include "tests/win/support/run_program.h"

namespace setupkit {
namespace {

using EngineCall = std::map<std::string, std::string>;

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring wide(size_t(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), length);
  return wide;
}

// The build folder as this process sees it: Wine shows the host's root as drive Z.
std::wstring WindowsPath(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return Widen(path);
}

std::wstring InsExe() { return WindowsPath(SETUPKIT_INS_EXE); }
std::wstring TestFile(const wchar_t* name) {
  return FolderWithBackslash(ModulePath(nullptr)) + name;
}
std::wstring TestEngine() { return TestFile(L"launcher_test_engine.dll"); }

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

Bytes ReadBytes(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE) << "cannot open the test input";
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  Bytes bytes(size_t(size.QuadPart));
  DWORD got = 0;
  ReadFile(file, bytes.data(), DWORD(bytes.size()), &got, nullptr);
  CloseHandle(file);
  bytes.resize(got);
  return bytes;
}

void WriteBytes(const std::wstring& path, const Bytes& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(file);
  ASSERT_EQ(written, bytes.size());
}

std::vector<EngineCall> ReadEngineCalls(const std::wstring& marker) {
  std::vector<EngineCall> calls;
  if (!Exists(marker)) return calls;
  const Bytes bytes = ReadBytes(marker);
  EngineCall call;
  size_t start = 0;
  const std::string text(bytes.begin(), bytes.end());
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line == "end") {
      calls.push_back(call);
      call.clear();
    } else if (const size_t eq = line.find('='); eq != std::string::npos) {
      call[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return calls;
}

void ChangeTrailer(Bytes& stream, const std::function<void(PackageTrailer&)>& change) {
  MemorySource source(stream);
  PackageTrailer trailer = ReadTrailer(source);
  change(trailer);
  const auto raw = trailer.Serialize();
  std::copy(raw.begin(), raw.end(), stream.end() - kTrailerSize);
}

using test::RunResult;

// The launcher's only boxes are its "Application Error" boxes; any other is a fault.
RunResult RunProgram(const std::wstring& exe, const std::wstring& parameters = L"") {
  RunResult run = test::RunProgram(exe, parameters, nullptr, 60);
  for (const test::SeenBox& box : run.Boxes) EXPECT_EQ(box.Title, kErrorBoxTitle) << box.Text;
  return run;
}

class LauncherTest : public ::testing::Test {
 protected:
  // Wine starts its desktop process for the first window of a session: let that be this
  // process's rather than a launcher's, whose job would take the desktop down with it.
  static void SetUpTestSuite() {
    DestroyWindow(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr));
  }

  void SetUp() override {
    static const std::wstring base = TempFolder();
    static int counter = 0;
    work_ = base + L"setupkit-launcher-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(counter++) + L"\\";
    temp_ = work_ + L"Temp\\";
    app_ = work_ + L"App\\";
    marker_ = work_ + L"marker.txt";
    for (const std::wstring* folder : {&work_, &temp_, &app_})
      ASSERT_TRUE(CreateDirectoryW(folder->c_str(), nullptr));
    // Without the trailing backslash: the system adds it.
    SetTemp(work_ + L"Temp");
    SetEnvironmentVariableW(L"SETUPKIT_TEST_ENGINE_MARKER", marker_.c_str());
    SetEnvironmentVariableW(L"SETUPKIT_TEST_ENGINE_ERROR", nullptr);
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(work_), ignored);
  }

  static void SetTemp(const std::wstring& folder) {
    SetEnvironmentVariableW(L"TMP", folder.c_str());
    SetEnvironmentVariableW(L"TEMP", folder.c_str());
  }

  // A package stream; with a launcher image in front it is a whole setup program.
  Bytes BuildPackage(const Bytes& launcherImage = {}, Bytes engine = ReadBytes(TestEngine())) {
    PackageContents contents;
    contents.Setup.Header.UninstallKeyName = "K";
    contents.ZipLib = {'M', 'Z', 1};
    contents.Uninstaller = {'M', 'Z', 2};
    contents.Engine = std::move(engine);
    WriteOptions options;
    options.LauncherImage = launcherImage;
    options.Threads = 1;
    const std::wstring out = work_ + L"package.tmp";
    WritePackage(std::move(contents), options, std::filesystem::path(out));
    Bytes bytes = ReadBytes(out);
    DeleteFileW(out.c_str());
    return bytes;
  }

  Bytes Launcher() const { return ReadBytes(InsExe()); }

  std::wstring WriteSetup(const Bytes& bytes) {
    const std::wstring setup = app_ + L"Setup.exe";
    WriteBytes(setup, bytes);
    return setup;
  }

  std::vector<std::wstring> FilesInTemp(const wchar_t* pattern) const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((temp_ + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do names.push_back(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
  }

  std::vector<EngineCall> EngineCalls() const { return ReadEngineCalls(marker_); }

  std::wstring work_, temp_, app_, marker_;
};

// One call, in the elevated copy, with the launcher's window, instance, icon and allocator, while
// the first launcher waits with its messages answered; the engine file lay under a number in a
// private folder of the run in the system's temporary folder and is gone afterwards.
TEST_F(LauncherTest, AppendedPackageCallsEngineInElevatedCopy) {
  const std::wstring setup = WriteSetup(BuildPackage(Launcher()));
  const RunResult run = RunProgram(setup);
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_TRUE(run.Boxes.empty());

  const std::vector<EngineCall> calls = EngineCalls();
  ASSERT_EQ(calls.size(), 1u);
  EngineCall call = calls[0];
  EXPECT_NE(call["pid"], std::to_string(run.Pid));
  EXPECT_EQ(call["parent"], std::to_string(run.Pid));
  EXPECT_EQ(call["parent_responds"], "1");
  EXPECT_NE(call["command_line"].find(" -1"), std::string::npos) << call["command_line"];
  EXPECT_EQ(call["window"], "1");
  EXPECT_EQ(call["instance"], "1");
  EXPECT_EQ(call["icon"], "1");
  EXPECT_EQ(call["shared_allocator"], "1");

  // The engine lay in the run's private folder, which the engine was told of and which is gone.
  const std::wstring engine = Widen(call["module"]);
  const std::wstring workFolder = Widen(call["work_folder"]);
  EXPECT_EQ(_wcsicmp(FolderWithBackslash(engine).c_str(), (workFolder + L"\\").c_str()), 0)
      << call["module"];
  // The test runs elevated under Wine, as the launcher's copy does: where that one makes them.
  const std::wstring parent = PrivateFolderParentWide() + L"\\";
  EXPECT_EQ(_wcsicmp(FolderWithBackslash(workFolder).c_str(), parent.c_str()), 0)
      << call["work_folder"];
  EXPECT_TRUE(IsPrivateFolderName(WideToGbk(workFolder.substr(parent.size()))))
      << call["work_folder"];
  EXPECT_FALSE(Exists(workFolder));
  const std::wstring name = engine.substr(FolderWithBackslash(engine).size());
  EXPECT_TRUE(name.size() >= 5 && name.size() <= 8 && name.ends_with(L".dll") &&
              name.find_first_not_of(L"0123456789") == name.size() - 4)
      << call["module"];
  EXPECT_FALSE(Exists(engine));
  EXPECT_TRUE(FilesInTemp(L"*.dll").empty());
}

TEST_F(LauncherTest, AnyParameterProcessesThePackageInTheSameProcess) {
  const std::wstring setup = WriteSetup(BuildPackage(Launcher()));
  const RunResult run = RunProgram(setup, L"-1");
  EXPECT_EQ(run.ExitCode, 0u);
  const std::vector<EngineCall> calls = EngineCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].at("pid"), std::to_string(run.Pid));
}

// A library beside a downloaded setup is never loaded by name: the setup's folder is not searched.
TEST_F(LauncherTest, LibraryPlantedBesideTheSetupIsNotLoaded) {
  const std::wstring setup = WriteSetup(BuildPackage(Launcher()));
  const std::wstring planted = app_ + L"setupkit_planted.dll";
  ASSERT_TRUE(CopyFileW(TestFile(L"launcher_test_no_entry.dll").c_str(), planted.c_str(), FALSE));
  // It is a library that loads: only where it lies keeps it out.
  HMODULE direct = LoadLibraryW(planted.c_str());
  ASSERT_NE(direct, nullptr);
  FreeLibrary(direct);

  for (const wchar_t* parameters : {L"", L"-1"}) {
    const RunResult run = RunProgram(setup, parameters);
    EXPECT_EQ(run.ExitCode, 0u) << parameters;
  }
  const std::vector<EngineCall> calls = EngineCalls();
  ASSERT_EQ(calls.size(), 2u);
  for (const EngineCall& call : calls) EXPECT_EQ(call.at("planted_loaded"), "0");
}

TEST_F(LauncherTest, SwitchesReachTheElevatedCopyUnchangedAndItsCodeComesBack) {
  const std::wstring setup = WriteSetup(BuildPackage(Launcher()));
  SetEnvironmentVariableW(L"SETUPKIT_TEST_ENGINE_EXIT", L"3010");
  const std::wstring switches = L"/S /DIR = \"C:\\A B\\\" /TASKS=desktop";
  const RunResult run = RunProgram(setup, switches);
  SetEnvironmentVariableW(L"SETUPKIT_TEST_ENGINE_EXIT", nullptr);
  EXPECT_EQ(run.ExitCode, 3010u);
  const std::vector<EngineCall> calls = EngineCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].at("pid"), std::to_string(run.Pid));
  const std::string line = calls[0].at("command_line");
  EXPECT_TRUE(line.ends_with(" -1 /S /DIR = \"C:\\A B\\\" /TASKS=desktop")) << line;
}

// The elevated copy starts in another folder: a relative /LOG reaches it as a full path below the
// folder the setup was started from, after the switches as given.
TEST_F(LauncherTest, ARelativeLogReachesTheElevatedCopyAsAFullPath) {
  const std::wstring setup = WriteSetup(BuildPackage(Launcher()));
  wchar_t here[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, here);
  const RunResult run = RunProgram(setup, L"/S /LOG=logs\\setup.log");
  EXPECT_EQ(run.ExitCode, 0u);
  const std::vector<EngineCall> calls = EngineCalls();
  ASSERT_EQ(calls.size(), 1u);
  std::wstring folder = here;
  if (folder.back() != L'\\') folder += L'\\';
  const std::string expected = " -1 /S /LOG=logs\\setup.log /LOG=\"" +
                               WideToGbk(folder, Unmappable::Replace) + "logs\\setup.log\"";
  const std::string line = calls[0].at("command_line");
  EXPECT_TRUE(line.ends_with(expected)) << line << "\n" << expected;
}

TEST_F(LauncherTest, SilentDamagedPackageFailsWithoutABox) {
  std::wstring setup = WriteSetup(BuildPackage(Launcher()));
  {
    // The support block's offset points past the end: nothing can be inflated.
    HANDLE file = CreateFileW(setup.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at{};
    at.QuadPart = -108 + 76;
    SetFilePointerEx(file, at, nullptr, FILE_END);
    const DWORD huge = 0x7FFFFFF0;
    DWORD written = 0;
    WriteFile(file, &huge, 4, &written, nullptr);
    CloseHandle(file);
  }
  const RunResult run = RunProgram(setup, L"/S /LOG=\"" + temp_ + L"x.log\"");
  EXPECT_EQ(run.ExitCode, 1603u);
  EXPECT_TRUE(run.Boxes.empty());
  std::ifstream log(std::filesystem::path(temp_ + L"x.log"), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("exit code 1603"), std::string::npos) << text;
}

// The package as the builder will embed it on Windows: a resource added to a copy of the
// launcher, whose own file then ends in no package at all.
TEST_F(LauncherTest, PackageInResource) {
  const std::wstring setup = WriteSetup(Launcher());
  const Bytes package = BuildPackage();
  HANDLE update = BeginUpdateResourceW(setup.c_str(), FALSE);
  ASSERT_NE(update, nullptr);
  ASSERT_TRUE(UpdateResourceW(update, L"ISPA", L"MEDIA", MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                              const_cast<uint8_t*>(package.data()), DWORD(package.size())));
  ASSERT_TRUE(EndUpdateResourceW(update, FALSE));

  const RunResult run = RunProgram(setup, L"-1");
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_TRUE(run.Boxes.empty()) << run.Boxes[0].Text;
  EXPECT_EQ(EngineCalls().size(), 1u);
}

// The resource form as setupkit writes it on any host: Windows loads the program with its icon,
// manifest and version block, and the launcher finds and runs the package in the resource.
TEST_F(LauncherTest, PackageInResourceWrittenByTheBuilder) {
  const Bytes package = BuildPackage();
  MemorySource source(package);
  std::stringstream image;
  WritePeWithResource(Launcher(), "ISPA", "MEDIA", source, image);
  const std::string written = image.str();
  const std::wstring setup = WriteSetup(Bytes(written.begin(), written.end()));

  HMODULE module = LoadLibraryExW(setup.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  HRSRC found = FindResourceW(module, L"MEDIA", L"ISPA");
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(SizeofResource(module, found), package.size());
  const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
  EXPECT_TRUE(std::equal(package.begin(), package.end(), data));
  EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)), nullptr);
  HANDLE icon = LoadImageW(module, L"MAINICON", IMAGE_ICON, 0, 0, LR_DEFAULTSIZE);
  EXPECT_NE(icon, nullptr);
  if (icon) DestroyIcon(static_cast<HICON>(icon));
  FreeLibrary(module);

  Bytes version(GetFileVersionInfoSizeW(setup.c_str(), nullptr));
  ASSERT_FALSE(version.empty());
  ASSERT_TRUE(GetFileVersionInfoW(setup.c_str(), 0, DWORD(version.size()), version.data()));
  wchar_t* fileVersion = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(version.data(), L"\\StringFileInfo\\080403A8\\FileVersion",
                             reinterpret_cast<void**>(&fileVersion), &length));
  EXPECT_STREQ(fileVersion, L"6.1.3.158");

  DWORD headerSum = 0, checkSum = 0;
  ASSERT_EQ(MapFileAndCheckSumW(setup.c_str(), &headerSum, &checkSum), DWORD(CHECKSUM_SUCCESS));
  EXPECT_EQ(headerSum, checkSum);

  const RunResult run = RunProgram(setup, L"-1");
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_TRUE(run.Boxes.empty()) << run.Boxes[0].Text;
  const std::vector<EngineCall> calls = EngineCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].at("icon"), "1");
}

// A "_Setup.dat" a web page saved beside the downloaded setup: the setup runs the package it
// carries, through the file the launcher holds, which nobody may write meanwhile.
TEST_F(LauncherTest, SideFileBesideAProgramWithItsOwnPackageIsIgnored) {
  const std::wstring setup = WriteSetup(BuildPackage(Launcher()));
  WriteBytes(app_ + L"_Setup.dat",
             BuildPackage({}, ReadBytes(TestFile(L"launcher_test_no_entry.dll"))));

  const RunResult run = RunProgram(setup, L"-1");
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_TRUE(run.Boxes.empty()) << run.Boxes[0].Text;
  const std::vector<EngineCall> calls = EngineCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].at("package_kind"), std::to_string(kPackageFileProgram));
  EXPECT_TRUE(calls[0].at("package_file").ends_with("\\App\\Setup.exe"))
      << calls[0].at("package_file");
  EXPECT_EQ(calls[0].at("package_writable"), "0");
}

// The split form: "_Setup.dat" runs only beside the program that carries its hashes, and only as
// it was built.
TEST_F(LauncherTest, SideFileRunsOnlyWhenTheProgramVouchesForIt) {
  auto writeSplit = [&] {
    PackageContents contents;
    contents.Setup.Header.UninstallKeyName = "K";
    contents.Engine = ReadBytes(TestEngine());
    WriteOptions options;
    options.Form = PackageForm::Split;
    options.LauncherImage = Launcher();
    options.Threads = 1;
    WritePackage(std::move(contents), options, std::filesystem::path(app_));
    return app_ + L"Setup.exe";
  };
  struct Case {
    const char* name;
    std::function<std::wstring()> setup;
    const wchar_t* box;  // part of the box text; null: the engine runs
  } cases[] = {
      {"as built", writeSplit, nullptr},
      {"beside a program without hashes",
       [&] {
         writeSplit();
         return WriteSetup(Launcher());
       },
       L"carries neither a package nor the hashes"},
      {"changed after the build",
       [&] {
         const std::wstring setup = writeSplit();
         Bytes side = ReadBytes(app_ + L"_Setup.dat");
         side[side.size() / 2] ^= 1;
         WriteBytes(app_ + L"_Setup.dat", side);
         return setup;
       },
       L"does not match the setup program"},
      {"too short for a trailer",
       [&] {
         const std::wstring setup = writeSplit();
         WriteBytes(app_ + L"_Setup.dat", Bytes(50, 6));
         return setup;
       },
       L"does not match the setup program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(marker_.c_str());
    const RunResult run = RunProgram(c.setup(), L"-1");
    if (!c.box) {
      EXPECT_EQ(run.ExitCode, 0u);
      EXPECT_TRUE(run.Boxes.empty()) << run.Boxes[0].Text;
      const std::vector<EngineCall> calls = EngineCalls();
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].at("package_kind"), std::to_string(kPackageFileSideFile));
      EXPECT_EQ(calls[0].at("package_writable"), "0");
      continue;
    }
    EXPECT_EQ(run.ExitCode, 1u);
    ASSERT_EQ(run.Boxes.size(), 1u);
    EXPECT_NE(run.Boxes[0].Text.find(L"damaged package"), std::wstring::npos) << run.Boxes[0].Text;
    EXPECT_NE(run.Boxes[0].Text.find(c.box), std::wstring::npos) << run.Boxes[0].Text;
    EXPECT_TRUE(EngineCalls().empty());
  }
}

// No call and no message: the clean-up still runs and leaves no engine file behind.
TEST_F(LauncherTest, NothingToCall) {
  struct Case {
    const char* name;
    Bytes engine;
    uint32_t packageFlag;
  } cases[] = {
      {"package flag 0", ReadBytes(TestEngine()), 0},
      {"engine that does not load", Bytes{'M', 'Z', 0, 0}, kPackageFlagWritten},
      {"library without pt_input", ReadBytes(TestFile(L"launcher_test_no_entry.dll")),
       kPackageFlagWritten},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes package = BuildPackage(Launcher(), c.engine);
    ChangeTrailer(package, [&](PackageTrailer& t) { t.PackageFlag = c.packageFlag; });
    const RunResult run = RunProgram(WriteSetup(package), L"-1");
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_TRUE(run.Boxes.empty());
    EXPECT_TRUE(EngineCalls().empty());
    EXPECT_TRUE(FilesInTemp(L"*.dll").empty());
  }
}

struct DamageCase {
  const char* name;
  std::function<void(Bytes&)> damage;
  const wchar_t* message;  // part of the box text
};

class DamagedPackage : public LauncherTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedPackage, ShowsErrorBoxAndExitsWithOne) {
  Bytes package = BuildPackage(Launcher());
  GetParam().damage(package);
  const RunResult run = RunProgram(WriteSetup(package), L"-1");
  EXPECT_EQ(run.ExitCode, 1u);
  ASSERT_EQ(run.Boxes.size(), 1u);
  EXPECT_NE(run.Boxes[0].Text.find(L"damaged package"), std::wstring::npos) << run.Boxes[0].Text;
  EXPECT_NE(run.Boxes[0].Text.find(GetParam().message), std::wstring::npos) << run.Boxes[0].Text;
  EXPECT_TRUE(EngineCalls().empty());
  EXPECT_TRUE(FilesInTemp(L"*.dll").empty());
}

const DamageCase kDamageCases[] = {
    {"SupportBlockDoesNotInflate",
     [](Bytes& p) {
       MemorySource source(p);
       const PackageTrailer t = ReadTrailer(source);
       for (uint32_t i = 2; i < t.BlockSize; i += 3) p[t.BlockOffset + i] ^= 0x5A;
     },
     L"support block"},
    {"SupportBlockPastTheEnd",
     [](Bytes& p) {
       ChangeTrailer(p, [&](PackageTrailer& t) { t.BlockOffset = uint32_t(p.size()); });
     },
     L"support block"},
    {"EnginePastTheEndOfTheBlock",
     [](Bytes& p) { ChangeTrailer(p, [](PackageTrailer& t) { t.EngineOffset = 0xFFFFFF00; }); },
     L"setup engine"},
};

template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& row) {
  return row.param.name;
}

INSTANTIATE_TEST_SUITE_P(Launcher, DamagedPackage, ::testing::ValuesIn(kDamageCases),
                         CaseName<DamageCase>);

// The box comes from the elevated copy; its exit code is the setup program's.
TEST_F(LauncherTest, ElevatedCopyFailurePassedOn) {
  Bytes package = BuildPackage(Launcher());
  ChangeTrailer(package, [](PackageTrailer& t) { t.EngineOffset = 0xFFFFFF00; });
  const RunResult run = RunProgram(WriteSetup(package));
  EXPECT_EQ(run.ExitCode, 1u);
  EXPECT_EQ(run.Boxes.size(), 1u);
}

// An error that ended pt_input reaches the launcher's box, and the engine file still goes.
TEST_F(LauncherTest, EngineErrorShowsErrorBoxAndExitsWithOne) {
  const std::wstring failure = L"\x5B89\x88C5\x5931\x8D25: disk full";  // 安装失败
  SetEnvironmentVariableW(L"SETUPKIT_TEST_ENGINE_ERROR", failure.c_str());
  const RunResult run = RunProgram(WriteSetup(BuildPackage(Launcher())), L"-1");
  EXPECT_EQ(run.ExitCode, 1u);
  ASSERT_EQ(run.Boxes.size(), 1u);
  EXPECT_EQ(run.Boxes[0].Text, failure);
  ASSERT_EQ(EngineCalls().size(), 1u);
  EXPECT_TRUE(FilesInTemp(L"*.dll").empty());
}

// The user's TEMP, which HKCU\Environment can point anywhere, even at a folder that is not
// there: the elevated run neither uses nor makes it.
TEST_F(LauncherTest, TempFolderOfTheUserIsNotUsed) {
  const std::wstring missing = work_ + L"Temp\\Not\\Yet";
  SetTemp(missing);
  const RunResult run = RunProgram(WriteSetup(BuildPackage(Launcher())));
  EXPECT_EQ(run.ExitCode, 0u);
  const std::vector<EngineCall> calls = EngineCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(_wcsicmp(FolderWithBackslash(Widen(calls[0].at("work_folder"))).c_str(),
                     (PrivateFolderParentWide() + L"\\").c_str()),
            0)
      << calls[0].at("work_folder");
  EXPECT_FALSE(Exists(work_ + L"Temp\\Not"));
  EXPECT_TRUE(FilesInTemp(L"*.dll").empty());
}

// "_setup.dat" in the temp folder belongs to a setup copied there; a launcher inside the temp
// folder (whatever the letter case) leaves it until its own end.
struct TempSideFileCase {
  const char* name;
  bool insideTemp;
  const char* seenByEngine;
};

class TempSideFile : public LauncherTest, public ::testing::WithParamInterface<TempSideFileCase> {};

TEST_P(TempSideFile, IsLeftOnlyToALauncherInsideTheTempFolder) {
  const TempSideFileCase& c = GetParam();
  std::wstring setup = WriteSetup(BuildPackage(Launcher()));
  if (c.insideTemp) {
    const std::wstring copyFolder = work_ + L"TEMP\\Copy\\";
    CreateDirectoryW(copyFolder.c_str(), nullptr);
    const std::wstring copy = copyFolder + L"Setup.exe";
    ASSERT_TRUE(CopyFileW(setup.c_str(), copy.c_str(), FALSE));
    setup = copy;
  }
  WriteBytes(temp_ + kTempSideFileNameWide, Bytes(10, 1));
  const RunResult run = RunProgram(setup, L"-1");
  EXPECT_EQ(run.ExitCode, 0u);
  const std::vector<EngineCall> calls = EngineCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].at("temp_side_file"), c.seenByEngine);
  EXPECT_FALSE(Exists(temp_ + kTempSideFileNameWide));
}

const TempSideFileCase kTempSideFileCases[] = {
    {"LauncherOutsideTheTempFolder", false, "0"},
    {"LauncherInASubfolderOfTheTempFolder", true, "1"},
};

INSTANTIATE_TEST_SUITE_P(Launcher, TempSideFile, ::testing::ValuesIn(kTempSideFileCases),
                         CaseName<TempSideFileCase>);

TEST(LauncherRules, EngineFileNameIsInsideTheTempFolder) {
  struct Case {
    const wchar_t* tempFolder;
    unsigned number;
    const wchar_t* expected;
  } cases[] = {
      {L"C:\\Temp\\", 0, L"C:\\Temp\\0.dll"},
      {L"C:\\Temp\\", 9999, L"C:\\Temp\\9999.dll"},
      {L"C:\\Temp", 42, L"C:\\Temp\\42.dll"},  // reported without the separator
  };
  for (const Case& c : cases) EXPECT_EQ(EngineFileName(c.tempFolder, c.number), c.expected);
}

TEST(LauncherRules, CommandLineParameters) {
  struct Case {
    const wchar_t* commandLine;
    bool hasParameters;
  } cases[] = {
      {L"Setup.exe", false},
      {L"\"C:\\My Setup\\Setup.exe\"", false},
      {L"\"C:\\My Setup\\Setup.exe\"  \t", false},
      {L"\"C:\\My Setup\\Setup.exe\" -1", true},
      {L"\"C:\\My Setup\\Setup.exe\"-1", true},
      {L"C:\\Setup.exe /anything", true},
      {L"\"C:\\unterminated", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HasCommandLineParameters(c.commandLine), c.hasParameters) << c.commandLine;
}

TEST(LauncherRules, RunsInsideTempFolder) {
  const wchar_t* temp = L"C:\\Users\\A\\AppData\\Local\\Temp\\";
  EXPECT_TRUE(RunsInsideTempFolder(L"c:\\users\\a\\appdata\\local\\TEMP\\copy\\", temp));
  EXPECT_TRUE(RunsInsideTempFolder(temp, temp));
  EXPECT_FALSE(RunsInsideTempFolder(L"C:\\Users\\A\\AppData\\Local\\", temp));
  EXPECT_FALSE(RunsInsideTempFolder(L"D:\\Setup\\", temp));
}

TEST(LauncherResources, ManifestAndVersionBlock) {
  HMODULE image = LoadLibraryExW(InsExe().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr);
  HRSRC resource = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // manifest
  ASSERT_NE(resource, nullptr);
  const auto* data = static_cast<const char*>(LockResource(LoadResource(image, resource)));
  const std::string manifest(data, SizeofResource(image, resource));
  for (const char* part : {"name=\"VadOvivo.Viva\"", "<description>windows.ne</description>",
                           "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                           "level=\"asInvoker\" uiAccess=\"false\"", ">true</dpiAware>"})
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  EXPECT_NE(FindResourceW(image, L"MAINICON", MAKEINTRESOURCEW(14)), nullptr);  // icon group
  FreeLibrary(image);

  const std::wstring exe = InsExe();
  Bytes version(GetFileVersionInfoSizeW(exe.c_str(), nullptr));
  ASSERT_FALSE(version.empty());
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, DWORD(version.size()), version.data()));
  auto text = [&](const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\080403A8\\") + name;
    if (!VerQueryValueW(version.data(), key.c_str(), reinterpret_cast<void**>(&value), &length))
      return std::wstring(L"<missing>");
    return std::wstring(value, length ? length - 1 : 0);
  };
  EXPECT_EQ(text(L"FileVersion"), L"6.1.3.158");
  EXPECT_EQ(text(L"ProductVersion"), L"6.1");
  EXPECT_EQ(text(L"ProductName"), L"");
  EXPECT_EQ(text(L"CompanyName"), L"");
}

}  // namespace
}  // namespace setupkit
