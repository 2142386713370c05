#include "common/encoding.h"
#include "platform/win32/win32_platform.h"
#include "tests/unit/platform/conformance.h"

#include <windows.h>

#include <cstdlib>

namespace setupkit::conformance {

Fixture MakeFixture() {
  Fixture fx;
  fx.platform = std::make_unique<Win32Platform>();
  fx.folder =
      fx.platform->TempFolder() + "setupkit-conformance-" + std::to_string(GetCurrentProcessId());
  if (!fx.platform->CreateFolder(fx.folder)) std::abort();
  // The test machines run Wine as root; a real Windows has no wine_get_version.
  fx.wineAsRoot = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return fx;
}

void DisposeFixture(Fixture& fx) { fx.platform.reset(); }

std::string Gbk(const char* utf8) { return Utf8ToGbk(utf8); }

}  // namespace setupkit::conformance
