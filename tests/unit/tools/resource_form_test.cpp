// Runs the built setupkit on the resource form: a launcher image carrying the package.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "package_fixture.h"
#include "run_command.h"

namespace setupkit {
namespace {

namespace fs = std::filesystem;
using test::Pattern;
using test::ReadAll;

#ifdef SETUPKIT_PE_FIXTURES
const fs::path kLauncher = fs::path(SETUPKIT_PE_FIXTURES) / "pe32_symbols.exe";
#define REQUIRE_PE_FIXTURES()
#else
const fs::path kLauncher;
#define REQUIRE_PE_FIXTURES() \
  GTEST_SKIP() << "the mingw tools that make the test images are missing"
#endif

using test::RunCommand;

void WriteFile(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void WriteText(const fs::path& path, const std::string& text) {
  WriteFile(path, Bytes(text.begin(), text.end()));
}

// Files under root by relative path, with their bytes.
std::map<std::string, Bytes> Tree(const fs::path& root) {
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file())
      files[fs::relative(e.path(), root).generic_string()] = ReadAll(e.path());
  return files;
}

class ResourceForm : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteText(dir_.path() / "app" / "readme.txt", "hello");
    WriteFile(dir_.path() / "app" / "sub" / "big.bin", Pattern(6 << 20, 5));
    WriteText(dir_.path() / "app" / "empty.txt", "");
    fs::create_directories(dir_.path() / "no-runtime");
  }

  std::string Run(const std::string& arguments, int& status) {
    return RunCommand("cd '" + dir_.path().string() + "' && env -u SETUPKIT_RUNTIME '" +
                          SETUPKIT_BINARY + "' " + arguments,
                      status);
  }

  void WriteManifest(const std::string& launcherLine) {
    WriteText(dir_.path() / "m.toml", launcherLine + R"(
[[file]]
source = "app"
folder = 'C:\App'
)");
  }

  test::TempDir dir_;
};

// list, test and extract see the same package in the resource form as in the appended form.
TEST_F(ResourceForm, ReadsBackLikeTheAppendedForm) {
  REQUIRE_PE_FIXTURES();
  WriteManifest("launcher = '" + kLauncher.string() + "'");
  int status = -1;
  std::string out =
      Run("build m.toml --runtime no-runtime --allow-missing-runtime -o appended.exe", status);
  ASSERT_EQ(status, 0) << out;
  out = Run(
      "build m.toml --runtime no-runtime --allow-missing-runtime --form resource -o resource.exe",
      status);
  ASSERT_EQ(status, 0) << out;

  std::map<std::string, nlohmann::json> listed;
  for (const char* form : {"appended", "resource"}) {
    SCOPED_TRACE(form);
    out = Run(std::string("list --json ") + form + ".exe", status);
    ASSERT_EQ(status, 0) << out;
    nlohmann::json doc = nlohmann::json::parse(out);
    EXPECT_EQ(doc["form"], form);
    for (auto& file : doc["files"]) file.erase("pieces");  // offsets differ by the launcher
    listed[form] = doc["files"];
    out = Run(std::string("test ") + form + ".exe", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.rfind("OK\n", 0), 0u) << out;  // then the warnings of a package without runtime
    out = Run(std::string("extract -C x-") + form + " " + form + ".exe", status);
    EXPECT_EQ(status, 0) << out;
  }
  EXPECT_EQ(listed["appended"], listed["resource"]);
  EXPECT_EQ(listed["resource"].size(), 3u);
  EXPECT_EQ(Tree(dir_.path() / "x-resource"), Tree(dir_.path() / "x-appended"));
  EXPECT_EQ(Tree(dir_.path() / "x-resource").size(), 3u);
}

// An installed setupkit finds its runtime in ../share/setupkit/runtime.
TEST_F(ResourceForm, DefaultRuntimeBesideTheTool) {
  REQUIRE_PE_FIXTURES();
  const fs::path installed = dir_.path() / "usr";
  fs::create_directories(installed / "bin");
  fs::copy_file(SETUPKIT_BINARY, installed / "bin" / "setupkit");
  const fs::path runtime = installed / "share" / "setupkit" / "runtime";
  fs::create_directories(runtime);
  fs::copy_file(kLauncher, runtime / "Ins_exe.exe");
  WriteText(runtime / "ins_lib.dll", "MZengine");
  WriteManifest("");

  int status = -1;
  std::string out =
      RunCommand("cd '" + dir_.path().string() + "' && env -u SETUPKIT_RUNTIME usr/bin/setupkit " +
                     "build m.toml --form resource --allow-missing-runtime",
                 status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out.find("Ins_exe.exe"), std::string::npos) << out;
  EXPECT_EQ(out.find("ins_lib.dll"), std::string::npos) << out;
  EXPECT_NE(out.find("kqZip.dll"), std::string::npos) << out;  // the note on what is missing
  EXPECT_NE(out.find(runtime.lexically_normal().string()), std::string::npos) << out;

  out = Run("list Setup.exe", status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out.rfind("form resource", 0), 0u) << out;
}

}  // namespace
}  // namespace setupkit
