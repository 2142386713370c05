// The manifests the documentation shows are examples/ folders' manifests, and they install: each
// block marked "<!-- sample: examples/NAME -->" in docs/ and the README equals that folder's
// manifest.toml, builds without a warning and installs on the simulated machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "package_fixture.h"
#include "run_command.h"

namespace setupkit {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Sample {
  std::string document, folder, manifest;
};

std::vector<Sample> Samples() {
  const fs::path source = SETUPKIT_SOURCE_DIR;
  std::vector<fs::path> documents = {source / "README.md"};
  for (const auto& entry : fs::directory_iterator(source / "docs"))
    if (entry.path().extension() == ".md") documents.push_back(entry.path());
  std::vector<Sample> samples;
  const std::string marker = "<!-- sample: ";
  for (const fs::path& document : documents) {
    const std::string text = ReadText(document);
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
      const size_t nameEnd = text.find(" -->", at);
      const size_t open = text.find("```toml\n", nameEnd);
      const size_t close = text.find("\n```", open);
      if (nameEnd == std::string::npos || open == std::string::npos || close == std::string::npos) {
        ADD_FAILURE() << document << ": a sample marker without its toml block";
        break;
      }
      samples.push_back({document.filename().string(),
                         text.substr(at + marker.size(), nameEnd - at - marker.size()),
                         text.substr(open + 8, close + 1 - open - 8)});
    }
  }
  return samples;
}

TEST(DocsSamples, EachSampleIsItsExampleAndInstalls) {
  const std::vector<Sample> samples = Samples();
  EXPECT_GE(samples.size(), 2u);  // the guide's product and the two languages
  for (const Sample& sample : samples) {
    SCOPED_TRACE(sample.document + ": " + sample.folder);
    const fs::path example = fs::path(SETUPKIT_SOURCE_DIR) / sample.folder;
    EXPECT_EQ(sample.manifest, ReadText(example / "manifest.toml"))
        << "the block differs from " << sample.folder << "/manifest.toml";

    test::TempDir dir;
    fs::copy(example, dir.path() / "example", fs::copy_options::recursive);
    const std::string tool =
        "cd '" + (dir.path() / "example").string() + "' && '" + SETUPKIT_BINARY + "' ";
    int status = -1;
    const std::string built = test::RunCommand(
        tool + "build manifest.toml --allow-missing-runtime -o ../setup.exe", status);
    ASSERT_EQ(status, 0) << built;
    EXPECT_EQ(built.find("warning:"), std::string::npos) << built;
    const std::string report =
        test::RunCommand(tool + "preview ../setup.exe --root ../machine", status);
    ASSERT_EQ(status, 0) << report;
    EXPECT_NE(report.find("  file   C:\\Program Files\\"), std::string::npos) << report;
    EXPECT_NE(report.find("uninstall entry:\n  HKEY_LOCAL_MACHINE"), std::string::npos) << report;
  }
}

}  // namespace
}  // namespace setupkit
