#include "platform/sandbox/sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/encoding.h"
#include "tests/unit/support/test_support.h"

namespace setupkit {
namespace {

namespace fs = std::filesystem;

std::string Gbk(const char* utf8) { return Utf8ToGbk(utf8); }

constexpr const char* kPin = "\xCB\xF8\xB6\xA8\xB5\xBD\xC8\xCE\xCE\xF1\xC0\xB8";  // 锁定到任务栏
constexpr const char* kUnpin = "\xB4\xD3\xC8\xCE\xCE\xF1\xC0\xB8\xCD\xD1\xC0\xEB";  // 从任务栏脱离

class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path();
    os_ = std::make_unique<SandboxPlatform>(root_);
  }
  void TearDown() override { os_.reset(); }
  // The machine as the next run finds it.
  void Reopen() {
    os_.reset();
    os_ = std::make_unique<SandboxPlatform>(root_);
  }
  std::string HostText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  test::TempDir dir_;
  fs::path root_;
  std::unique_ptr<SandboxPlatform> os_;
};

TEST_F(Sandbox, WindowsPathsMapIntoTheRootAndNeverLeaveIt) {
  struct Case {
    const char* name;
    std::string path;
    fs::path host;  // relative to the root; empty when the path is refused
    uint32_t error;
  };
  const Case cases[] = {
      {"drive letter folder", "c:\\Windows\\system32\\x.dll", "C/Windows/system32/x.dll", 0},
      {"existing names matched without case", "C:\\WINDOWS\\SYSTEM32", "C/Windows/system32", 0},
      {"slashes as separators", "C:/Windows/Fonts/", "C/Windows/Fonts", 0},
      {"dot-dot stops at the drive root", "C:\\..\\..\\..\\etc\\passwd", "C/etc/passwd", 0},
      {"trailing dots and blanks dropped", "C:\\Windows. \\x", "C/Windows/x", 0},
      {"rooted path on the program's drive", "\\Tool\\x", "C/Tool/x", 0},
      {"relative path", "Windows\\x", "", os_error::kPathNotFound},
      {"network path", "\\\\server\\share\\x", "", os_error::kBadNetPath},
      {"wildcard in a name", "C:\\a*b", "", os_error::kInvalidName},
      {"drive not present", "Q:\\x", "", os_error::kPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path host = os_->HostPath(c.path);
    if (c.host.empty()) {
      EXPECT_TRUE(host.empty());
      EXPECT_EQ(os_->LastError(), c.error);
    } else {
      EXPECT_EQ(host, root_ / c.host);
    }
  }
}

TEST_F(Sandbox, FreshMachineLooksLikeWindows7) {
  EXPECT_EQ(os_->EnvironmentVariable("ProgramFiles"), "C:\\Program Files");
  EXPECT_EQ(os_->EnvironmentVariable("systemroot"), "C:\\Windows");
  EXPECT_EQ(os_->TempFolder(), "C:\\Users\\Administrator\\AppData\\Local\\Temp\\");
  EXPECT_EQ(os_->SpecialFolder(folder_id::kCommonStartup),
            "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup");
  EXPECT_TRUE(os_->FolderExists(os_->SpecialFolder(folder_id::kPrograms)));
  EXPECT_TRUE(os_->FolderExists(os_->EnvironmentVariable("APPDATA") +
                                "\\Microsoft\\Internet Explorer\\Quick Launch"));
  const OsVersion v = os_->GetOsVersion();
  EXPECT_EQ(v.major, 6u);
  EXPECT_EQ(v.minor, 1u);

  const FileTime noon = 130000000000000000;
  EXPECT_EQ(os_->LocalToUtc(noon), noon - FileTime(8) * 3600 * 10000000);  // China Standard Time

  os_->SetEnvironmentVariable("TMP", "D:\\T");
  EXPECT_EQ(os_->TempFolder(), "D:\\T\\");
  os_->RemoveEnvironmentVariable("ProgramFiles");
  EXPECT_EQ(os_->EnvironmentVariable("ProgramFiles"), "");
  os_->SetSpecialFolder(folder_id::kDesktop, "D:\\Desk");
  EXPECT_EQ(os_->SpecialFolder(folder_id::kDesktop), "D:\\Desk");
}

TEST_F(Sandbox, DrivesAreConfigurable) {
  os_->SetDrive('d', DriveType::CdRom, 0);
  os_->SetDrive('E', DriveType::Removable, 12345);
  EXPECT_EQ(os_->LogicalDrives(), (1u << 2) | (1u << 3) | (1u << 4));
  EXPECT_EQ(os_->DriveTypeOf("D:\\"), DriveType::CdRom);
  EXPECT_EQ(os_->DriveTypeOf("e:\\"), DriveType::Removable);
  EXPECT_EQ(os_->DriveTypeOf("F:\\"), DriveType::NoRootDir);
  EXPECT_EQ(os_->FreeSpace("E:\\some\\folder"), 12345u);
  EXPECT_FALSE(os_->FreeSpace("F:\\"));
}

TEST_F(Sandbox, RegistryFileIsRegeditTextAndReadBack) {
  {
    auto key = os_->OpenKey(RootKey::LocalMachine, "\\SOFTWARE\\Vendor\\Tool", true);
    EXPECT_TRUE(key->SetString("", "default"));
    EXPECT_TRUE(key->SetString("Path", "C:\\Tool \"x\""));
    EXPECT_TRUE(key->SetDword("Count", 0x1A));
    EXPECT_TRUE(key->SetBinary("Blob", Bytes{0xAB, 0xC0}));
    EXPECT_TRUE(key->SetValue("Expand", RegValue{reg_type::kExpandSz, Bytes{'%', 'A', '%'}}));
    EXPECT_TRUE(key->SetString("Lines", "a\r\nb"));
    EXPECT_TRUE(key->SetString(Gbk("名称"), Gbk("中文")));
    os_->OpenKey(RootKey::CurrentUser, "Software\\Empty", true);
  }
  const std::string expected =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software]\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Empty]\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Tool]\r\n"
      "@=\"default\"\r\n"
      "\"Path\"=\"C:\\\\Tool \\\"x\\\"\"\r\n"
      "\"Count\"=dword:0000001a\r\n"
      "\"Blob\"=hex:ab,c0\r\n"
      "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\r\n"
      "\"Lines\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\r\n" +
      ("\"" + Gbk("名称") + "\"=\"" + Gbk("中文") + "\"\r\n\r\n");
  EXPECT_EQ(os_->RegistryText(), expected);

  os_->Save();
  const std::string file = HostText(root_ / "registry.reg");
  ASSERT_GE(file.size(), 4u);
  EXPECT_EQ(file.substr(0, 4), std::string("\xFF\xFEW\0", 4));  // UTF-16LE with its mark

  Reopen();
  EXPECT_EQ(os_->RegistryText(), expected);
  auto key = os_->OpenKey(RootKey::LocalMachine, "software\\vendor\\tool", false);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->GetString("Lines"), "a\r\nb");
  EXPECT_EQ(key->GetString(Gbk("名称")), Gbk("中文"));
  EXPECT_EQ(key->GetValue("Expand")->type, reg_type::kExpandSz);
}

