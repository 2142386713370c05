#include <cstdlib>
#include <filesystem>

#include "common/encoding.h"
#include "platform/sandbox/sandbox.h"
#include "tests/unit/platform/conformance.h"

namespace setupkit::conformance {

Fixture MakeFixture() {
  std::string pattern = (std::filesystem::temp_directory_path() / "sandbox-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  Fixture fx;
  fx.hostRoot = pattern;
  fx.platform = std::make_unique<SandboxPlatform>(fx.hostRoot);
  fx.folder = "C:\\conformance";
  if (!fx.platform->CreateFolder(fx.folder)) std::abort();
  return fx;
}

void DisposeFixture(Fixture& fx) {
  fx.platform.reset();
  std::filesystem::remove_all(fx.hostRoot);
}

std::string Gbk(const char* utf8) { return Utf8ToGbk(utf8); }

}  // namespace setupkit::conformance
