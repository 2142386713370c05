#pragma once
// setupkit preview: installs a package on a simulated Windows machine in a host folder and reports
// what the installation did, so an author can check a package before shipping it.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace CLI {
class App;
}

namespace setupkit {

struct PreviewOptions {
  std::filesystem::path Package;  // setup program, "_Setup.dat" or the folder of a split package
  std::filesystem::path Root;     // the simulated machine; kept between runs
  std::string InstallFolder;      // UTF-8; empty: the package's default
  std::optional<std::string> Components;  // UTF-8 comma list; none: every component
  unsigned Threads = 0;                   // blocks decoded at once; 0: every core
};

// The report is UTF-8 text; returns the exit code.
int RunPreview(const PreviewOptions& options, std::ostream& out);

// Registers the "preview" subcommand on app, filling options.
CLI::App* AddPreviewCommand(CLI::App& app, PreviewOptions& options);

}  // namespace setupkit