TEST_F(Sandbox, RegistryFileFromOtherToolsIsRead) {
  // UTF-8 as a person would type it: comments, wrapped hex data, removals.
  os_.reset();
  std::ofstream(root_ / "registry.reg", std::ios::binary)
      << "Windows Registry Editor Version 5.00\r\n\r\n"
         "; hand-written\r\n"
         "[HKEY_CURRENT_USER\\Software\\A]\r\n"
         "\"Big\"=hex:01,02,\\\r\n  03,04\r\n"
         "\"Gone\"=\"x\"\r\n"
         "\"Gone\"=-\r\n"
         "[HKEY_CURRENT_USER\\Software\\B]\r\n"
         "[-HKEY_CURRENT_USER\\Software\\B]\r\n";
  os_ = std::make_unique<SandboxPlatform>(root_);
  auto a = os_->OpenKey(RootKey::CurrentUser, "Software\\A", false);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a->GetValue("Big"), RegValue::Binary(Bytes{1, 2, 3, 4}));
  EXPECT_FALSE(a->HasValue("Gone"));
  EXPECT_FALSE(os_->OpenKey(RootKey::CurrentUser, "Software\\B", false));
}

TEST_F(Sandbox, DamagedRegistryFileIsReportedWithItsLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"REGEDIT4\r\n", "line 1"},
      {"Windows Registry Editor Version 5.00\r\n\"v\"=\"x\"\r\n", "line 2: value outside a key"},
      {"Windows Registry Editor Version 5.00\r\n[HKEY_NOWHERE\\x]\r\n", "unknown root key"},
      {"Windows Registry Editor Version 5.00\r\n[HKEY_USERS\\x]\r\n\"v\"=hex:1\r\n", "bad hex"},
      {"Windows Registry Editor Version 5.00\r\n[HKEY_USERS\\x]\r\n\"v\"=\"open\r\n",
       "unterminated"},
  };
  os_.reset();
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(message);
    std::ofstream(root_ / "registry.reg", std::ios::binary | std::ios::trunc) << text;
    try {
      SandboxPlatform os(root_);
      ADD_FAILURE() << "no error";
    } catch (const DataError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
  fs::remove(root_ / "registry.reg");
  os_ = std::make_unique<SandboxPlatform>(root_);
}

