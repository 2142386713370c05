#include "tools/signing.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "common/errors.h"
#include "tools/process.h"

namespace setupkit {
namespace {

namespace fs = std::filesystem;

void RequireFile(const std::string& path, const char* what) {
  if (!path.empty() && !fs::is_regular_file(path))
    throw std::invalid_argument(std::string(what) + " " + path + " is not there");
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw HostIoError("cannot write " + path.string());
}

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw HostIoError("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file next to target that goes again whatever happens.
struct ScratchFile {
  fs::path path;
  ~ScratchFile() {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
};

// The last lines of the tool's output, for a message: it ends with what went wrong.
std::string Tail(const std::string& output) {
  size_t start = output.size();
  for (int lines = 0; start > 0 && lines < 6; ++lines) {
    start = output.rfind('\n', start - 1);
    if (start == std::string::npos) {
      start = 0;
      break;
    }
  }
  std::string tail = output.substr(start);
  while (!tail.empty() && (tail.front() == '\n' || tail.front() == '\r')) tail.erase(0, 1);
  return tail;
}

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

Signer::Signer(SigningOptions options, std::ostream& notes)
    : options_(std::move(options)), notes_(notes) {
  if (!options_.Pkcs12.empty() && !options_.Key.empty())
    throw std::invalid_argument(
        "sign with a PKCS#12 file or with a key and its certificates, "
        "not both");
  if (!options_.Key.empty() && options_.Certificates.empty())
    throw std::invalid_argument("a signing key needs its certificate chain (--sign-certs)");
  RequireFile(options_.Pkcs12, "the PKCS#12 file");
  RequireFile(options_.Key, "the signing key");
  RequireFile(options_.Certificates, "the certificate chain");
  if (!options_.PasswordVariable.empty()) {
    const char* password = std::getenv(options_.PasswordVariable.c_str());
    if (!password)
      throw std::invalid_argument("the environment variable " + options_.PasswordVariable +
                                  " that holds the signing password is not set");
    password_ = password;
    if (password_.size() > kMaxProcessInput)
      throw std::invalid_argument("the signing password is too long");
  }
  if (!RunProcess(kSigningTool, {"--version"}).Started)
    throw std::runtime_error(std::string("signing needs ") + kSigningTool +
                             ", which cannot be started (is it installed and on PATH?)");
  if (options_.TimestampUrls.empty())
    notes_ << "setupkit: note: signed without a timestamp (no --timestamp-url): the signatures "
              "stay valid only while the certificate does\n";
}

std::vector<std::string> Signer::Arguments(const std::string& timestampUrl) const {
  std::vector<std::string> arguments = {"sign", "-h", "sha256"};
  if (!options_.Pkcs12.empty()) {
    arguments.insert(arguments.end(), {"-pkcs12", options_.Pkcs12});
  } else {
    arguments.insert(arguments.end(), {"-certs", options_.Certificates, "-key", options_.Key});
  }
  // Read from standard input, never given on the command line, where others could see it. Older
  // versions of the tool take only a file there, which the system's name of that input is.
  if (!options_.PasswordVariable.empty())
#ifdef _WIN32
    arguments.insert(arguments.end(), {"-readpass", "-"});
#else
    arguments.insert(arguments.end(), {"-readpass", "/dev/stdin"});
#endif
  if (!options_.Description.empty())
    arguments.insert(arguments.end(), {"-n", options_.Description});
  if (!options_.Url.empty()) arguments.insert(arguments.end(), {"-i", options_.Url});
  if (options_.SigningTime)
    arguments.insert(arguments.end(), {"-time", std::to_string(*options_.SigningTime)});
  if (!timestampUrl.empty()) arguments.insert(arguments.end(), {"-ts", timestampUrl});
  return arguments;
}

void Signer::SignFile(const fs::path& file) {
  ScratchFile signedCopy{fs::path(file).concat(".signed")};
  auto run = [&](const std::string& timestampUrl) {
    std::vector<std::string> arguments = Arguments(timestampUrl);
    arguments.insert(arguments.end(), {"-in", file.string(), "-out", signedCopy.path.string()});
    std::error_code ignored;
    fs::remove(signedCopy.path, ignored);
    return RunProcess(kSigningTool, arguments, password_);
  };
  ProcessResult result;
  bool done = false;
  if (!timestampsFailed_) {
    for (const std::string& url : options_.TimestampUrls) {
      result = run(url);
      if (result.ExitCode == 0) {
        done = timestamped_ = true;
        break;
      }
      // Anything but the server not answering is the signing's own failure.
      if (!Contains(result.Output, "imestamp")) break;
    }
    if (!done && !options_.TimestampUrls.empty() && Contains(result.Output, "imestamp")) {
      timestampsFailed_ = true;
      notes_ << "setupkit: note: no timestamp server answered (";
      for (size_t i = 0; i < options_.TimestampUrls.size(); ++i)
        notes_ << (i ? ", " : "") << options_.TimestampUrls[i];
      notes_ << "): signed without a timestamp\n";
    }
  }
  if (!done && (options_.TimestampUrls.empty() || timestampsFailed_)) result = run({});
  if (result.ExitCode != 0 || !fs::is_regular_file(signedCopy.path))
    throw std::runtime_error("signing " + file.string() + " failed: " + Tail(result.Output));
  fs::rename(signedCopy.path, file);
}

Bytes Signer::SignImage(const Bytes& image, const std::string& name, const fs::path& folder) {
  ScratchFile scratch{folder / (".setupkit-signing-" + name)};
  WriteBytes(scratch.path, image);
  try {
    SignFile(scratch.path);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("signing " + name + " failed: " + e.what());
  }
  return ReadBytes(scratch.path);
}

SignatureCheck VerifySignature(const fs::path& file, const std::string& caFile,
                               const std::string& tsaCaFile) {
  std::vector<std::string> arguments = {"verify", "-in", file.string()};
  if (!caFile.empty()) arguments.insert(arguments.end(), {"-CAfile", caFile});
  if (!tsaCaFile.empty()) arguments.insert(arguments.end(), {"-TSA-CAfile", tsaCaFile});
  const ProcessResult result = RunProcess(kSigningTool, arguments);
  if (!result.Started)
    throw std::runtime_error(std::string("verifying needs ") + kSigningTool +
                             ", which cannot be started (is it installed and on PATH?)");
  SignatureCheck check;
  check.Output = result.Output;
  check.Signed = !Contains(result.Output, "No signature found");
  check.Valid = result.ExitCode == 0;
  check.Timestamped = Contains(result.Output, "Timestamp Server Signature verification: ok");
  const size_t signer = result.Output.find("Signer #0:");
  const size_t subject =
      signer == std::string::npos ? signer : result.Output.find("Subject:", signer);
  if (subject != std::string::npos) {
    const size_t start = result.Output.find_first_not_of(' ', subject + 8);
    check.Signer = result.Output.substr(start, result.Output.find('\n', start) - start);
  }
  return check;
}

}  // namespace setupkit
