#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/mgrmemory/mgr_allocator.h"
#include "common/mgrmemory/mgr_memory.h"

namespace setupkit {
namespace {

std::wstring ExeFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  folder.resize(folder.find_last_of(L'\\') + 1);
  return folder;
}

// One of the test DLLs, loaded from beside the test exe.
struct TestModule {
  explicit TestModule(const wchar_t* fileName) {
    handle = LoadLibraryW((ExeFolder() + fileName).c_str());
  }

  template <class Function>
  Function* Get(const char* name) const {
    // void(*)() converts to any function type without a warning.
    auto* generic = reinterpret_cast<void (*)()>(GetProcAddress(handle, name));
    auto* function = reinterpret_cast<Function*>(generic);
    EXPECT_NE(function, nullptr) << name;
    return function;
  }

  int OwnsAllocator() const { return Get<int()>("ModuleOwnsAllocator")(); }
  const MgrMemoryTable* Table() const { return Get<const MgrMemoryTable*()>("ModuleTable")(); }
  void* GetMem(size_t size) const { return Get<void*(size_t)>("ModuleGetMem")(size); }
  int FreeMem(void* block) const { return Get<int(void*)>("ModuleFreeMem")(block); }
  void* ReallocMem(void* block, size_t size) const {
    return Get<void*(void*, size_t)>("ModuleReallocMem")(block, size);
  }
  char* NewBytes(size_t size) const { return Get<char*(size_t)>("ModuleNewBytes")(size); }
  void DeleteBytes(char* bytes) const { Get<void(char*)>("ModuleDeleteBytes")(bytes); }

  HMODULE handle = nullptr;
};

std::wstring PublishingTitle() {
  char ascii[kMgrWindowTitleLength + 1];
  MgrFormatWindowTitle(GetCurrentProcessId(), ascii);
  return std::wstring(ascii, ascii + kMgrWindowTitleLength);
}

int CountPublishingWindows() {
  const std::wstring title = PublishingTitle();
  int count = 0;
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, L"STATIC", title.c_str()))) ++count;
  return count;
}

class MgrModulesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    moduleA = new TestModule(L"mgr_module_a.dll");
    moduleB = new TestModule(L"mgr_module_b.dll");
  }
  static void TearDownTestSuite() {
    delete moduleA;
    delete moduleB;
  }
  void SetUp() override {
    ASSERT_NE(moduleA->handle, nullptr);
    ASSERT_NE(moduleB->handle, nullptr);
  }

  static TestModule* moduleA;
  static TestModule* moduleB;
};
TestModule* MgrModulesTest::moduleA = nullptr;
TestModule* MgrModulesTest::moduleB = nullptr;

TEST_F(MgrModulesTest, TheExeOwnsTheOnePublishingWindow) {
  EXPECT_EQ(CountPublishingWindows(), 1);
  HWND window = FindWindowW(L"STATIC", PublishingTitle().c_str());
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(MgrOwnsAllocator());
  EXPECT_EQ(reinterpret_cast<const MgrMemoryTable*>(GetWindowLongPtrW(window, GWLP_USERDATA)),
            MgrMemoryManager());
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & (WS_POPUP | WS_CHILD | WS_VISIBLE), WS_POPUP);
  EXPECT_EQ(GetParent(window), nullptr);
  EXPECT_EQ(GetMenu(window), nullptr);
  RECT rect;
  ASSERT_TRUE(GetWindowRect(window, &rect));
  EXPECT_EQ(rect.right - rect.left, 0);
  EXPECT_EQ(rect.bottom - rect.top, 0);

  for (const TestModule* module : {moduleA, moduleB}) {
    EXPECT_FALSE(module->OwnsAllocator());
    EXPECT_EQ(module->Table(), MgrMemoryManager());
    EXPECT_EQ(module->Get<int()>("ModuleMadeAtLoad")(), 7);
  }
}

TEST_F(MgrModulesTest, BlocksAreFreedAndResizedInAnyModule) {
  for (size_t size : {size_t(1000), size_t(100000)}) {
    SCOPED_TRACE(size);
    auto* block = static_cast<char*>(moduleA->GetMem(size));
    ASSERT_NE(block, nullptr);
    std::memset(block, 'a', size);

    auto* grown = static_cast<char*>(moduleB->ReallocMem(block, 3 * size));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown[size - 1], 'a');
    std::memset(grown, 'b', 3 * size);

    auto* shrunk = static_cast<char*>(MgrReallocMem(grown, 100));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(shrunk[99], 'b');

    EXPECT_EQ(moduleB->FreeMem(shrunk), 0);
    EXPECT_NE(moduleA->FreeMem(shrunk), 0) << "freed twice";
    EXPECT_NE(MgrFreeMem(shrunk), 0) << "freed twice";
  }
}

TEST_F(MgrModulesTest, OperatorNewAndDeleteCrossModules) {
  char* bytes = moduleA->NewBytes(64);
  std::memset(bytes, 'x', 64);
  moduleB->DeleteBytes(bytes);

  bytes = moduleB->NewBytes(50000);
  bytes[49999] = 'y';
  delete[] bytes;

  // This exe's own operator new hands out shared blocks too.
  bytes = new char[100];
  EXPECT_EQ(moduleA->FreeMem(bytes), 0);

  auto* text = new std::string(300, 'z');
  moduleA->Get<void(std::string*)>("ModuleDeleteString")(text);

  // The string's own buffer was made in A and is released by this exe's operator delete.
  std::string* made = moduleA->Get<std::string*(const char*)>("ModuleNewString")(
      "a text long enough to need a buffer of its own");
  made->append(200, '!');
  EXPECT_EQ(made->size(), 246u);
  delete made;
}

// Runs the probe; with a foreign window, this process first publishes a junk table under the
// title the probe will look for, as another program of the user could.
DWORD RunOwnerProbe(bool foreignWindow) {
  const std::wstring folder = ExeFolder();
  std::wstring commandLine = L"\"" + folder + L"mgr_dll_owner_probe.exe\"";
  if (foreignWindow) commandLine += L" --foreign-window";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                      nullptr, folder.c_str(), &startup, &process))
    return 1001;
  HWND foreign = nullptr;
  if (foreignWindow) {
    char ascii[kMgrWindowTitleLength + 1];
    MgrFormatWindowTitle(process.dwProcessId, ascii);
    wchar_t title[kMgrWindowTitleLength + 1];
    for (size_t i = 0; i <= kMgrWindowTitleLength; ++i) title[i] = wchar_t(ascii[i]);
    foreign = CreateWindowExW(0, L"STATIC", title, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(foreign, GWLP_USERDATA, LONG_PTR(0x10));
  }
  ResumeThread(process.hThread);
  WaitForSingleObject(process.hProcess, 60000);
  DWORD exitCode = 1000;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (foreign) DestroyWindow(foreign);
  return exitCode;
}

TEST(MgrDllOwner, TheFirstDllPublishesAndItsShutdownTakesTheWindowDown) {
  EXPECT_EQ(RunOwnerProbe(false), 0u) << "the probe failed at this step";
}

TEST(MgrDllOwner, AWindowOfAnotherProcessIsIgnored) {
  EXPECT_EQ(RunOwnerProbe(true), 0u) << "the probe failed at this step";
}

}  // namespace
}  // namespace setupkit