TEST_F(Sandbox, AttributesSurviveTheNextRun) {
  os_->WriteFileBytes("C:\\a.txt", "x");
  EXPECT_TRUE(os_->SetAttributes("C:\\a.txt", file_attr::kReadOnly | file_attr::kHidden));
  Reopen();
  EXPECT_EQ(os_->Attributes("C:\\A.TXT"), file_attr::kReadOnly | file_attr::kHidden);
  EXPECT_TRUE(os_->SetAttributes("C:\\a.txt", file_attr::kNormal));
  EXPECT_TRUE(os_->RenameFile("C:\\a.txt", "C:\\b.txt"));
  EXPECT_EQ(os_->Attributes("C:\\b.txt"), file_attr::kNormal);
}

TEST_F(Sandbox, FileTimesOutsideTheHostClockAreClampedNotOverflowed) {
  os_->WriteFileBytes("C:\\old.txt", "x");
  auto f =
      os_->OpenFile("C:\\old.txt", FileAccess::Write, file_share::kNone, FileCreate::OpenExisting);
  const std::pair<FileTime, FileTime> cases[] = {
      {0, 116444736000000000},                   // 1601 reads back as 1970-01-01
      {~FileTime(0), 189025920000000000},        // the far future as 2200-01-01
      {130000000000000000, 130000000000000000},  // 2012 as it is
  };
  for (const auto& [set, got] : cases) {
    EXPECT_TRUE(f->SetLastWriteTime(set));
    EXPECT_EQ(f->LastWriteTime(), got);
  }
}

TEST_F(Sandbox, HiddenFileIsNotReplacedByCreateAlways) {
  os_->WriteFileBytes("C:\\h.txt", "x");
  EXPECT_TRUE(os_->SetAttributes("C:\\h.txt", file_attr::kHidden));
  EXPECT_FALSE(
      os_->OpenFile("C:\\h.txt", FileAccess::Write, file_share::kNone, FileCreate::CreateAlways));
  EXPECT_EQ(os_->LastError(), os_error::kAccessDenied);
}

// A temporary name that is taken is never opened: what is there stays as it was, another name is
// drawn, and when every draw is taken nothing is made.
TEST_F(Sandbox, UniqueFileNeverOpensATakenName) {
  const Guid taken{0x01}, fresh{0x02};
  const std::string takenPath = "C:\\App\\tz_0100000000000000.tmp";
  const std::string freshPath = "C:\\App\\tz_0200000000000000.tmp";
  struct Row {
    const char* what;
    bool folder;
    uint32_t attributes;
  };
  for (const Row& row :
       {Row{"plain file", false, file_attr::kNormal},
        Row{"read-only file", false, file_attr::kReadOnly},
        Row{"hidden file", false, file_attr::kHidden}, Row{"folder", true, file_attr::kNormal}}) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(os_->CreateFolderTree("C:\\App"));
    if (row.folder) {
      ASSERT_TRUE(os_->CreateFolder(takenPath));
    } else {
      os_->WriteFileBytes(takenPath, "planted");
      ASSERT_TRUE(os_->SetAttributes(takenPath, row.attributes));
    }
    os_->QueueGuids({taken, taken, fresh});
    std::string path;
    auto file = os_->CreateUniqueFile("C:\\App\\", "tz_", ".tmp", path);
    ASSERT_TRUE(file);
    EXPECT_EQ(path, freshPath);
    file->Write("new", 3);
    file.reset();
    EXPECT_EQ(os_->Attributes(takenPath).value_or(0) & ~file_attr::kNormal,
              row.folder ? file_attr::kDirectory : row.attributes & ~file_attr::kNormal);
    if (!row.folder) {
      ASSERT_TRUE(os_->SetAttributes(takenPath, file_attr::kNormal));
      EXPECT_EQ(os_->ReadFileBytes(takenPath), Bytes({'p', 'l', 'a', 'n', 't', 'e', 'd'}));
    }
    EXPECT_EQ(os_->ReadFileBytes(freshPath), Bytes({'n', 'e', 'w'}));
    ASSERT_TRUE(os_->RemoveFile(freshPath));
    ASSERT_TRUE(row.folder ? os_->RemoveFolder(takenPath) : os_->RemoveFile(takenPath));
  }

  os_->WriteFileBytes(takenPath, "planted");
  os_->QueueGuids(std::vector<Guid>(64, taken));
  std::string path = "unchanged";
  EXPECT_FALSE(os_->CreateUniqueFile("C:\\App", "tz_", ".tmp", path));
  EXPECT_EQ(os_->LastError(), os_error::kFileExists);
  EXPECT_EQ(path, "");
  EXPECT_EQ(os_->ListFolder("C:\\App").size(), 1u);
}

