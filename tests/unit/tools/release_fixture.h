#pragma once
// A product built by the real setupkit with a runtime of small Windows images, and a signing
// certificate made on the spot with openssl, for the signing, manifest and reproducibility tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "package/package_file.h"
#include "package/package_reader.h"
#include "package_fixture.h"
#include "run_command.h"

namespace setupkit::test {

namespace fs = std::filesystem;

#ifdef SETUPKIT_PE_FIXTURES
inline fs::path PeFixture(const char* name) { return fs::path(SETUPKIT_PE_FIXTURES) / name; }
#define REQUIRE_RELEASE_TOOLS()                                                             \
  if (int status_ = -1;                                                                     \
      (void)CommandOutput("osslsigncode --version >/dev/null 2>&1", status_), status_ != 0) \
  GTEST_SKIP() << "osslsigncode is not installed (scripts/deps.sh installs it)"
#else
inline fs::path PeFixture(const char* name) { return name; }
#define REQUIRE_RELEASE_TOOLS() \
  GTEST_SKIP() << "the mingw tools that make the test images are missing"
#endif

// The variable the tests keep the signing password in; its value is what no output may show.
inline constexpr char kPasswordVariable[] = "SETUPKIT_TEST_SIGN_PASSWORD";
inline constexpr char kPassword[] = "pa55 w0rd; 'quoted' $HOME";

inline void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

struct Keys {
  fs::path Pkcs12, Key, Certificate;
};

// A self-signed code-signing certificate, its key encrypted with kPassword, as PKCS#12 and as
// PEM files; made once for the test program.
inline const Keys& TestKeys() {
  static const Keys keys = [] {
    static TempDir dir;
    setenv(kPasswordVariable, kPassword, 1);
    Keys k{dir.path() / "signer.p12", dir.path() / "key.pem", dir.path() / "cert.pem"};
    const std::string env = std::string("env:") + kPasswordVariable;
    int status = -1;
    const std::string out = RunCommand(
        "openssl req -x509 -newkey rsa:2048 -days 3650 -subj '/CN=setupkit test signer'"
        " -addext extendedKeyUsage=codeSigning -keyout " +
            Quote(k.Key) + " -out " + Quote(k.Certificate) + " -passout " + env +
            " && openssl pkcs12 -export -out " + Quote(k.Pkcs12) + " -inkey " + Quote(k.Key) +
            " -in " + Quote(k.Certificate) + " -passin " + env + " -passout " + env,
        status);
    EXPECT_EQ(status, 0) << out;
    return k;
  }();
  return keys;
}

inline std::string SignPkcs12() {
  return " --sign-pkcs12 " + Quote(TestKeys().Pkcs12) + " --sign-password-env " + kPasswordVariable;
}

// The runtime: small programs standing in for the launcher, the uninstaller and the libraries.
inline void WriteRuntime(const fs::path& folder) {
  fs::create_directories(folder);
  const std::pair<const char*, const char*> modules[] = {{"Ins_exe.exe", "pe32_rsrc_last.exe"},
                                                         {"unInstall.exe", "pe32_symbols.exe"},
                                                         {"ins_lib.dll", "pe64.exe"},
                                                         {"kqZip.dll", "pe64.exe"},
                                                         {"7z.dll", "pe64.exe"},
                                                         {"Media.dll", "pe64.exe"}};
  for (const auto& [name, fixture] : modules)
    fs::copy_file(PeFixture(fixture), folder / name, fs::copy_options::overwrite_existing);
}

// A product in folder: its manifest (m.toml), files and the runtime (rt/).
inline void WriteProduct(const fs::path& folder, const std::string& extra = "") {
  WriteText(folder / "app" / "readme.txt", "hello");
  WriteText(folder / "app" / "sub" / "data.bin", std::string(300000, 'x') + "end");
  WriteText(folder / "app" / "empty.txt", "");
  WriteText(folder / "m.toml", R"(method = "zlib"

[settings]
"产品名称" = "演示"
"产品版本号" = "1.0"
"作者名称" = "setupkit 示例"
"作者网站" = "https://example.invalid/demo"
"产品说明" = "演示用的小程序"
"版权信息" = "版权所有 2024 setupkit 示例"

[compile]
"卸载程序" = "启用"
"卸载程序名称" = "卸载%产品名称%"

[[file]]
source = "app"
folder = 'C:\App'
)" + extra);
  WriteRuntime(folder / "rt");
}

struct ToolRun {
  int status = -1;
  std::string out;  // standard output and error
};

// setupkit with arguments in folder; environment settings (NAME=value ...) go first.
inline ToolRun Setupkit(const fs::path& folder, const std::string& arguments,
                        const std::string& environment = "") {
  ToolRun r;
  r.out = RunCommand("cd " + Quote(folder) + " && env -u SETUPKIT_RUNTIME " + environment + " '" +
                         SETUPKIT_BINARY + "' " + arguments,
                     r.status);
  return r;
}

inline ToolRun Verify(const fs::path& file, const std::string& extra = "") {
  ToolRun r;
  r.out = RunCommand("osslsigncode verify -CAfile " + Quote(TestKeys().Certificate) + extra +
                         " -in " + Quote(file),
                     r.status);
  return r;
}

// The package of a setup program, a "_Setup.dat" or a split package's folder.
inline Package ReadBuilt(const fs::path& given) {
  PackageStream stream = OpenPackageStream(given);
  return ReadPackage(*stream.Stream);
}

// Files under root by relative path, with their bytes.
inline std::map<std::string, Bytes> Tree(const fs::path& root) {
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file())
      files[fs::relative(e.path(), root).generic_string()] = ReadAll(e.path());
  return files;
}

}  // namespace setupkit::test
