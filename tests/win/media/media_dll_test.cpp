// Media.dll playing generated tones through the media control interface, as the engine drives
// it, and TZipDLL's music over it. Devices are counted with the media control's own query, which
// sees this process's open devices.
#include <gtest/gtest.h>
#include <windows.h>
#include <mmsystem.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "abi/media.h"
#include "common/encoding.h"
#include "engine/install/ZipDLL.h"
#include "tests/win/support/module_beside_test.h"
#include "tests/win/support/tone_wave.h"

namespace setupkit {
namespace {

using test::ExeFolder;

void WriteTone(const std::string& path, int milliseconds) {
  const std::vector<uint8_t> wave = test::ToneWave(milliseconds);
  std::ofstream(GbkToWide(path).c_str(), std::ios::binary)
      .write(reinterpret_cast<const char*>(wave.data()), std::streamsize(wave.size()));
}

// Media-control devices this process has open.
int OpenDevices() {
  wchar_t answer[32] = {};
  EXPECT_EQ(mciSendStringW(L"sysinfo all quantity open", answer, 32, nullptr), 0u);
  return _wtoi(answer);
}

// Dispatches this thread's messages until done() or the time is up.
template <class Done>
bool PumpUntil(Done done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  return true;
}

void Pump(std::chrono::milliseconds time) {
  PumpUntil([] { return false; }, time);
}

// What OnEnd saw when it was called.
struct EndLog {
  int calls = 0;
  int devicesOpen = -1;
  void* player = nullptr;

  static void MEDIA_CALL Record(void* context, void* player) {
    auto* log = static_cast<EndLog*>(context);
    ++log->calls;
    log->devicesOpen = OpenDevices();
    log->player = player;
  }
};

class MediaDll : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = ExeFolder() + "media-test\\";
    CreateDirectoryW(GbkToWide(folder_).c_str(), nullptr);
    WriteTone(shortTone_ = folder_ + "short.wav", 300);
    // Long enough that no test waits for its end.
    WriteTone(longTone_ = folder_ + "long.wav", 20000);
  }

  void SetUp() override {
    module_ = test::LoadBesideTest("Media.dll");
    ASSERT_NE(module_, nullptr) << GetLastError();
    start_ = Find<StartPlayFn>("StartPlay");
    resume_ = Find<ResumeFn>("Resume");
    stop_ = Find<StopPlayFn>("StopPlay");
    lastError_ = Find<MediaLastErrorFn>("MediaLastError");
  }

  void TearDown() override {
    if (stop_) {
      EXPECT_EQ(stop_(), 0) << LastText();
    }
    EXPECT_EQ(OpenDevices(), 0);
    if (module_) FreeLibrary(module_);
  }

  template <class Fn>
  Fn Find(const char* name) {
    return test::FindExport<Fn>(module_, name);
  }

  std::string LastText() {
    const char* text = nullptr;
    lastError_(&text);
    return text ? text : "(null)";
  }

  static inline std::string folder_, shortTone_, longTone_;
  HMODULE module_ = nullptr;
  StartPlayFn start_ = nullptr;
  ResumeFn resume_ = nullptr;
  StopPlayFn stop_ = nullptr;
  MediaLastErrorFn lastError_ = nullptr;
};

