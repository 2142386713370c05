#include <gtest/gtest.h>

#include <set>

#include "common/text.h"
#include "tests/unit/platform/conformance.h"

namespace setupkit::conformance {
namespace {

constexpr const char* kTestKey = "Software\\SetupkitConformance";

void RemoveTree(Platform& os, const std::string& path) {
  for (const auto& e : os.ListFolder(path)) {
    const std::string child = path + "\\" + e.name;
    (void)os.SetAttributes(child, file_attr::kNormal);
    if (e.attributes & file_attr::kDirectory)
      RemoveTree(os, child);
    else
      (void)os.RemoveFile(child);
  }
  (void)os.SetAttributes(path, file_attr::kNormal);
  (void)os.RemoveFolder(path);
}

class PlatformConformance : public ::testing::Test {
 protected:
  void SetUp() override {
    fx_ = MakeFixture();
    (void)os().DeleteKeyTree(RootKey::CurrentUser, kTestKey);
  }
  void TearDown() override {
    (void)os().DeleteKeyTree(RootKey::CurrentUser, kTestKey);
    RemoveTree(os(), fx_.folder);
    DisposeFixture(fx_);
  }
  Platform& os() { return *fx_.platform; }
  std::string At(const std::string& name) { return fx_.folder + "\\" + name; }
  std::string ReadText(const std::string& path) {
    const Bytes b = os().ReadFileBytes(path);
    return std::string(b.begin(), b.end());
  }

