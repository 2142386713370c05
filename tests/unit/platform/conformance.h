#pragma once
// The same cases run against every implementation of the platform: natively on the sandbox and
// under Wine on Win32. Each test binary supplies the fixture below.
#include <memory>
#include <string>

#include "platform/platform.h"

namespace setupkit::conformance {

struct Fixture {
  std::unique_ptr<Platform> platform;
  std::string folder;  // an empty folder of the platform for this test, no trailing backslash
  // What the implementation keeps for the test's life, such as the sandbox's host folder.
  std::shared_ptr<void> host;
  // Wine as root: read-only files stay writable (Unix permissions do not bind root) and a rename
  // that changes only letter case keeps the old name.
  bool wineAsRoot = false;
};

Fixture MakeFixture();
void DisposeFixture(Fixture& fixture);
// UTF-8 source text in GBK.
std::string Gbk(const char* utf8);

}  // namespace setupkit::conformance
