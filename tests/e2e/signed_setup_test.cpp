// A setup signed by `setupkit build` on the build machine (signed_setup.cmake) installs, and the
// uninstaller it writes is the signed one from its package, with the product's version block.
#include "e2e_support.h"

#include <windows.h>
#include <wintrust.h>
#include <softpub.h>

#include "package/package_reader.h"
#include "package/pe_signature.h"

namespace setupkit::e2e {
namespace {

// The build machine's folder as the machine under test sees it (Wine maps the root to Z:).
std::string SignedFolder() {
  std::string path = SETUPKIT_E2E_SIGNED_DIR;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path.starts_with("\\") ? "Z:" + path : path;
}

std::wstring VersionString(const std::string& file, const wchar_t* name) {
  const std::wstring path = GbkToWide(file);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return L"(no version block)";
  std::vector<uint8_t> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return L"(unreadable)";
  wchar_t* text = nullptr;
  UINT length = 0;
  const std::wstring query = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
  if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &length))
    return L"(none)";
  return std::wstring(text, length ? length - 1 : 0);
}

// What the system's Authenticode check says of a file: 0 when it verifies, else its HRESULT.
LONG TrustOf(const std::string& file) {
  const std::wstring path = GbkToWide(file);
  WINTRUST_FILE_INFO fileInfo{};
  fileInfo.cbStruct = sizeof fileInfo;
  fileInfo.pcwszFilePath = path.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG result = WinVerifyTrust(nullptr, &action, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(nullptr, &action, &data);
  return result;
}

class SignedSetupTest : public SetupTest {};

TEST_F(SignedSetupTest, InstallsAndItsUninstallerKeepsItsSignature) {
  const std::string folder = SignedFolder() + "\\";
  const std::string signedSetup = folder + "Signed.exe";
  ASSERT_TRUE(machine.FileExists(signedSetup))
      << signedSetup << " is made by the test e2e_signed_setup (signed_setup.cmake)";
  // The package read as the setup reads it: the trailer before the certificate table.
  FileSource stream(std::filesystem::path(GbkToWide(signedSetup)));
  ASSERT_TRUE(FindCertificateTable(stream));
  const Package package = ReadPackage(stream);
  const auto carried = package.Block.Uninstaller(package.Trailer);
  const Bytes uninstallerBytes(carried.begin(), carried.end());
  ASSERT_FALSE(uninstallerBytes.empty());

  // Started from a folder of the test's own, installing into another.
  const std::string setup = disc + "Setup.exe";
  ASSERT_TRUE(CopyFileW(GbkToWide(signedSetup).c_str(), GbkToWide(setup).c_str(), FALSE));
  const std::string product = "\xC7\xA9\xC3\xFB\xD1\xDD\xCA\xBE";  // 签名演示
  const std::string key = "5E1F0C2A-7B3D-4C8E-9A61-2D4F6B8E0C13";
  struct RemoveEntry {
    Win32Platform& machine;
    std::string key;
    ~RemoveEntry() {
      (void)machine.DeleteKeyTree(RootKey::LocalMachine, std::string(kUninstallKeyBase) + key);
    }
  } removeEntry{machine, key};
  const RunResult run =
      RunProgram(GbkToWide(setup), L"/S /DIR=\"" + GbkToWide(app) + L"\"", nullptr, 120);
  ASSERT_EQ(run.ExitCode, 0u);
  EXPECT_EQ(machine.ReadFileBytes(app + "\\readme.txt"),
            (Bytes{'s', 'i', 'g', 'n', 'e', 'd', '\r', '\n'}));

  // The uninstaller as installed: the package's bytes, signature and version block included.
  const std::string uninstaller = app + "\\\xD0\xB6\xD4\xD8" + product + ".exe";  // 卸载签名演示
  const Bytes installed = machine.ReadFileBytes(uninstaller);
  EXPECT_EQ(installed, uninstallerBytes);
  MemorySource installedSource(installed);
  const std::optional<PeCertificateTable> table = FindCertificateTable(installedSource);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->Offset + table->Size, installed.size());
  // The system's own check of the installed file: the digest matches its bytes. Its chain ends in
  // the test's own root, which Windows does not trust (Wine does not look that far).
  const LONG trust = TrustOf(uninstaller);
  EXPECT_TRUE(trust == 0 || trust == LONG(CERT_E_UNTRUSTEDROOT)) << std::hex << trust;
  // Changed by one byte, the same file no longer matches its signature.
  Bytes changed = installed;
  changed[changed.size() / 3] ^= 1;
  machine.WriteFileBytes(work + "changed.exe", changed.data(), changed.size());
  EXPECT_EQ(TrustOf(work + "changed.exe"), LONG(TRUST_E_BAD_DIGEST));

  for (const std::string& program : {setup, uninstaller}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(VersionString(program, L"ProductName"), GbkToWide(product));
    EXPECT_EQ(VersionString(program, L"ProductVersion"), L"2.5");
    EXPECT_EQ(VersionString(program, L"FileVersion"), L"2.5.0.0");
    EXPECT_EQ(VersionString(program, L"CompanyName"), L"setupkit");
  }

  // For the build machine's osslsigncode, which runs after this test (e2e_signed_verify).
  machine.WriteFileBytes(folder + "installed\\uninstaller.exe", installed.data(), installed.size());

  // The signed uninstaller removes the product.
  const RunResult removal = RunProgram(GbkToWide(uninstaller), L"/S", nullptr, 120);
  EXPECT_EQ(removal.ExitCode, 0u);
  EXPECT_FALSE(machine.FileExists(app + "\\readme.txt"));
}

}  // namespace
}  // namespace setupkit::e2e
