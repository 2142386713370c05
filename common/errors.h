#pragma once
// The project's errors, in one place. Readers of outside bytes raise DataError through the
// factories below, so every message starts the same way; host I/O errors carry the system's reason.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace setupkit {

// Outside bytes that do not hold what their format promises: a truncated or damaged package,
// archive or log. The message names what is wrong.
class DataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "damaged package: <what>", and the same for 7z archives, uninstall logs and program images.
inline DataError DamagedPackage(std::string_view what) {
  return DataError("damaged package: " + std::string(what));
}
inline DataError DamagedArchive(std::string_view what) {
  return DataError("damaged archive: " + std::string(what));
}
inline DataError DamagedLog(std::string_view what) {
  return DataError("damaged uninstall log: " + std::string(what));
}
inline DataError DamagedImage(std::string_view what) {
  return DataError("damaged executable image: " + std::string(what));
}

// A file of the host that could not be opened, read or written: `what` ("cannot open x") and the
// system's reason from errno, which the failing call has just set.
inline std::runtime_error HostIoError(std::string_view what) {
  const int error = errno;
  return std::runtime_error(std::string(what) + ": " + std::strerror(error));
}

// A 7z archive that uses a method, coder layout or encryption the codec does not have.
class UnsupportedMethodError : public DataError {
 public:
  using DataError::DataError;
};

// A text that cannot be held in the target encoding; the message names the character and its
// byte offset in the input.
class EncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure of the operating system the caller cannot go on from (a write that did not complete,
// a shell object that cannot be made); code() is the Windows error number.
class PlatformError : public std::runtime_error {
 public:
  PlatformError(const std::string& what, uint32_t code) : std::runtime_error(what), code_(code) {}
  uint32_t code() const { return code_; }

 private:
  uint32_t code_;
};

// A failure a kqZip export reports through its last-error query; result() is the HRESULT.
class KqZipError : public std::runtime_error {
 public:
  KqZipError(int32_t result, const std::string& message)
      : std::runtime_error(message), result_(result) {}
  int32_t result() const { return result_; }

 private:
  int32_t result_;
};

// The compression library is not loaded, lacks its exports, or failed for a reason other than
// the block's data (a 7z library that cannot be loaded, for one).
class ZipLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Ends the install run without a message (a refused elevation, Cancel at the disc prompt).
class TInstallAborted : public std::exception {
 public:
  const char* what() const noexcept override { return "installation aborted"; }
};

// A package manifest the tool cannot build from; the message names the file and the place.
class ManifestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace setupkit
