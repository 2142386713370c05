// Signed setups built by the real setupkit and checked with osslsigncode: every form reads back as
// it does unsigned, the programs inside the package are signed, a change after signing is found,
// timestamps come from a server on loopback, and the password goes nowhere but to the signer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <thread>

#include "package/pe_resources.h"
#include "package/version_resource.h"
#include "release_fixture.h"

namespace setupkit {
namespace {

using namespace test;

struct FormCase {
  const char* form;
  const char* output;   // the package as list/test/extract take it
  const char* program;  // the signed setup program
};
const FormCase kForms[] = {{"appended", "Setup.exe", "Setup.exe"},
                           {"resource", "Setup.exe", "Setup.exe"},
                           {"split", "out", "out/Setup.exe"}};

std::u16string VersionString(const Bytes& image, const char16_t* name) {
  MemorySource source(image);
  const auto found = FindPeResource(source, kRtVersion, 1);
  if (!found) return u"(none)";
  return ParseVersionResource(source.ReadExact(found->Offset, found->Size, "version")).String(name);
}

// Each form signed: list, test and extract give what the unsigned build gives; osslsigncode
// accepts the setup program and the programs inside the package, and `setupkit verify` too;
// both programs carry the product's version block.
TEST(SignedSetup, EveryFormReadsBackAsUnsigned) {
  REQUIRE_RELEASE_TOOLS();
  TempDir dir;
  WriteProduct(dir.path());
  for (const FormCase& form : kForms) {
    SCOPED_TRACE(form.form);
    const fs::path plain = dir.path() / "plain" / form.form,
                   sig = dir.path() / "signed" / form.form;
    const std::string build = "build m.toml --runtime rt --form " + std::string(form.form);
    ToolRun r = Setupkit(dir.path(), build + " -o " + Quote(plain / form.output));
    ASSERT_EQ(r.status, 0) << r.out;
    r = Setupkit(dir.path(), build + " -o " + Quote(sig / form.output) + SignPkcs12());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("without a timestamp"), std::string::npos) << r.out;

    for (const char* command : {"list --json", "test"}) {
      SCOPED_TRACE(command);
      ToolRun a = Setupkit(dir.path(), std::string(command) + " " + Quote(plain / form.output));
      ToolRun b = Setupkit(dir.path(), std::string(command) + " " + Quote(sig / form.output));
      EXPECT_EQ(a.status, 0) << a.out;
      EXPECT_EQ(b.status, 0) << b.out;
      if (std::string(command) == "list --json") {
        // The only difference: the music library is bigger by its signature.
        nlohmann::json listA = nlohmann::json::parse(a.out), listB = nlohmann::json::parse(b.out);
        EXPECT_GT(listB["music"]["library_size"], listA["music"]["library_size"]);
        listA["music"].erase("library_size");
        listB["music"].erase("library_size");
        EXPECT_EQ(listA, listB);
      } else {
        EXPECT_EQ(a.out, b.out);
      }
    }
    r = Setupkit(dir.path(), "extract -C " + Quote(plain / "x") + " " + Quote(plain / form.output));
    EXPECT_EQ(r.status, 0) << r.out;
    r = Setupkit(dir.path(), "extract -C " + Quote(sig / "x") + " " + Quote(sig / form.output));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Tree(sig / "x"), Tree(plain / "x"));
    EXPECT_EQ(Tree(sig / "x").size(), 3u);

    const fs::path program = sig / form.program;
    r = Verify(program);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(Verify(plain / form.program).status, 0);
    const Package package = ReadBuilt(sig / form.output);
    const auto uninstaller = package.Block.Uninstaller(package.Trailer);
    const fs::path inside = sig / "uninstaller-inside.exe";
    WriteText(inside, std::string(uninstaller.begin(), uninstaller.end()));
    r = Verify(inside);
    EXPECT_EQ(r.status, 0) << r.out;

    r = Setupkit(dir.path(), "verify --ca-file " + Quote(TestKeys().Certificate) + " " +
                                 Quote(sig / form.output));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Setup.exe: signed by /CN=setupkit test signer, no timestamp"),
              std::string::npos)
        << r.out;
    for (const char* item : {"unInstall.exe", "ins_lib.dll", "kqZip.dll", "7z.dll", "Media.dll"})
      EXPECT_NE(r.out.find(std::string(item) + ": signed by /CN=setupkit test signer"),
                std::string::npos)
          << item << "\n"
          << r.out;
    EXPECT_NE(r.out.find("package data: OK"), std::string::npos) << r.out;
    // Unsigned, the same command fails and says why.
    r = Setupkit(dir.path(), "verify --ca-file " + Quote(TestKeys().Certificate) + " " +
                                 Quote(plain / form.output));
    EXPECT_EQ(r.status, 256) << r.out;
    EXPECT_NE(r.out.find("Setup.exe: not signed"), std::string::npos) << r.out;

