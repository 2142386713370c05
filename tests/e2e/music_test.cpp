// The background music of a setup: the package's music file plays from the wizard's start and
// is stopped, with its player unloaded, when the run ends.
#include "e2e_support.h"

#include <windows.h>

#include "tests/win/support/tone_wave.h"

namespace setupkit::e2e {
namespace {

class MusicTest : public SetupTest {
 protected:
  // A product whose setup plays music (a wizard file) and shows a message before installing,
  // which holds the run while the test looks.
  PackageContents WithMusic(const std::string& musicName, Bytes music) {
    PackageContents contents = Product();
    const std::string source = "Z:\\b\\music\\" + musicName;
    contents.Setup.FileList.push_back({9, source, "", "", 0, 45000.5, kWizardResource, 0});
    contents.Payload[9] = FromBytes(std::move(music));
    AddSetting(contents.Setup, "", names::kKeyBackgroundMusic, source);
    AddSetting(contents.Setup, "", names::kKeyMessageBefore, "before");
    return contents;
  }

  // The copy of the music the setup wrote to its folder in the run's private folder; empty when
  // there is none.
  std::string MusicCopy(const std::string& name) {
    for (const std::string& work : NewRunFolders())
      for (const std::string& folder : FolderNames(work)) {
        const std::string path = work + folder + "\\" + name;
        if (machine.FileExists(path)) return path;
      }
    return {};
  }

  // True while a media-control device holds the file: it then refuses to be opened for writing.
  static bool HeldByDevice(const std::string& path) {
    HANDLE file = CreateFileW(GbkToWide(path).c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
  }

  // The music's copy and the run folder that held it are gone.
  void ExpectRunFolderEmpty() {
    EXPECT_EQ(FolderNames(temp), std::vector<std::string>{});
    EXPECT_EQ(NewRunFolders(), std::vector<std::string>{});
  }
};

TEST_F(MusicTest, PlaysDuringTheWizardAndStopsAtTheEnd) {
  WriteOptions options;
  options.Method = 2;
  // Far longer than the run: only the end of the run stops it.
  const std::string setup =
      WriteSetup(WithMusic("tune.wav", Bytes(test::ToneWave(60000))), options, disc);
  std::string copy;
  bool playing = false;
  RunResult run = Run(setup, [&](const SeenBox& box) {
    EXPECT_EQ(box.Text, L"before");
    copy = MusicCopy("tune.wav");
    playing = !copy.empty() && HeldByDevice(copy);
    return IDOK;
  });
  EXPECT_EQ(run.ExitCode, 0u);
  ASSERT_EQ(run.Boxes.size(), 1u);
  ASSERT_FALSE(copy.empty());
  EXPECT_TRUE(playing);
  ExpectProductInstalled();
  // The device let go of the file and the library was unloaded: both were deleted.
  EXPECT_FALSE(machine.Exists(copy));
  ExpectRunFolderEmpty();
}

// A music file no device plays leaves the setup silent, not failed.
TEST_F(MusicTest, MusicThatCannotPlayIsNoError) {
  WriteOptions options;
  options.Method = 1;
  const std::string text = "not music";
  const std::string setup =
      WriteSetup(WithMusic("tune.nosuchkind", Bytes(text.begin(), text.end())), options, disc);
  RunResult run = Run(setup, [](const SeenBox&) { return IDOK; });
  EXPECT_EQ(run.ExitCode, 0u);
  ASSERT_EQ(run.Boxes.size(), 1u);
  EXPECT_EQ(run.Boxes[0].Text, L"before");
  ExpectProductInstalled();
  ExpectRunFolderEmpty();
}

}  // namespace
}  // namespace setupkit::e2e
