#pragma once
// Running another program of the build machine (the signing tool) without a shell: its arguments
// reach it as given, whatever they hold, and a secret goes through its standard input only.
#include <cstddef>
#include <string>
#include <vector>

namespace setupkit {

struct ProcessResult {
  bool Started = false;  // false: the program was not found or could not be started
  int ExitCode = -1;
  std::string Output;  // standard output and standard error together
};

// What a pipe holds without a reader: the input is written before the program starts.
inline constexpr size_t kMaxProcessInput = 4096;

// Runs program (looked up on PATH when it holds no folder) with arguments, writes input to its
// standard input and closes it, and waits for it to end.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input = {});

}  // namespace setupkit
