#pragma once
// The command-line side of signing, the package-manager manifest and `setupkit verify`, kept
// apart from the other commands.
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "tools/manifest.h"
#include "tools/signing.h"
#include "tools/verify.h"
#include "tools/winget_manifest.h"

namespace CLI {
class App;
}

namespace setupkit {

struct ReleaseArguments {
  SigningOptions Signing;
  std::string ManifestOut;   // --manifest-out DIR
  std::string InstallerUrl;  // --installer-url URL
};

// --sign-pkcs12, --sign-key, --sign-certs, --sign-password-env, --timestamp-url,
// --manifest-out, --installer-url.
void AddReleaseOptions(CLI::App& build, ReleaseArguments& arguments);

// `setupkit verify PKG [--ca-file FILE] [--tsa-ca-file FILE]`.
CLI::App* AddVerifyCommand(CLI::App& app, std::string& package, VerifyOptions& options);

// One build's steps around writing the package, in order: Prepare before WritePackage (version
// blocks, the signatures of the programs the package carries), Finish after it (the setup
// program's signature, then the package-manager manifest).
class ReleaseSteps {
 public:
  // Checks what can be checked before anything is written (a manifest for a split package, the
  // signing key, the password variable).
  ReleaseSteps(const ReleaseArguments& arguments, const std::filesystem::path& manifestPath,
               const Manifest& manifest, std::ostream& notes);
  ~ReleaseSteps();

  void Prepare(Manifest& manifest);
  void Finish(const WriteOptions& options, const std::filesystem::path& output);

 private:
  ReleaseArguments arguments_;
  std::ostream& notes_;
  TCompileInfo info_;
  PackageManagerInfo packageManager_;
  std::unique_ptr<Signer> signer_;
};

}  // namespace setupkit
