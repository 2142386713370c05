// setupkit list --json shows where each file's bytes are: in a solid package, the group every
// piece lies in and where its run starts in the group's decoded bytes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "package_fixture.h"
#include "run_command.h"

namespace setupkit {
namespace {

namespace fs = std::filesystem;

TEST(ListPieces, SolidRunsNameTheirGroupAndWhereTheyStart) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "app");
  std::ofstream(dir.path() / "app" / "a.txt", std::ios::binary) << "aaa";
  std::ofstream(dir.path() / "app" / "b.txt", std::ios::binary) << "bbbbb";
  std::ofstream(dir.path() / "m.toml", std::ios::binary) << R"([[file]]
source = "app"
folder = 'C:\App'
)";
  int status = -1;
  const std::string cd = "cd '" + dir.path().string() + "' && '" + SETUPKIT_BINARY + "' ";
  std::string out =
      test::RunCommand(cd + "build m.toml --method solid --allow-missing-runtime -o s.exe", status);
  ASSERT_EQ(status, 0) << out;
  out = test::CommandOutput(cd + "list --json s.exe", status);
  ASSERT_EQ(status, 0) << out;

  const nlohmann::json doc = nlohmann::json::parse(out);
  std::map<std::string, nlohmann::json> pieces;
  for (const auto& file : doc["files"])
    pieces[file["destination"].get<std::string>()] = file["pieces"];
  const nlohmann::json a = pieces.at("C:\\App\\a.txt"), b = pieces.at("C:\\App\\b.txt");
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0]["offset"], b[0]["offset"]) << "one group";
  EXPECT_EQ(a[0]["size"], 3);
  EXPECT_EQ(b[0]["size"], 5);
  // Files end to end in table order.
  EXPECT_EQ(a[0]["reserved"], 0);
  EXPECT_EQ(b[0]["reserved"], 3);
}

}  // namespace
}  // namespace setupkit
