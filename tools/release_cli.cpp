#include "tools/release_cli.h"

#include <CLI/CLI.hpp>

#include "tools/release.h"

namespace setupkit {
namespace {

namespace fs = std::filesystem;

}  // namespace

void AddReleaseOptions(CLI::App& build, ReleaseArguments& arguments) {
  SigningOptions& s = arguments.Signing;
  build.add_option("--sign-pkcs12", s.Pkcs12, "sign with the key and certificates of this file");
  build.add_option("--sign-key", s.Key, "sign with this private key (with --sign-certs)");
  build.add_option("--sign-certs", s.Certificates, "the certificate chain of --sign-key");
  build.add_option("--sign-password-env", s.PasswordVariable,
                   "the environment variable holding the key's password");
  build.add_option("--timestamp-url", s.TimestampUrls,
                   "an RFC 3161 timestamp server (repeatable: tried in turn)");
  build.add_option("--manifest-out", arguments.ManifestOut,
                   "write the Windows Package Manager's manifest for the setup into this folder");
  build.add_option("--installer-url", arguments.InstallerUrl,
                   "the setup's download address, for the manifest (else installer_url of "
                   "[package_manager])");
}

CLI::App* AddVerifyCommand(CLI::App& app, std::string& package, VerifyOptions& options) {
  CLI::App* verify = app.add_subcommand(
      "verify", "check the signatures of a setup and of the programs in it, then its data");
  verify->add_option("PKG", package)->required();
  verify->add_option("--ca-file", options.CaFile,
                     "trusted root certificates (PEM); default: the system's");
  verify->add_option("--tsa-ca-file", options.TsaCaFile,
                     "trusted roots of the timestamp servers (PEM); default: the system's");
  return verify;
}

ReleaseSteps::ReleaseSteps(const ReleaseArguments& arguments, const fs::path& manifestPath,
                           const Manifest& manifest, std::ostream& notes)
    : arguments_(arguments), notes_(notes), info_(manifest.Contents.Setup) {
  if (!arguments_.ManifestOut.empty()) {
    if (manifest.Options.Form == PackageForm::Split)
      throw std::invalid_argument(
          "the package manager installs one setup program: --manifest-out needs the appended "
          "or the resource form");
    packageManager_ = LoadPackageManagerInfo(manifestPath);
    if (!arguments_.InstallerUrl.empty()) packageManager_.InstallerUrl = arguments_.InstallerUrl;
    // Refused now rather than after a long build.
    (void)MakeWingetManifest(info_, packageManager_, std::string(64, '0'), "x86");
  }
  if (arguments_.Signing.Enabled()) {
    if (manifest.Options.LauncherImage.empty())
      throw std::invalid_argument("there is no setup program to sign: the launcher is missing");
    arguments_.Signing.SigningTime = SourceDateEpoch();
    DescribeForSigning(info_, arguments_.Signing);
    signer_ = std::make_unique<Signer>(arguments_.Signing, notes_);
  } else if (!arguments_.Signing.PasswordVariable.empty() ||
             !arguments_.Signing.Certificates.empty() ||
             !arguments_.Signing.TimestampUrls.empty()) {
    throw std::invalid_argument("signing options without --sign-pkcs12 or --sign-key");
  }
}

ReleaseSteps::~ReleaseSteps() = default;

void ReleaseSteps::Prepare(Manifest& manifest) {
  const fs::path scratch = fs::absolute(manifest.Output).parent_path();
  fs::create_directories(scratch);
  PrepareRuntime(manifest.Contents, manifest.Options, signer_.get(), scratch, notes_);
}

void ReleaseSteps::Finish(const WriteOptions& options, const fs::path& output) {
  if (signer_) SignSetupProgram(options, output, *signer_);
  if (arguments_.ManifestOut.empty()) return;
  const fs::path setup = SetupProgramPath(options, output);
  const std::vector<WingetFile> files = MakeWingetManifest(
      info_, packageManager_, InstallerSha256(setup), InstallerArchitecture(setup));
  for (const fs::path& written : WriteWingetManifest(arguments_.ManifestOut, files))
    std::cout << "wrote " << written.string() << "\n";
}

}  // namespace setupkit
