#pragma once
// Small packages built by the writer for the reader tests.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "package/byte_source.h"
#include "package/package_writer.h"
#include "tests/unit/support/test_support.h"

namespace setupkit::test {

inline Bytes AsBytes(std::span<const uint8_t> s) { return Bytes(s.begin(), s.end()); }

inline Bytes ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline PayloadOpener FromMemory(Bytes data) {
  auto shared = std::make_shared<Bytes>(std::move(data));
  return [shared] { return std::make_unique<MemorySource>(*shared); };
}

}  // namespace setupkit::test
