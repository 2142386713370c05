#include "package/support_files.h"

#include <gtest/gtest.h>

namespace setupkit {
namespace {

TEST(SupportFilePath, FollowsTheKindRules) {
  const std::string run = "C:\\Temp\\0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0\\";
  struct Case {
    const char* name;
    uint8_t kind;
    const char* path;
    const char* folder;
    std::string expectedPath;
    std::string expectedFolder;
  } cases[] = {
      {"picture: file name only", kWizardResource, "E:\\B\\pics\\top.bmp", "", run + "top.bmp", ""},
      {"language file", kLanguageFile, "E:\\B\\English.ini", "", run + "English.ini", ""},
      {"component keeps its folder's last level", kComponentProgram, "E:\\B\\Comp\\Comp\\setup.exe",
       "E:\\B\\Comp\\Comp", run + "Comp\\setup.exe", run + "Comp"},
      {"component file in a subfolder", kComponentProgram, "E:\\B\\Comp\\Comp\\data\\x.cab",
       "E:\\B\\Comp\\Comp", run + "Comp\\data\\x.cab", run + "Comp\\data"},
      {"folder prefix matched without case", kComponentProgram, "e:\\b\\comp\\Comp\\setup.exe",
       "E:\\B\\Comp\\Comp", run + "Comp\\setup.exe", run + "Comp"},
      {"folder written with its backslash", kComponentProgram, "E:\\B\\Comp\\Comp\\setup.exe",
       "E:\\B\\Comp\\Comp\\", run + "Comp\\setup.exe", run + "Comp"},
      {"folder ending in a 0x5C trail byte", kComponentProgram,
       "E:\\B\\\x9C\x5C\\\xB6\x5C\\setup.exe", "E:\\B\\\x9C\x5C\\\xB6\x5C",
       run + "\xB6\x5C\\setup.exe", run + "\xB6\x5C"},
      {"slash as a separator", kComponentProgram, "E:\\B\\Comp\\Comp/data/x.cab",
       "E:\\B\\Comp\\Comp", run + "Comp\\data\\x.cab", run + "Comp\\data"},
      {"picture named after a slash", kWizardResource, "E:\\B/pics/top.bmp", "", run + "top.bmp",
       ""},
  };
  for (const Case& c : cases) {
    TCOMPILE_FILE_DATA record;
    record.Kind = c.kind;
    record.Path = c.path;
    record.Folder = c.folder;
    SupportFileTarget target = SupportFilePath(record, run);
    EXPECT_EQ(target.Path, c.expectedPath) << c.name;
    EXPECT_EQ(target.Folder, c.expectedFolder) << c.name;
  }
}

TEST(SupportFilePath, RefusesPathsLeavingTheRunFolder) {
  struct Case {
    uint8_t kind;
    const char* path;
    const char* folder;
  } cases[] = {
      {kWizardResource, "E:\\B\\..", ""},
      {kWizardResource, "E:\\B\\", ""},
      {kComponentProgram, "E:\\B\\Comp\\..\\..\\..\\evil.exe", "E:\\B\\Comp"},
      {kComponentProgram, "D:\\Other\\C:\\x.exe", "E:\\B\\Comp"},
      {kWizardResource, "E:\\B\\pic/..", ""},
      {kWizardResource, "E:\\B\\NUL.bmp", ""},
      {kWizardResource, "E:\\B\\top.bmp:evil", ""},
      {kLanguageFile, "E:\\B\\English.ini.", ""},
      {kComponentProgram, "E:\\B\\Comp\\../../evil.exe", "E:\\B\\Comp"},
      {kComponentProgram, "E:\\B\\Comp\\a/../../../evil.exe", "E:\\B\\Comp"},
      {kComponentProgram, "E:\\B\\Comp\\CON\\x.exe", "E:\\B\\Comp"},
  };
  for (const Case& c : cases) {
    TCOMPILE_FILE_DATA record;
    record.Kind = c.kind;
    record.Path = c.path;
    record.Folder = c.folder;
    EXPECT_THROW(SupportFilePath(record, "C:\\T\\"), DataError) << c.path;
  }
}

}  // namespace
}  // namespace setupkit
