// setupkit list tells the music a package plays, and whether it carries the player for it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include "package_fixture.h"
#include "run_command.h"

namespace setupkit {
namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ListMusic, ShowsTheMusicSettingAndThePlayer) {
  struct Case {
    const char* name;
    const char* musicSetting;  // the manifest's line, or ""
    bool player;               // Media.dll in the runtime folder
    const char* text;          // the line list prints
  } cases[] = {
      {"MusicAndPlayer", R"("背景音乐" = { file = "tone.wav" })", true,
       "music: Z:\\build\\tone.wav (Media.dll 7 bytes)\n"},
      {"MusicWithoutPlayer", R"("背景音乐" = { file = "tone.wav" })", false,
       "music: Z:\\build\\tone.wav (no Media.dll: the setup plays nothing)\n"},
      {"NoMusic", "", true, "music: none (Media.dll 7 bytes)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    WriteText(dir.path() / "tone.wav", "RIFF....WAVE");
    WriteText(dir.path() / "app" / "a.txt", "a");
    fs::create_directories(dir.path() / "runtime");
    if (c.player) WriteText(dir.path() / "runtime" / "Media.dll", "MZmedia");
    WriteText(dir.path() / "m.toml", std::string("[settings]\n") + c.musicSetting + R"(

[[file]]
source = "app"
folder = 'C:\App'
)");
    int status = -1;
    const std::string cd = "cd '" + dir.path().string() + "' && '" + SETUPKIT_BINARY + "' ";
    std::string out = test::RunCommand(cd + "build m.toml --runtime runtime -o s.exe", status);
    ASSERT_EQ(status, 0) << out;

    out = test::CommandOutput(cd + "list s.exe", status);
    ASSERT_EQ(status, 0) << out;
    // The package names the music by its path below the manifest's folder, as it records it.
    EXPECT_NE(out.find("\n" + std::string(c.text)), std::string::npos) << out;

    out = test::CommandOutput(cd + "list --json s.exe", status);
    ASSERT_EQ(status, 0) << out;
    const nlohmann::json music = nlohmann::json::parse(out)["music"];
    EXPECT_EQ(music["library_size"], c.player ? 7 : 0);
    EXPECT_EQ(music["file"].get<std::string>().empty(), *c.musicSetting == 0);
  }
}

}  // namespace
}  // namespace setupkit