    if (std::string(form.form) == "appended") {
      // Its own package outranks a side file put beside it, signed as it is.
      const fs::path planted = sig / "_Setup.dat";
      WriteText(planted, "planted");
      r = Setupkit(dir.path(), "list --json " + Quote(sig / form.output));
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(nlohmann::json::parse(r.out)["form"], "appended") << r.out;
      fs::remove(planted);
    }

    const Bytes setupImage = ReadAll(program);
    EXPECT_EQ(VersionString(setupImage, u"ProductName"), u"演示");
    EXPECT_EQ(VersionString(setupImage, u"ProductVersion"), u"1.0");
    EXPECT_EQ(VersionString(setupImage, u"FileVersion"), u"1.0.0.0");
    EXPECT_EQ(VersionString(setupImage, u"CompanyName"), u"setupkit 示例");
    EXPECT_EQ(VersionString(setupImage, u"FileDescription"), u"演示用的小程序");
    EXPECT_EQ(VersionString(setupImage, u"LegalCopyright"), u"版权所有 2024 setupkit 示例");
    const Bytes uninstallerImage(uninstaller.begin(), uninstaller.end());
    EXPECT_EQ(VersionString(uninstallerImage, u"ProductName"), u"演示");
    EXPECT_EQ(VersionString(uninstallerImage, u"ProductVersion"), u"1.0");
  }
}

