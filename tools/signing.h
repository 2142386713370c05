#pragma once
// Authenticode signing and verification through osslsigncode: the build signs the programs a
// package carries and the setup program itself; `setupkit verify` checks them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace setupkit {

inline constexpr char kSigningTool[] = "osslsigncode";

struct SigningOptions {
  // A PKCS#12 file, or a private key with its certificate chain (PEM or DER).
  std::string Pkcs12;
  std::string Key;
  std::string Certificates;
  // The environment variable holding the password of the key; empty: the key has none. The
  // password itself never appears on a command line or in any output.
  std::string PasswordVariable;
  // RFC 3161 timestamp servers, tried in turn; none: no timestamp.
  std::vector<std::string> TimestampUrls;
  // The signing time written into the signature (seconds since 1970, UTC); none: the clock's.
  std::optional<int64_t> SigningTime;
  // Shown by Windows for the signed program (the elevation prompt's program name and link).
  std::string Description;
  std::string Url;

  bool Enabled() const { return !Pkcs12.empty() || !Key.empty(); }
};

class Signer {
 public:
  // std::invalid_argument for options that cannot work (a key without its certificates, a
  // password variable that is not set, a file that is not there); std::runtime_error when the
  // signing tool cannot be run.
  Signer(SigningOptions options, std::ostream& notes);

  // Signs the program in place with a SHA-256 digest, timestamped when a server answers. A build
  // without the server's answer (no network) is signed without a timestamp and says so once.
  void SignFile(const std::filesystem::path& file);
  // The same for a program in memory, signed as a scratch file in folder; name says which in
  // messages.
  Bytes SignImage(const Bytes& image, const std::string& name, const std::filesystem::path& folder);

  bool Timestamped() const { return timestamped_; }

 private:
  std::vector<std::string> Arguments(const std::string& timestampUrl) const;

  SigningOptions options_;
  std::ostream& notes_;
  std::string password_;
  bool timestampsFailed_ = false;
  bool timestamped_ = false;
};

struct SignatureCheck {
  bool Signed = false;       // the file carries a signature at all
  bool Valid = false;        // its digest matches and its chain leads to a trusted root
  bool Timestamped = false;  // it carries a timestamp that verifies
  std::string Signer;        // the subject of the signing certificate
  std::string Output;        // what the signing tool said
};

// `osslsigncode verify` on file; caFile (and tsaCaFile for the timestamp) are the trusted roots,
// the system's when empty.
SignatureCheck VerifySignature(const std::filesystem::path& file, const std::string& caFile = {},
                               const std::string& tsaCaFile = {});

}  // namespace setupkit
