#pragma once
// Running the built tool from a test through the shell.
#include <cstdio>
#include <string>

namespace setupkit::test {

// The standard output of a shell command, and its wait status.
inline std::string CommandOutput(const std::string& command, int& status) {
  std::string output;
  status = -1;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  status = pclose(pipe);
  return output;
}

// Standard output and error together.
inline std::string RunCommand(const std::string& command, int& status) {
  return CommandOutput(command + " 2>&1", status);
}

}  // namespace setupkit::test
