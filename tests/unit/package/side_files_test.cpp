#include "package/side_files.h"

#include <gtest/gtest.h>

#include <map>

#include "package/byte_source.h"

namespace setupkit {
namespace {

// Files of a setup folder held in memory, by their setup paths.
class MemoryFiles : public PackageFiles {
 public:
  std::map<std::string, Bytes> files;
  bool Exists(const std::string& path) const override { return files.count(path) > 0; }
  std::unique_ptr<ByteSource> OpenRead(const std::string& path) const override {
    auto it = files.find(path);
    if (it == files.end()) throw std::runtime_error("cannot open " + path);
    return std::make_unique<MemorySource>(it->second);
  }
};

Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(SideFiles, DataFileNames) {
  struct Case {
    uint32_t volume;
    const char* expected;
  } cases[] = {{1, "D:\\Disc\\Data\\_0001.dat"},
               {12, "D:\\Disc\\Data\\_0012.dat"},
               {9999, "D:\\Disc\\Data\\_9999.dat"},
               {10000, "D:\\Disc\\Data\\_10000.dat"}};
  for (const Case& c : cases) EXPECT_EQ(DataFileName("D:\\Disc\\", c.volume), c.expected);
}

TEST(SideFiles, DataFolderNote) {
  struct Case {
    const char* note;
    const char* folder;
  } cases[] = {
      {"E:\\Setup\\\r\n", "E:\\Setup\\"},
      {"E:\\Setup\r\n", "E:\\Setup\\"},  // missing backslash added
      {"E:\\Setup\\\r\nF:\\ignored\\\r\n", "E:\\Setup\\"},
      {"E:\\Setup\\", "E:\\Setup\\"},
      // A folder whose name ends in 淺 (9C 5C) still needs its backslash.
      {"E:\\\x9C\x5C\r\n", "E:\\\x9C\x5C\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDataFolderNote(Text(c.note)), c.folder) << c.note;
  EXPECT_EQ(MakeDataFolderNote("E:\\Setup\\"), Text("E:\\Setup\\\r\n"));

  MemoryFiles files;
  std::string folder = "unchanged";
  EXPECT_FALSE(ReadDataFolder(files, "C:\\Temp\\Setup\\Setup.exe", folder));
  EXPECT_EQ(folder, "unchanged");
  files.files["C:\\Temp\\Setup\\Setup.exe.bpt"] = MakeDataFolderNote("E:\\");
  EXPECT_TRUE(ReadDataFolder(files, "C:\\Temp\\Setup\\Setup.exe", folder));
  EXPECT_EQ(folder, "E:\\");
}

TEST(SideFiles, PayloadSourceByForm) {
  MemoryFiles files;
  files.files["E:\\_Setup.dat"] = Text("side");
  files.files["E:\\Data\\_0002.dat"] = Text("volume two");
  EXPECT_TRUE(HasSideFile(files, "E:\\"));
  EXPECT_FALSE(HasSideFile(files, "F:\\"));

  PayloadSources split = PayloadSources::Split(files, "E:\\");
  EXPECT_EQ(split.OpenPayloadSource(2)->Size(), 10u);
  EXPECT_THROW(split.OpenPayloadSource(3), std::runtime_error);

  auto stream = std::make_shared<MemorySource>(Text("package"));
  PayloadSources single = PayloadSources::Single(stream);
  EXPECT_EQ(single.OpenPayloadSource(7), stream);  // volume ignored
}

}  // namespace
}  // namespace setupkit
