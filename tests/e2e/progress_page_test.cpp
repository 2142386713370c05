// The ready and progress pages of a real setup: the summary read back from the window, and a
// large install during which the frame keeps answering, its percentage moves and closing is
// refused. Pictures of both pages are saved beside the test.
#include "e2e_support.h"
#include "wizard_walk.h"

#include <windows.h>

#include <atomic>
#include <set>
#include <thread>

#include "tests/win/support/automation.h"
#include "tests/win/support/solid_bitmap.h"

namespace setupkit::e2e {
namespace {

// Incompressible bytes made on demand, the same for every read of an offset.
uint64_t NoiseWord(uint64_t index) {
  uint64_t z = index * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

class NoiseSource : public ByteSource {
 public:
  explicit NoiseSource(uint64_t size) : size_(size) {}
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, std::span<uint8_t> out) override {
    const size_t n = size_t(std::min<uint64_t>(out.size(), size_ - std::min(offset, size_)));
    for (size_t i = 0; i < n; ++i) {
      const uint64_t at = offset + i;
      out[i] = uint8_t(NoiseWord(at >> 3) >> ((at & 7) * 8));
    }
    return n;
  }

 private:
  uint64_t size_;
};

constexpr uint64_t kBigSize = uint64_t(100) << 20;

std::wstring Wide(const std::string& gbk) { return GbkToWide(gbk); }

// A window's text as another program asks for it, giving up after a second; nothing when the
// window did not answer in time.
std::optional<std::wstring> AskText(HWND window, DWORD* tookMs = nullptr) {
  wchar_t buffer[512] = {};
  DWORD_PTR copied = 0;
  const ULONGLONG start = GetTickCount64();
  const LRESULT answered = SendMessageTimeoutW(window, WM_GETTEXT, WPARAM(std::size(buffer)),
                                               LPARAM(buffer), SMTO_ABORTIFHUNG, 1000, &copied);
  if (tookMs) *tookMs = DWORD(GetTickCount64() - start);
  if (!answered) return std::nullopt;
  return std::wstring(buffer, copied);
}

class ProgressPageTest : public SetupTest {};

TEST_F(ProgressPageTest, ReadyPageSummarisesAndTheFrameAnswersWhileALargePackageInstalls) {
  PackageContents contents = Product();
  TCompileInfo& info = contents.Setup;
  EnablePages(info, {kPageReady, kPageProgress, kPageFinish});
  info.FileList.push_back(
      {3, "Z:\\b\\big.bin", kInstallAlias, "", 0, 45000.5, kProductFile, kFlagOverwrite});
  contents.Payload[3] = [] { return std::make_unique<NoiseSource>(kBigSize); };
  // The hint picture under the bar, stretched from a small bitmap.
  info.FileList.push_back({9, "Z:\\b\\hint.bmp", "", "", 0, 45000.5, kWizardResource, 0});
  contents.Payload[9] = FromBytes(test::SolidBitmap(120, 40, 230, 200, 120));
  AddSetting(info, kPageProgress,
             "\xCF\xD4\xCA\xBE\xB0\xB2\xD7\xB0\xCD\xBC\xC6\xAC",  // 显示安装图片
             "Z:\\b\\hint.bmp");
  const std::string exe = WriteSetup(std::move(contents), WriteOptions{}, disc);

  std::atomic<int> questions{0};
  RunResult run;
  std::thread setup([&] {
    run = Run(exe, [&](const SeenBox&) {
      ++questions;
      return IDNO;
    });
  });

  HWND frame = automation::WaitForWindow(L"TFrmSetup", 0, 60000);
  ASSERT_TRUE(frame) << "no wizard frame";
  auto control = [&](const wchar_t* name) { return automation::FindControl(frame, name); };
  auto text = [&](const wchar_t* name) { return AskText(control(name)).value_or(L"?"); };
  ASSERT_TRUE(WaitFor([&] { return text(L"bNext") == Wide(kCaptionInstall); }));

  // The ready page: the folder sentence and the start-menu sentence, read as a user's tool does.
  const std::wstring summary = Wide(
      "\r\n  \xA1\xB0" + kProduct + "\xA1\xB1\xB0\xB2\xD7\xB0\xB5\xBD\xA1\xB0" + app +
      "\xA1\xB1\xCE\xC4\xBC\xFE\xBC\xD0\xD6\xD0\xA1\xA3\r\n\r\n"  // ”安装到“ ... ”文件夹中。
      "  \xB4\xB4\xBD\xA8\xBF\xEC\xBD\xDD\xB7\xBD\xCA\xBD\xB5\xBD\xBF\xAA\xCA\xBC\xB2\xCB\xB5\xA5"
      "\xB5\xC4\xA1\xB0" +  // 创建快捷方式到开始菜单的“
      menuFolder +
      "\xA1\xB1\xCE\xC4\xBC\xFE\xBC\xD0\xD6\xD0\r\n");  // ”文件夹中
  EXPECT_EQ(text(L"TfrmReady.Memo1"), summary);
  HWND memo = control(L"TfrmReady.Memo1");
  EXPECT_TRUE(GetWindowLongW(memo, GWL_STYLE) & ES_READONLY);
  EXPECT_TRUE(GetWindowLongW(memo, GWL_STYLE) & WS_VSCROLL);
  Screenshot(frame, L"wizard-ready.png");
  // The progress picture is taken at once, mid-run: no settling there.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  // Install; from here the frame is asked for its title again and again, from this process.
  automation::Click(control(L"bNext"));
  HWND percent = control(L"TfrmStartIns.Label31");
  ASSERT_TRUE(percent);
  const std::wstring finish = Wide(kCaptionFinish);
  std::vector<std::wstring> seen;
  int asked = 0, unanswered = 0;
  DWORD slowest = 0;
  bool closeAsked = false, photographed = false, buttonsOff = true;
  size_t seenAtClose = 0;
  const ULONGLONG deadline = GetTickCount64() + 100000;
  while (GetTickCount64() < deadline && IsWindow(frame)) {
    if (text(L"bCancel") == finish) break;
    DWORD took = 0;
    ++asked;
    if (!AskText(frame, &took)) ++unanswered;
    slowest = std::max(slowest, took);
    const std::wstring now = AskText(percent).value_or(L"");
    if (now.empty() || now == L"0%" || (!seen.empty() && seen.back() == now)) {
      Sleep(20);
      continue;
    }
    seen.push_back(now);
    const int value = _wtoi(now.c_str());
    bool enabled = false;
    for (const wchar_t* name : {L"bPrevious", L"bNext", L"bCancel"})
      if (IsWindowEnabled(control(name))) enabled = true;
    // The run may end between reading the percentage and looking at the buttons (a loaded
    // machine): a look counts only when the run was still on after it.
    if (enabled && value < 100 && AskText(percent).value_or(L"") == now &&
        text(L"bCancel") != finish)
      buttonsOff = false;
    if (!closeAsked && value >= 5 && value <= 60) {
      // The close box, as a user clicks it mid-run.
      PostMessageW(frame, WM_CLOSE, 0, 0);
      closeAsked = true;
      seenAtClose = seen.size();
    }
    if (!photographed && value >= 30 && value <= 80 && seen.size() > seenAtClose) {
      photographed = automation::SaveScreenshot(frame, BesideTest(L"wizard-progress.png"));
      EXPECT_TRUE(photographed);
    }
    Sleep(20);
  }
  CoUninitialize();
  EXPECT_EQ(text(L"bCancel"), finish) << "the finish page did not come";
  EXPECT_GE(asked, 5);
  EXPECT_EQ(unanswered, 0) << "of " << asked;
  EXPECT_LT(slowest, 1000u);
  EXPECT_GE(seen.size(), 3u) << "the percentage did not move";
  EXPECT_TRUE(closeAsked);
  EXPECT_GT(seen.size(), seenAtClose) << "the run did not go on after the close box";
  EXPECT_TRUE(buttonsOff) << "a button was enabled during the run";
  EXPECT_EQ(questions, 0) << "closing during the run must be refused without a question";
  std::string percents;
  for (const std::wstring& p : seen) percents += WideToGbk(p) + " ";
  std::printf("progress seen: %s\nframe asked %d times, slowest answer %lu ms\n", percents.c_str(),
              asked, static_cast<unsigned long>(slowest));

  automation::PressKey(frame, VK_ESCAPE);
  setup.join();
  EXPECT_EQ(run.ExitCode, 0u);
  ExpectProductInstalled();
  // The big file arrived whole.
  std::unique_ptr<File> big = machine.OpenFile(app + "\\big.bin", FileAccess::Read,
                                               file_share::kAll, FileCreate::OpenExisting);
  ASSERT_TRUE(big);
  NoiseSource expected(kBigSize);
  Bytes want(1 << 20), got(1 << 20);
  uint64_t offset = 0;
  for (; offset < kBigSize; offset += want.size()) {
    expected.ReadAt(offset, want);
    ASSERT_EQ(big->Read(got.data(), got.size()), got.size()) << "at " << offset;
    ASSERT_EQ(got, want) << "at " << offset;
  }
  EXPECT_EQ(big->Read(got.data(), got.size()), 0u);
}

}  // namespace
}  // namespace setupkit::e2e
