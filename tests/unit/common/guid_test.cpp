#include "common/guid.h"

#include <gtest/gtest.h>

#include <regex>

namespace setupkit {
namespace {

TEST(Guid, TextUsesTheWindowsFieldLayout) {
  // {00112233-4455-6677-8899-AABBCCDDEEFF} as it lies in memory.
  Guid g = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
            0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(GuidText(g), "00112233-4455-6677-8899-AABBCCDDEEFF");
  EXPECT_EQ(GuidText(Guid{}), "00000000-0000-0000-0000-000000000000");
}

TEST(Guid, NewGuidsAreRandomVersion4) {
  const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::string first = GuidText(NewGuid());
  EXPECT_TRUE(std::regex_match(first, shape)) << first;
  std::string second = GuidText(NewGuid());
  EXPECT_TRUE(std::regex_match(second, shape)) << second;
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace setupkit
