#pragma once
// What every module of ours puts around its C exports: no C++ exception leaves the module (each
// module has its own runtime), and the caller learns how the call ended from a result code and a
// text kept per thread, through the module's last-error export.
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

namespace setupkit {

// How the calling thread's last export ended: 0 and an empty text after a success.
struct ExportOutcome {
  int32_t result = 0;
  // Long enough for a message naming a full GBK path.
  char text[2048] = {};

  void Set(int32_t code, const char* message) {
    result = code;
    std::strncpy(text, message ? message : "", sizeof text - 1);
    text[sizeof text - 1] = 0;
  }
};

// The calling thread's outcome. Kept in a thread-local slot that the module takes when it is
// loaded and gives back when it is unloaded: the compiler's own thread_local takes a slot on first
// use that no unload returns, and a setup that loaded a module once per block ran out of the
// process's slots (about a thousand) after that many blocks.
ExportOutcome& LastExportOutcome();

// A failure as the export reports it.
struct ExportFailure {
  int32_t result;
  std::string text;
};

// Runs `body`; a thrown exception is turned into a result and text by `describe`, which rethrows
// the exception it is given to see its type and returns an ExportFailure. Returns the result:
// 0 after success, else the failure's (or `fallback` when describing itself fails).
template <class Body, class Describe>
int32_t GuardExport(Body&& body, Describe&& describe, int32_t fallback) noexcept {
  ExportOutcome& last = LastExportOutcome();
  try {
    body();
    last.Set(0, "");
  } catch (...) {
    try {
      ExportFailure failure = describe(std::current_exception());
      last.Set(failure.result, failure.text.c_str());
    } catch (...) {
      last.Set(fallback, "unknown failure");
    }
  }
  return last.result;
}

}  // namespace setupkit