  Fixture fx_;
};

TEST_F(PlatformConformance, WritesReadsAndFindsFilesWithoutRegardToCase) {
  os().WriteFileBytes(At("Data.BIN"), "hello");
  EXPECT_EQ(ReadText(At("data.bin")), "hello");
  EXPECT_TRUE(os().FileExists(At("DATA.bin")));
  EXPECT_FALSE(os().FolderExists(At("data.bin")));
  EXPECT_FALSE(os().FileExists(At("data.bin\\")));  // a file named with a trailing backslash
  EXPECT_TRUE(os().FolderExists(fx_.folder));
  EXPECT_TRUE(os().FolderExists(fx_.folder + "\\"));
  EXPECT_FALSE(os().Exists(At("missing")));
  EXPECT_EQ(os().LastError(), os_error::kFileNotFound);
  EXPECT_FALSE(os().Exists(At("missing\\deeper")));
  EXPECT_EQ(os().LastError(), os_error::kPathNotFound);

  auto f = os().OpenFile(At("data.bin"), FileAccess::ReadWrite, file_share::kNone,
                         FileCreate::OpenExisting);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Size(), 5u);
  f->Seek(5);
  f->Write(" world", 6);
  f->Seek(0);
  char buf[32] = {};
  EXPECT_EQ(f->Read(buf, sizeof buf), 11u);
  EXPECT_EQ(std::string(buf), "hello world");
  EXPECT_EQ(f->Read(buf, sizeof buf), 0u);
}

TEST_F(PlatformConformance, CreationDispositions) {
  const std::string path = At("d.txt");
  EXPECT_FALSE(os().OpenFile(path, FileAccess::Read, file_share::kAll, FileCreate::OpenExisting));
  EXPECT_EQ(os().LastError(), os_error::kFileNotFound);
  EXPECT_TRUE(os().OpenFile(path, FileAccess::Write, file_share::kAll, FileCreate::CreateNew));
  EXPECT_FALSE(os().OpenFile(path, FileAccess::Write, file_share::kAll, FileCreate::CreateNew));
  EXPECT_EQ(os().LastError(), os_error::kFileExists);
  os().WriteFileBytes(path, "abc");
  EXPECT_EQ(
      os().OpenFile(path, FileAccess::Write, file_share::kAll, FileCreate::OpenAlways)->Size(), 3u);
  EXPECT_EQ(
      os().OpenFile(path, FileAccess::Write, file_share::kAll, FileCreate::CreateAlways)->Size(),
      0u);
  EXPECT_FALSE(os().OpenFile(At("no\\d.txt"), FileAccess::Write, file_share::kAll,
                             FileCreate::CreateAlways));
  EXPECT_EQ(os().LastError(), os_error::kPathNotFound);
}

TEST_F(PlatformConformance, ShareModesDecideWhoMayOpen) {
  struct Case {
    const char* name;
    FileAccess heldAccess;
    uint32_t heldShare;
    FileAccess access;
    uint32_t share;
    bool opens;
  };
  const Case cases[] = {
      {"exclusive holder blocks readers", FileAccess::Read, file_share::kNone, FileAccess::Read,
       file_share::kAll, false},
      {"shared readers", FileAccess::Read, file_share::kRead, FileAccess::Read, file_share::kRead,
       true},
      {"reader that denies writing blocks a writer", FileAccess::Read, file_share::kRead,
       FileAccess::Write, file_share::kAll, false},
      {"exclusive open while a writer holds it", FileAccess::Write, file_share::kAll,
       FileAccess::Read, file_share::kNone, false},
      {"exclusive open while a reader holds it", FileAccess::Read, file_share::kAll,
       FileAccess::Read, file_share::kRead, true},
      {"deny-none on both sides", FileAccess::ReadWrite, file_share::kAll, FileAccess::ReadWrite,
       file_share::kAll, true},
      {"second opener must share the holder's writing", FileAccess::Write, file_share::kAll,
       FileAccess::Read, file_share::kRead, false},
  };
  const std::string path = At("held.dat");
  os().WriteFileBytes(path, "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto held = os().OpenFile(path, c.heldAccess, c.heldShare, FileCreate::OpenExisting);
    ASSERT_TRUE(held);
    auto second = os().OpenFile(path, c.access, c.share, FileCreate::OpenExisting);
    EXPECT_EQ(second != nullptr, c.opens);
    if (!c.opens) {
      EXPECT_EQ(os().LastError(), os_error::kSharingViolation);
    }
  }
}

TEST_F(PlatformConformance, HeldFileCannotBeDeletedOrReplacedUntilClosed) {
  const std::string path = At("in use.exe");
  os().WriteFileBytes(path, "program");
  {
    auto held = os().OpenFile(path, FileAccess::Read, file_share::kNone, FileCreate::OpenExisting);
    ASSERT_TRUE(held);
    EXPECT_FALSE(os().RemoveFile(path));
    EXPECT_EQ(os().LastError(), os_error::kSharingViolation);
    EXPECT_FALSE(os().RenameFile(path, At("other.exe")));
  }
  EXPECT_TRUE(os().RemoveFile(path));
  EXPECT_FALSE(os().FileExists(path));
}

TEST_F(PlatformConformance, AttributesAndTheirEffects) {
  const std::string path = At("ro.txt");
  os().WriteFileBytes(path, "x");
  const uint32_t visible =
      file_attr::kReadOnly | file_attr::kHidden | file_attr::kSystem | file_attr::kDirectory;
  EXPECT_EQ(*os().Attributes(path) & visible, 0u);
  ASSERT_TRUE(os().SetAttributes(path, file_attr::kReadOnly | file_attr::kHidden));
  EXPECT_EQ(*os().Attributes(path) & visible, file_attr::kReadOnly | file_attr::kHidden);
  if (!fx_.wineAsRoot) {
    EXPECT_FALSE(
        os().OpenFile(path, FileAccess::Write, file_share::kAll, FileCreate::OpenExisting));
    EXPECT_EQ(os().LastError(), os_error::kAccessDenied);
  }
  EXPECT_FALSE(os().RemoveFile(path));
  EXPECT_EQ(os().LastError(), os_error::kAccessDenied);
  EXPECT_TRUE(os().OpenFile(path, FileAccess::Read, file_share::kRead, FileCreate::OpenExisting));
  ASSERT_TRUE(os().SetAttributes(path, file_attr::kNormal));
  EXPECT_EQ(*os().Attributes(path) & visible, 0u);
  EXPECT_TRUE(os().RemoveFile(path));

  ASSERT_TRUE(os().CreateFolder(At("dir")));
  ASSERT_TRUE(os().SetAttributes(At("dir\\"), file_attr::kHidden));
  EXPECT_EQ(*os().Attributes(At("dir")) & visible, file_attr::kDirectory | file_attr::kHidden);
}

TEST_F(PlatformConformance, LastWriteTimeIsSetThroughAWritableHandle) {
  const std::string path = At("t.txt");
  os().WriteFileBytes(path, "x");
  const FileTime when = 130000000000000000;  // 2012-12-12, a multiple of two seconds
  {
    auto f = os().OpenFile(path, FileAccess::Write, file_share::kAll, FileCreate::OpenExisting);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->SetLastWriteTime(when));
  }
  auto f = os().OpenFile(path, FileAccess::Read, file_share::kAll, FileCreate::OpenExisting);
  EXPECT_EQ(f->LastWriteTime(), when);
  auto entries = os().ListFolder(fx_.folder);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].lastWriteTime, when);
  EXPECT_EQ(os().UtcToLocal(os().LocalToUtc(when)), when);
}

