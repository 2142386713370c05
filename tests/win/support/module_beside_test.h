#pragma once
// A module of ours under test: copied beside the test program by setupkit_copy_beside_test
// (cmake/Testing.cmake) and loaded from there by full path.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "common/encoding.h"

namespace setupkit::test {

// The test program's folder, GBK, with its trailing backslash.
inline std::string ExeFolder() {
  wchar_t exe[MAX_PATH];
  const std::wstring path(exe, GetModuleFileNameW(nullptr, exe, MAX_PATH));
  return WideToGbk(path.substr(0, path.find_last_of(L"\\/") + 1));
}

// The module fileName from beside the test program; null when it does not load (GetLastError).
inline HMODULE LoadBesideTest(const std::string& fileName) {
  return LoadLibraryW(GbkToWide(ExeFolder() + fileName).c_str());
}

// The export as the function type the caller names; a missing one fails the test.
template <class Fn>
Fn FindExport(HMODULE module, const char* name) {
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  EXPECT_NE(fn, nullptr) << name;
  return fn;
}

}  // namespace setupkit::test
