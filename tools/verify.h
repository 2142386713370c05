#pragma once
// `setupkit verify`: the signatures of a setup program and of the programs its package carries.
// The package's own integrity (every file decoded and checked) is `setupkit test`'s, which the
// command runs after this.
#include <filesystem>
#include <ostream>
#include <string>

namespace setupkit {

struct VerifyOptions {
  // Trusted roots for the signatures and for their timestamps; the system's when empty.
  std::string CaFile;
  std::string TsaCaFile;
};

// given is the setup program, a "_Setup.dat" or a split package's folder. Writes one line per
// program checked; true when the setup program and every program in the package carry a valid
// signature. std::runtime_error when the package cannot be read or the signing tool not run.
bool VerifySignatures(const std::filesystem::path& given, const VerifyOptions& options,
                      std::ostream& out);

}  // namespace setupkit