TEST_F(Sandbox, StartsAreJournalledAndAnsweredByTheHandler) {
  os_->WriteFileBytes("C:\\setup.exe", "MZ");
  ExecuteRequest run;
  run.verb = "runas";
  run.file = "C:\\setup.exe";
  run.parameters = "-1";
  run.wait.wait = true;
  StartResult r = os_->Execute(run);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.waited);

  ExecuteRequest missing;
  missing.file = "C:\\missing.exe";
  r = os_->Execute(missing);
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.error, os_error::kFileNotFound);

  ProcessRequest process;
  process.commandLine = "regsvr32.exe /s \"C:\\a.dll\"";
  EXPECT_TRUE(os_->StartProcess(process).started);

  ASSERT_EQ(os_->Journal().size(), 3u);
  EXPECT_EQ(os_->Journal()[0].Describe(), "execute runas \"C:\\setup.exe\" -1 (waited)");
  EXPECT_EQ(os_->Journal()[2].kind, JournalKind::StartProcess);
  EXPECT_EQ(os_->Journal()[2].path, "regsvr32.exe /s \"C:\\a.dll\"");

  // The user refuses elevation.
  os_->SetStartHandler([](const JournalEntry& e) {
    StartResult refused;
    refused.error = e.verb == "runas" ? os_error::kCancelled : os_error::kSuccess;
    refused.started = e.verb != "runas";
    return refused;
  });
  r = os_->Execute(run);
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.error, os_error::kCancelled);
}

TEST_F(Sandbox, MessageBoxesTakeScriptedAnswers) {
  os_->QueueMessageAnswer(MessageAnswer::Cancel);
  EXPECT_EQ(
      os_->ShowMessage("next disc", "Product", MessageButtons::OkCancel, MessageIcon::Information),
      MessageAnswer::Cancel);
  // Unscripted boxes take their first button.
  EXPECT_EQ(os_->ShowMessage("in use", "Product", MessageButtons::Ok, MessageIcon::Information),
            MessageAnswer::Ok);
  EXPECT_EQ(os_->ShowMessage("sure?", "Product", MessageButtons::YesNo, MessageIcon::Question),
            MessageAnswer::Yes);
  ASSERT_EQ(os_->Journal().size(), 3u);
  EXPECT_EQ(os_->Journal()[0].text, "next disc");
  EXPECT_EQ(os_->Journal()[0].buttons, MessageButtons::OkCancel);
  EXPECT_EQ(os_->Journal()[0].answer, MessageAnswer::Cancel);
}

TEST_F(Sandbox, PinVerbsFollowTheShellLanguage) {
  const std::string link =
      os_->EnvironmentVariable("APPDATA") + "\\Microsoft\\Internet Explorer\\Quick Launch\\A.lnk";
  ASSERT_TRUE(os_->CreateShellLink(link, ShellLink{"C:\\a.exe"}));
  EXPECT_EQ(os_->InvokeVerbs(link, kPin), 1);
  EXPECT_TRUE(os_->IsPinned(link));
  EXPECT_EQ(os_->InvokeVerbs(link, kPin), 0);  // pinned links offer unpinning
  EXPECT_EQ(os_->InvokeVerbs(link, kUnpin), 1);
  EXPECT_FALSE(os_->IsPinned(link));

  os_->SetEnglishShellVerbs(true);
  EXPECT_EQ(os_->InvokeVerbs(link, kPin), 0);
  EXPECT_THROW(os_->InvokeVerbs("C:\\missing.lnk", kPin), PlatformError);

  std::vector<JournalKind> kinds;
  for (const auto& e : os_->Journal()) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<JournalKind>{JournalKind::ShellLink, JournalKind::Verb,
                                             JournalKind::Verb}));
}

TEST_F(Sandbox, RestartIsOnlyRecorded) {
  EXPECT_TRUE(os_->RestartWindows());
  ASSERT_EQ(os_->Journal().size(), 1u);
  EXPECT_EQ(os_->Journal()[0].kind, JournalKind::Restart);
}

TEST_F(Sandbox, DisplayNamesAreTheLastPartOfThePath) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"C:\\", "C:"},
      {"d:", "d:"},
      {"C:\\Program Files\\Demo\\", "Demo"},
      {"C:\\Program Files\\Demo", "Demo"},
      {"C:\\A\\\xB1\x5C", "\xB1\x5C"},  // a GBK character ending in the backslash byte
  };
  for (const auto& c : cases) EXPECT_EQ(os_->DisplayName(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace setupkit