// The file the handle wrote keeps its time and attributes once closed and renamed, as a file does
// whose attributes are set by path.
TEST_F(PlatformConformance, TimeAndAttributesSetThroughTheWritingHandleSurviveARename) {
  const std::string written = At("w.tmp");
  const FileTime when = 130000000000000000;
  const uint32_t visible = file_attr::kReadOnly | file_attr::kHidden | file_attr::kSystem;
  {
    auto f = os().OpenFile(written, FileAccess::Write, file_share::kNone, FileCreate::CreateNew);
    ASSERT_TRUE(f);
    f->Write("abc", 3);
    EXPECT_TRUE(f->SetLastWriteTime(when));
    EXPECT_TRUE(f->SetAttributes(file_attr::kReadOnly | file_attr::kHidden));
    EXPECT_EQ(*os().Attributes(written) & visible, file_attr::kReadOnly | file_attr::kHidden);
  }
  const std::string path = At("w.txt");
  ASSERT_TRUE(os().RenameFile(written, path));
  EXPECT_EQ(*os().Attributes(path) & visible, file_attr::kReadOnly | file_attr::kHidden);
  auto f = os().OpenFile(path, FileAccess::Read, file_share::kAll, FileCreate::OpenExisting);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->LastWriteTime(), when);
  f.reset();
  ASSERT_TRUE(os().SetAttributes(path, file_attr::kNormal));
  EXPECT_TRUE(os().RemoveFile(path));

  auto normal = os().OpenFile(written, FileAccess::Write, file_share::kNone, FileCreate::CreateNew);
  ASSERT_TRUE(normal);
  EXPECT_TRUE(normal->SetAttributes(file_attr::kNormal));
  normal.reset();
  EXPECT_EQ(*os().Attributes(written) & visible, 0u);
}

TEST_F(PlatformConformance, FoldersAreMadeListedAndRemoved) {
  ASSERT_TRUE(os().CreateFolderTree(At("a\\b\\c\\")));
  EXPECT_TRUE(os().FolderExists(At("A\\B\\C")));
  EXPECT_FALSE(os().CreateFolder(At("a")));
  EXPECT_EQ(os().LastError(), os_error::kAlreadyExists);
  EXPECT_FALSE(os().CreateFolder(At("x\\y")));
  EXPECT_EQ(os().LastError(), os_error::kPathNotFound);

  os().WriteFileBytes(At("a\\file.txt"), "12345");
  ASSERT_TRUE(os().SetAttributes(At("a\\file.txt"), file_attr::kHidden));
  auto entries = os().ListFolder(At("a"));
  ASSERT_EQ(entries.size(), 2u);
  std::set<std::string> names;
  for (const auto& e : entries) {
    names.insert(e.name);
    if (e.name == "file.txt") {
      EXPECT_EQ(e.size, 5u);
      EXPECT_TRUE(e.attributes & file_attr::kHidden);
    } else {
      EXPECT_TRUE(e.attributes & file_attr::kDirectory);
    }
  }
  EXPECT_EQ(names, (std::set<std::string>{"b", "file.txt"}));

  EXPECT_FALSE(os().RemoveFolder(At("a\\b")));
  EXPECT_EQ(os().LastError(), os_error::kDirNotEmpty);
  EXPECT_TRUE(os().RemoveFolder(At("a\\b\\c\\")));
  EXPECT_TRUE(os().RemoveFolder(At("a\\b")));
  EXPECT_FALSE(os().RemoveFolder(At("a\\b")));
}

