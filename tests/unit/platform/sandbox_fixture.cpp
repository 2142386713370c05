#include <cstdlib>
#include <memory>

#include "common/encoding.h"
#include "platform/sandbox/sandbox.h"
#include "tests/unit/platform/conformance.h"
#include "tests/unit/support/test_support.h"

namespace setupkit::conformance {

Fixture MakeFixture() {
  auto dir = std::make_shared<test::TempDir>();
  Fixture fx;
  fx.platform = std::make_unique<SandboxPlatform>(dir->path());
  fx.host = dir;
  fx.folder = "C:\\conformance";
  if (!fx.platform->CreateFolder(fx.folder)) std::abort();
  return fx;
}

void DisposeFixture(Fixture& fx) {
  // The machine goes before its folder.
  fx.platform.reset();
  fx.host.reset();
}

std::string Gbk(const char* utf8) { return Utf8ToGbk(utf8); }

}  // namespace setupkit::conformance
