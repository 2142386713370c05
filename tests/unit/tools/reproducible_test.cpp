// The same manifest and the same inputs give the same setup program, wherever and whenever it is
// built.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "release_fixture.h"

namespace setupkit {
namespace {

using namespace test;

// The product copied to another folder, its files' times moved by shift.
void CopyProduct(const fs::path& from, const fs::path& to, std::chrono::seconds shift) {
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive);
  for (const auto& entry : fs::recursive_directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    const fs::path copy = to / fs::relative(entry.path(), from);
    fs::last_write_time(copy, fs::last_write_time(entry.path()) + shift);
  }
}

// Two builds of one product in different folders, a second or more apart: with the inputs' times
// (kept by the copy), or with SOURCE_DATE_EPOCH whatever the copies' times are and in different
// time zones. Each form, and signed too when SOURCE_DATE_EPOCH fixes the signing time.
TEST(ReproducibleBuild, SameBytesElsewhereAndLater) {
  REQUIRE_RELEASE_TOOLS();
  TempDir dir;
  WriteProduct(dir.path() / "source");
  struct Case {
    const char* name;
    std::chrono::seconds shift;  // of the second copy's file times
    const char* environment;     // of both builds
    std::string arguments;
  } cases[] = {
      {"inputs' times", std::chrono::seconds(0), "", ""},
      {"SOURCE_DATE_EPOCH", std::chrono::seconds(86400), "SOURCE_DATE_EPOCH=1700000000", ""},
      {"split, SOURCE_DATE_EPOCH", std::chrono::seconds(3600), "SOURCE_DATE_EPOCH=1700000000",
       " --form split"},
      {"resource, lzma", std::chrono::seconds(0), "", " --form resource --method lzma"},
      {"signed, SOURCE_DATE_EPOCH", std::chrono::seconds(86400), "SOURCE_DATE_EPOCH=1700000000",
       SignPkcs12()},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path a = dir.path() / ("a" + std::to_string(n)) / "product";
    const fs::path b = dir.path() / ("elsewhere-" + std::to_string(n++)) / "deeper" / "product";
    CopyProduct(dir.path() / "source", a, std::chrono::seconds(0));
    CopyProduct(dir.path() / "source", b, c.shift);
    const std::string build = "build m.toml --runtime rt -o out/Setup" + c.arguments;
    // The inputs' times are local clock times, the same only in the same zone.
    const bool epoch = std::string(c.environment).starts_with("SOURCE_DATE_EPOCH");
    ToolRun r = Setupkit(a, build, std::string("TZ=UTC0 ") + c.environment);
    ASSERT_EQ(r.status, 0) << r.out;
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    r = Setupkit(b, build, std::string(epoch ? "TZ=CST-8 " : "TZ=UTC0 ") + c.environment);
    ASSERT_EQ(r.status, 0) << r.out;
    const auto first = Tree(a / "out"), second = Tree(b / "out");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.size(), second.size());
    for (const auto& [name, bytes] : first) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(second.count(name));
      EXPECT_TRUE(bytes == second.at(name));
    }
  }
}

}  // namespace
}  // namespace setupkit