TEST_F(MediaDll, PlaysToTheEndOnceAndReportsItAfterClosing) {
  EndLog log;
  ASSERT_EQ(start_(shortTone_.c_str(), &EndLog::Record, &log), 0) << LastText();
  EXPECT_EQ(LastText(), "");
  EXPECT_EQ(OpenDevices(), 1);
  // Resuming a device that plays changes nothing: it still ends once, by itself.
  EXPECT_EQ(resume_(), 0) << LastText();
  ASSERT_TRUE(PumpUntil([&] { return log.calls > 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(log.devicesOpen, 0);
  EXPECT_NE(log.player, nullptr);
  // Resuming after the end starts nothing again.
  EXPECT_EQ(resume_(), 0) << LastText();
  Pump(std::chrono::milliseconds(700));
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(OpenDevices(), 0);
}

// MP3 goes to another device than WAV (Wine: through GStreamer), with the same end.
TEST_F(MediaDll, Mp3PlaysToTheEndOnce) {
  const std::string mp3 = ExeFolder() + "tone.mp3";
  if (GetFileAttributesW(GbkToWide(mp3).c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no tone.mp3 beside the test: the build found no MP3 encoder (lame)";
  EndLog log;
  ASSERT_EQ(start_(mp3.c_str(), &EndLog::Record, &log), 0) << LastText();
  EXPECT_EQ(OpenDevices(), 1);
  ASSERT_TRUE(PumpUntil([&] { return log.calls > 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(log.devicesOpen, 0);
  Pump(std::chrono::milliseconds(500));
  EXPECT_EQ(log.calls, 1);
}

TEST_F(MediaDll, StopPlayStopsAtOnceAndNoEndFollows) {
  EndLog log;
  ASSERT_EQ(start_(longTone_.c_str(), &EndLog::Record, &log), 0) << LastText();
  Pump(std::chrono::milliseconds(200));
  ASSERT_EQ(OpenDevices(), 1);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(stop_(), 0) << LastText();
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(OpenDevices(), 0);
  // Far below the 20 s the tone would still play.
  EXPECT_LT(took, std::chrono::seconds(5));
  Pump(std::chrono::milliseconds(300));
  EXPECT_EQ(log.calls, 0);
}

TEST_F(MediaDll, StartPlayWhilePlayingReplacesTheOldPlayer) {
  EndLog first, second;
  ASSERT_EQ(start_(longTone_.c_str(), &EndLog::Record, &first), 0) << LastText();
  ASSERT_EQ(start_(shortTone_.c_str(), &EndLog::Record, &second), 0) << LastText();
  EXPECT_EQ(OpenDevices(), 1);
  ASSERT_TRUE(PumpUntil([&] { return second.calls > 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(first.calls, 0);
  EXPECT_EQ(second.calls, 1);
}

TEST_F(MediaDll, CallsWithoutAPlayerDoNothing) {
  EXPECT_EQ(resume_(), 0) << LastText();
  EXPECT_EQ(stop_(), 0) << LastText();
  EXPECT_EQ(stop_(), 0) << LastText();
  // A failed start leaves no player behind either.
  EXPECT_NE(start_((folder_ + "missing.wav").c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(resume_(), 0) << LastText();
  EXPECT_EQ(stop_(), 0) << LastText();
  // No OnEnd handler: the end passes quietly.
  ASSERT_EQ(start_(shortTone_.c_str(), nullptr, nullptr), 0) << LastText();
  Pump(std::chrono::milliseconds(1500));
  EXPECT_EQ(OpenDevices(), 0);
}

struct FailureCase {
  const char* name;
  const char* file;     // in the test folder
  const char* content;  // null: the file is not made
  int32_t result;       // 0: any media-control error number
};

class MediaDllFailure : public MediaDll, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(MediaDllFailure, StartPlayFailsWithItsText) {
  const FailureCase& c = GetParam();
  const std::string path = folder_ + c.file;
  if (c.content) std::ofstream(GbkToWide(path).c_str(), std::ios::binary) << c.content;
  EndLog log;
  const int32_t result = start_(path.c_str(), &EndLog::Record, &log);
  ASSERT_NE(result, 0);
  const std::string text = LastText();
  const char* stored = nullptr;
  EXPECT_EQ(lastError_(&stored), result);
  if (c.result == 0) {
    // "%d - %s": the media control's error number and the system's text for it.
    EXPECT_GT(result, 0);
    const std::string number = std::to_string(result) + " - ";
    EXPECT_EQ(text.substr(0, number.size()), number) << text;
    EXPECT_GT(text.size(), number.size()) << text;
  } else {
    EXPECT_EQ(result, c.result) << text;
    EXPECT_NE(text.find("Cannot open file \"" + path + "\""), std::string::npos) << text;
  }
  EXPECT_EQ(OpenDevices(), 0);
  Pump(std::chrono::milliseconds(100));
  EXPECT_EQ(log.calls, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MediaDllFailure,
    ::testing::Values(FailureCase{"UnknownExtension", "tune.nosuchkind", "RIFF", 0},
                      FailureCase{"NotAWaveFile", "noise.wav", "not a wave file at all", 0},
                      FailureCase{"MissingFile", "missing.wav", nullptr,
                                  HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
                      FailureCase{"MissingFolder", "nowhere\\tune.wav", nullptr,
                                  HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)}),
    [](const auto& row) { return std::string(row.param.name); });

// The engine's side: whatever goes wrong, the setup goes on silently.
class MusicInZipDll : public MediaDll {};

TEST_F(MusicInZipDll, PlaysOnceAndStopsWithTheWrapper) {
  {
    TZipDLL zip;
    zip.LoadMusicLibrary(ExeFolder() + "Media.dll");
    ASSERT_TRUE(zip.MusicLibraryLoaded());
    ASSERT_TRUE(zip.PlayMusic(shortTone_)) << zip.MusicError();
    ASSERT_TRUE(PumpUntil([&] { return zip.MusicEnded(); }, std::chrono::seconds(10)));
    Pump(std::chrono::milliseconds(700));
    // Heard once: nothing started again.
    EXPECT_EQ(OpenDevices(), 0);
    zip.StopMusic();
    ASSERT_TRUE(zip.PlayMusic(longTone_)) << zip.MusicError();
    EXPECT_EQ(OpenDevices(), 1);
  }
  // The wrapper's end stopped the music and unloaded its library.
  EXPECT_EQ(OpenDevices(), 0);
}

TEST_F(MusicInZipDll, FailuresMeanNoMusic) {
  TZipDLL zip;
  // Nothing loaded: nothing plays, nothing fails.
  EXPECT_FALSE(zip.PlayMusic(shortTone_));
  zip.StopMusic();
  zip.LoadMusicLibrary(folder_ + "no-such-library.dll");
  EXPECT_FALSE(zip.MusicLibraryLoaded());
  EXPECT_FALSE(zip.PlayMusic(shortTone_));
  EXPECT_EQ(zip.MusicError(), "");
  zip.LoadMusicLibrary(ExeFolder() + "Media.dll");
  EXPECT_FALSE(zip.PlayMusic(folder_ + "missing.wav"));
  EXPECT_NE(zip.MusicError().find("Cannot open file"), std::string::npos) << zip.MusicError();
  EXPECT_EQ(OpenDevices(), 0);
}

}  // namespace
}  // namespace setupkit