// A signed setup changed afterwards: a payload byte, or bytes added after the signature.
TEST(SignedSetup, ChangedAfterSigningFailsVerification) {
  REQUIRE_RELEASE_TOOLS();
  TempDir dir;
  WriteProduct(dir.path());
  const ToolRun built =
      Setupkit(dir.path(), "build m.toml --runtime rt -o Setup.exe" + SignPkcs12());
  ASSERT_EQ(built.status, 0) << built.out;
  const Bytes good = ReadAll(dir.path() / "Setup.exe");
  const Package package = ReadBuilt(dir.path() / "Setup.exe");
  struct Case {
    const char* name;
    Bytes file;
    const char* says;
  } cases[] = {
      {"a payload byte changed",
       [&] {
         Bytes b = good;
         b[package.Files.front().Offset + 10] ^= 0x20;
         return b;
       }(),
       "Changed.exe: signature FAILED"},
      {"bytes added after the signature",
       [&] {
         Bytes b = good;
         b.insert(b.end(), {1, 2, 3, 4});
         return b;
       }(),
       "Changed.exe: not signed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(dir.path() / "Changed.exe", std::string(c.file.begin(), c.file.end()));
    EXPECT_NE(Verify(dir.path() / "Changed.exe").status, 0);
    const ToolRun r =
        Setupkit(dir.path(), "verify --ca-file " + Quote(TestKeys().Certificate) + " Changed.exe");
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
}

// A signed split package whose data volume changed: the launcher's signature still holds, but the
// hashes it carries no longer match.
TEST(SignedSetup, SplitDataChangedAfterSigningFailsVerification) {
  REQUIRE_RELEASE_TOOLS();
  TempDir dir;
  WriteProduct(dir.path());
  const ToolRun built =
      Setupkit(dir.path(), "build m.toml --runtime rt --form split -o out" + SignPkcs12());
  ASSERT_EQ(built.status, 0) << built.out;
  const std::string verify = "verify --ca-file " + Quote(TestKeys().Certificate) + " out";
  ToolRun r = Setupkit(dir.path(), verify);
  ASSERT_EQ(r.status, 0) << r.out;
  Bytes volume = ReadAll(dir.path() / "out" / "Data" / "_0001.dat");
  volume[volume.size() / 2] ^= 0x20;
  WriteText(dir.path() / "out" / "Data" / "_0001.dat", std::string(volume.begin(), volume.end()));
  r = Setupkit(dir.path(), verify);
  EXPECT_EQ(r.status, 256) << r.out;
  EXPECT_NE(r.out.find("Setup.exe: signed by /CN=setupkit test signer"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("damaged package"), std::string::npos) << r.out;
}

// The loopback server of fixtures/tsa_server.py, stopped with the test.
class TimestampServer {
 public:
  explicit TimestampServer(const fs::path& folder) : folder_(folder) {
    int status = -1;
    const std::string pid = CommandOutput("python3 '" SETUPKIT_TOOLS_FIXTURES "/tsa_server.py' " +
                                              Quote(folder) + " >" + Quote(folder / "port") +
                                              " 2>" + Quote(folder / "errors") + " & echo $!",
                                          status);
    pid_ = std::atoi(pid.c_str());
    // A loaded machine takes its time to start Python and make a key.
    for (int waited = 0; waited < 600 && Port().empty(); ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ~TimestampServer() {
    if (pid_ > 0) kill(pid_, SIGTERM);
  }
  std::string Port() const {
    const Bytes text = ReadAll(folder_ / "port");
    std::string port(text.begin(), text.end());
    return port.find('\n') == std::string::npos ? "" : port.substr(0, port.find('\n'));
  }
  fs::path Certificate() const { return folder_ / "tsa.crt"; }

 private:
  fs::path folder_;
  int pid_ = 0;
};

// With a timestamp server the signatures carry its timestamp; without one that answers, the build
// signs all the same and says so.
TEST(SignedSetup, TimestampFromAServerOnLoopback) {
  REQUIRE_RELEASE_TOOLS();
  TempDir dir;
  WriteProduct(dir.path());
  fs::create_directories(dir.path() / "tsa");
  TimestampServer server(dir.path() / "tsa");
  ASSERT_FALSE(server.Port().empty()) << std::string(ReadAll(dir.path() / "tsa" / "errors").begin(),
                                                     ReadAll(dir.path() / "tsa" / "errors").end());
  ToolRun r = Setupkit(dir.path(), "build m.toml --runtime rt -o Stamped.exe" + SignPkcs12() +
                                       " --timestamp-url http://127.0.0.1:" + server.Port() + "/");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("timestamp"), std::string::npos) << r.out;
  EXPECT_EQ(
      Verify(dir.path() / "Stamped.exe", " -TSA-CAfile " + Quote(server.Certificate())).status, 0);
  r = Setupkit(dir.path(), "verify Stamped.exe --ca-file " + Quote(TestKeys().Certificate) +
                               " --tsa-ca-file " + Quote(server.Certificate()));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Stamped.exe: signed by /CN=setupkit test signer, timestamped"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("unInstall.exe: signed by /CN=setupkit test signer, timestamped"),
            std::string::npos)
      << r.out;

  // Port 9 on loopback: nobody listens, as on a build machine without network.
  r = Setupkit(dir.path(), "build m.toml --runtime rt -o Unstamped.exe" + SignPkcs12() +
                               " --timestamp-url http://127.0.0.1:9/");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("no timestamp server answered (http://127.0.0.1:9/): signed without a "
                       "timestamp"),
            std::string::npos)
      << r.out;
  r = Setupkit(dir.path(), "verify Unstamped.exe --ca-file " + Quote(TestKeys().Certificate));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Unstamped.exe: signed by /CN=setupkit test signer, no timestamp"),
            std::string::npos)
      << r.out;
}

// The key's password reaches osslsigncode on its standard input only: never in its arguments,
// never in setupkit's output. A missing variable is named, the password of course not shown.
TEST(SignedSetup, PasswordOnlyThroughStandardInput) {
  REQUIRE_RELEASE_TOOLS();
  TempDir dir;
  WriteProduct(dir.path());
  // An osslsigncode in front of the real one that writes down its arguments.
  const fs::path bin = dir.path() / "bin";
  int status = -1;
  const std::string real = CommandOutput("command -v osslsigncode", status);
  WriteText(bin / "osslsigncode", "#!/bin/sh\nprintf '%s\\n' \"$@\" >>" +
                                      Quote(dir.path() / "arguments") + "\nexec " +
                                      real.substr(0, real.find('\n')) + " \"$@\"\n");
  fs::permissions(bin / "osslsigncode", fs::perms::owner_all);
  const std::string path = "PATH=" + Quote(bin) + ":\"$PATH\"";
  struct Case {
    const char* name;
    std::string signing;
  } cases[] = {
      {"PKCS#12", SignPkcs12()},
      {"key and certificates", " --sign-key " + Quote(TestKeys().Key) + " --sign-certs " +
                                   Quote(TestKeys().Certificate) + " --sign-password-env " +
                                   kPasswordVariable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir.path() / "arguments");
    const ToolRun r =
        Setupkit(dir.path(), "build m.toml --runtime rt -o Setup.exe" + c.signing, path);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Verify(dir.path() / "Setup.exe").status, 0);
    const Bytes arguments = ReadAll(dir.path() / "arguments");
    const std::string text(arguments.begin(), arguments.end());
    EXPECT_NE(text.find("-readpass\n/dev/stdin\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("pa55"), std::string::npos) << text;
    EXPECT_EQ(r.out.find("pa55"), std::string::npos) << r.out;
  }
  const ToolRun r =
      Setupkit(dir.path(), "build m.toml --runtime rt -o Setup.exe --sign-pkcs12 " +
                               Quote(TestKeys().Pkcs12) + " --sign-password-env NO_SUCH_VARIABLE");
  EXPECT_EQ(r.status, 256) << r.out;
  EXPECT_NE(r.out.find("NO_SUCH_VARIABLE"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("pa55"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace setupkit