TEST_F(PlatformConformance, RenameAndCopy) {
  os().WriteFileBytes(At("tz_1234.tmp"), "new");
  os().WriteFileBytes(At("app.exe"), "old");
  EXPECT_FALSE(os().RenameFile(At("tz_1234.tmp"), At("APP.exe")));
  EXPECT_EQ(os().LastError(), os_error::kAlreadyExists);
  ASSERT_TRUE(os().RemoveFile(At("app.exe")));
  ASSERT_TRUE(os().RenameFile(At("tz_1234.tmp"), At("app.exe")));
  EXPECT_EQ(ReadText(At("app.exe")), "new");
  EXPECT_FALSE(os().Exists(At("tz_1234.tmp")));

  ASSERT_TRUE(os().RenameFile(At("app.exe"), At("App.EXE")));  // letter case only
  std::vector<std::string> names;
  for (const auto& e : os().ListFolder(fx_.folder)) names.push_back(e.name);
  if (!fx_.wineAsRoot) {
    EXPECT_EQ(names, std::vector<std::string>{"App.EXE"});
  }

  EXPECT_TRUE(os().CopyFileTo(At("app.exe"), At("copy.exe"), true));
  EXPECT_EQ(ReadText(At("copy.exe")), "new");
  EXPECT_FALSE(os().CopyFileTo(At("app.exe"), At("copy.exe"), true));
  EXPECT_EQ(os().LastError(), os_error::kFileExists);
  os().WriteFileBytes(At("app.exe"), "newer");
  EXPECT_TRUE(os().CopyFileTo(At("app.exe"), At("copy.exe"), false));
  EXPECT_EQ(ReadText(At("copy.exe")), "newer");
}

TEST_F(PlatformConformance, ChineseNamesKeepTheirBytes) {
  // 0x81 0x5C: a double-byte character whose second byte is a backslash.
  const std::string folder = At(Gbk("测试") + "\x81\x5C");
  const std::string file = folder + "\\" + Gbk("说明.txt");
  ASSERT_TRUE(os().CreateFolder(folder));
  os().WriteFileBytes(file, Gbk("中文"));
  EXPECT_EQ(ReadText(file), Gbk("中文"));
  auto entries = os().ListFolder(folder);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, Gbk("说明.txt"));
  EXPECT_TRUE(os().FileExists(folder + "\\" + Gbk("说明.TXT")));
}

TEST_F(PlatformConformance, RegistryValuesOfEveryTypeRoundTrip) {
  {
    auto key = os().OpenKey(RootKey::CurrentUser, std::string("\\") + kTestKey + "\\Sub\\", true);
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->SetString("Path", Gbk("C:\\程序\\a.exe")));
    EXPECT_TRUE(key->SetString("", "default"));
    EXPECT_TRUE(key->SetDword("Count", 16));
    EXPECT_TRUE(key->SetBinary("Blob", Bytes{0xAB, 0xC0}));
    EXPECT_TRUE(key->SetString("Empty", ""));
  }
  auto key = os().OpenKey(RootKey::CurrentUser, std::string(kTestKey) + "\\SUB", false);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->GetString("path"), Gbk("C:\\程序\\a.exe"));
  EXPECT_EQ(key->GetString(""), "default");
  EXPECT_EQ(key->GetValue("COUNT")->AsDword(), 16u);
  EXPECT_EQ(*key->GetValue("Blob"), RegValue::Binary(Bytes{0xAB, 0xC0}));
  EXPECT_EQ(key->GetString("Empty"), "");
  EXPECT_FALSE(key->GetString("Count"));
  EXPECT_FALSE(key->HasValue("absent"));

  std::set<std::string> names;
  for (const auto& n : key->ValueNames()) names.insert(n);
  EXPECT_EQ(names, (std::set<std::string>{"", "Path", "Count", "Blob", "Empty"}));

  EXPECT_TRUE(key->SetDword("count", 26));  // replaces, whatever the case
  EXPECT_EQ(key->GetValue("Count")->AsDword(), 26u);
  EXPECT_TRUE(key->DeleteValue("PATH"));
  EXPECT_FALSE(key->HasValue("Path"));
  EXPECT_FALSE(key->DeleteValue("Path"));
}

TEST_F(PlatformConformance, RegistryKeysAreOpenedMadeAndDeletedWithTheirSubkeys) {
  EXPECT_FALSE(os().OpenKey(RootKey::CurrentUser, kTestKey, false));
  EXPECT_TRUE(os().OpenKey(RootKey::CurrentUser, std::string(kTestKey) + "\\A\\B", true));
  EXPECT_TRUE(os().OpenKey(RootKey::CurrentUser, std::string(kTestKey) + "\\A", false)
                  ->SetString("v", "1"));
  auto parent = os().OpenKey(RootKey::CurrentUser, kTestKey, false);
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->SubkeyNames(), std::vector<std::string>{"A"});

  EXPECT_TRUE(os().DeleteKeyTree(RootKey::CurrentUser, std::string(kTestKey) + "\\a"));
  EXPECT_FALSE(os().OpenKey(RootKey::CurrentUser, std::string(kTestKey) + "\\A\\B", false));
  EXPECT_TRUE(parent->SubkeyNames().empty());
  EXPECT_FALSE(os().DeleteKeyTree(RootKey::CurrentUser, std::string(kTestKey) + "\\A"));
}

