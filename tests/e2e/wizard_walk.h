#pragma once
// A setup walked on screen as a person walks it: the setup program runs on a thread of its own,
// its wizard frame is found, each page is waited for by a control only that page shows, a choice
// is made there and Next pressed; pictures of what is on screen are saved beside the test.
#include "e2e_support.h"

#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/wizard/PageNames.h"
#include "tests/win/support/automation.h"

namespace setupkit::e2e {

// The frame's own button captions, as the built-in texts give them.
inline constexpr char kCaptionNext[] = "\xCF\xC2\xD2\xBB\xB2\xBD(&N)->";  // 下一步(&N)->
inline constexpr char kCaptionInstall[] = "\xB0\xB2\xD7\xB0(&I)";         // 安装(&I)
inline constexpr char kCaptionFinish[] = "\xCD\xEA\xB3\xC9(&F)";          // 完成(&F)

// The page list of the setup data: the pages named, in any order (the wizard keeps its own).
inline void EnablePages(TCompileInfo& info, std::initializer_list<const char*> pages) {
  for (const char* page : pages) info.InfoList.push_back({page, kPageEntry, "", ""});
}
inline void EnableAllPages(TCompileInfo& info) {
  for (const char* page : kPageCaptions) info.InfoList.push_back({page, kPageEntry, "", ""});
}

// A picture of window for people to look at, once it has settled, beside the test.
inline void Screenshot(HWND window, const std::wstring& name) {
  Sleep(500);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  EXPECT_TRUE(automation::SaveScreenshot(window, BesideTest(name))) << WideToGbk(name);
  CoUninitialize();
}

class WizardWalk {
 public:
  // Starts the setup program; answer answers its message boxes (null: the default of the run).
  explicit WizardWalk(const std::string& exe, BoxAnswer answer = nullptr,
                      std::wstring parameters = L"")
      : setup_([this, exe, answer, parameters] {
          run_ = test::RunProgram(GbkToWide(exe), parameters, answer);
        }) {}
  ~WizardWalk() {
    if (setup_.joinable()) setup_.join();
  }
  WizardWalk(const WizardWalk&) = delete;
  WizardWalk& operator=(const WizardWalk&) = delete;

  // The frame, once it is on screen (null when it did not come within a minute).
  HWND Frame() {
    if (!frame_) frame_ = automation::WaitForWindow(L"TFrmSetup", 0, 60000);
    return frame_;
  }
  HWND Control(const wchar_t* name) { return automation::FindControl(Frame(), name); }
  bool Shows(const wchar_t* name) {
    HWND control = Frame() ? Control(name) : nullptr;
    return control && IsWindowVisible(control);
  }
  // Waits for the page whose heading (a control no other page shows) is shown, makes the choice
  // there, then clicks Next.
  void OnPage(const wchar_t* heading, const std::function<void()>& choose = nullptr) {
    ASSERT_TRUE(WaitFor([&] { return Shows(heading); }, 30000))
        << "no page with " << WideToGbk(heading, Unmappable::Replace);
    if (choose) choose();
    pagesSeen_.push_back(heading);
    automation::Click(Control(L"bNext"));
  }
  // Waits until the button shows caption (GBK), as when a page with its own Next comes.
  bool WaitForCaption(const wchar_t* button, const std::string& caption, int timeoutMs = 30000) {
    return WaitFor([&] { return automation::Text(Control(button)) == GbkToWide(caption); },
                   timeoutMs);
  }
  void Screenshot(const std::wstring& name) { e2e::Screenshot(Frame(), name); }
  // Waits for the setup to end; what it did.
  const RunResult& Finish() {
    if (setup_.joinable()) setup_.join();
    return run_;
  }
  const std::vector<std::wstring>& PagesSeen() const { return pagesSeen_; }

 private:
  RunResult run_;
  HWND frame_ = nullptr;
  std::vector<std::wstring> pagesSeen_;
  std::thread setup_;
};

}  // namespace setupkit::e2e