TEST_F(PlatformConformance, UrlShortcutBytes) {
  struct Case {
    const char* name;
    std::string url;
    std::string icon;
    std::string bytes;
  };
  const Case cases[] = {
      {"without icon: two lines", "http://example.com/", "",
       "[InternetShortcut]\r\nURL=http://example.com/\r\n"},
      {"with icon: four lines", "http://example.com/a?b=1", "C:\\App\\a.ico",
       "[InternetShortcut]\r\nURL=http://example.com/a?b=1\r\nIconFile=C:\\App\\a.ico\r\n"
       "IconIndex=0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = At("site.url");
    os().WriteUrlShortcut(path, c.url, c.icon);
    EXPECT_EQ(ReadText(path), c.bytes);
  }
  EXPECT_THROW(os().WriteUrlShortcut(At("no\\site.url"), "http://x/", ""), PlatformError);
}

TEST_F(PlatformConformance, ShellLinkRoundTrip) {
  os().WriteFileBytes(At("tool.exe"), "MZ");
  ShellLink link;
  link.target = At("tool.exe");
  link.arguments = "-a \"b c\"";
  link.workingFolder = fx_.folder;
  link.description = Gbk("工具");
  link.iconFile = At("tool.exe");
  link.iconIndex = 0;
  const std::string path = At(Gbk("工具") + ".lnk");
  ASSERT_TRUE(os().CreateShellLink(path, link));
  EXPECT_TRUE(os().FileExists(path));
  auto back = os().ReadShellLink(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->target, link.target);
  EXPECT_EQ(back->arguments, link.arguments);
  EXPECT_EQ(back->workingFolder, link.workingFolder);
  EXPECT_EQ(back->description, link.description);
  EXPECT_EQ(back->iconFile, link.iconFile);
  EXPECT_EQ(back->iconIndex, 0);
  EXPECT_EQ(back->show, WindowShow::Normal);
  EXPECT_FALSE(os().CreateShellLink(At("missing\\x.lnk"), link));
}

TEST_F(PlatformConformance, SystemFacts) {
  for (int id : {folder_id::kDesktop, folder_id::kPrograms, folder_id::kAppData,
                 folder_id::kCommonStartup, folder_id::kCommonPrograms, folder_id::kWindows}) {
    SCOPED_TRACE(id);
    const std::string folder = os().SpecialFolder(id);
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '\\');
    EXPECT_EQ(folder[1], ':');
  }
  const std::string temp = os().TempFolder();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '\\');
  EXPECT_TRUE(os().FolderExists(temp));
  EXPECT_FALSE(os().EnvironmentVariable("SystemRoot").empty());
  EXPECT_EQ(os().EnvironmentVariable("windir"), os().EnvironmentVariable("WINDIR"));
  EXPECT_EQ(os().EnvironmentVariable("SETUPKIT_UNDEFINED_VARIABLE"), "");
  EXPECT_GE(os().GetOsVersion().major, 5u);
  EXPECT_NE(os().NewGuid(), os().NewGuid());
  EXPECT_EQ(os().DriveTypeOf("C:\\"), DriveType::Fixed);
  EXPECT_TRUE(os().LogicalDrives() & (1u << 2));
  EXPECT_GT(os().FreeSpace("C:\\").value_or(0), 0u);
}

TEST_F(PlatformConformance, PrivateFoldersAreFreshWithRandomNames) {
  const std::string first = os().CreatePrivateFolder();
  const std::string second = os().CreatePrivateFolder();
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  for (const std::string& folder : {first, second}) {
    SCOPED_TRACE(folder);
    EXPECT_TRUE(os().IsPrivateFolder(folder));
    EXPECT_TRUE(IsPrivateFolderName(FileNameOf(folder)));
    EXPECT_NE(folder.back(), '\\');
    EXPECT_TRUE(os().FolderExists(folder));
    EXPECT_TRUE(os().ListFolder(folder).empty());
    os().WriteFileBytes(folder + "\\x.dll", "x");
    EXPECT_TRUE(os().RemoveFile(folder + "\\x.dll"));
    EXPECT_TRUE(os().RemoveFolder(folder));
  }
}

}  // namespace
}  // namespace setupkit::conformance
