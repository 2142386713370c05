// Interop with the reference archiver 7zz in both directions. Archives are made at test time;
// the tests skip when 7zz is not installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "libs/sevenzip/sevenzip.h"
#include "test_data.h"

namespace setupkit {
namespace {

namespace fs = std::filesystem;
using test::ProgramBytes;
using test::RandomBytes;
using test::TextBytes;

class SevenZipInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("7zz i >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "7zz not installed (package 7zip)";
    dir_ = fs::temp_directory_path() /
           ("sevenzip_interop_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "in");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs a shell command in the test folder; returns its output, fails the test on exit != 0.
  std::string run(const std::string& command) {
    fs::path out = dir_ / "output.txt";
    std::string full = "cd '" + dir_.string() + "' && " + command + " >'" + out.string() + "' 2>&1";
    int rc = std::system(full.c_str());
    std::string text = readText(out);
    EXPECT_EQ(rc, 0) << command << "\n" << text;
    return text;
  }

  static std::string readText(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static Bytes readBytes(const fs::path& p) {
    std::string s = readText(p);
    return Bytes(s.begin(), s.end());
  }
  static void writeBytes(const fs::path& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }

  fs::path dir_;
};

TEST_F(SevenZipInterop, OurArchivesPassTheReference) {
  struct Case {
    const char* name;
    Bytes data;
    const char* method;
    SevenZipOptions options = {};
  } cases[] = {
      {"empty", {}, nullptr},
      {"one byte", {0x61}, "Copy"},
      {"109 KB", TextBytes(109 << 10, 1), "LZMA:17"},
      {"2 MB text", TextBytes(2 << 20, 2), "LZMA:21"},
      {"program through the filter",
       ProgramBytes(700 << 10, 3),
       "LZMA:768k BCJ",
       {.BranchFilter = true}},
      {"incompressible", RandomBytes(300 << 10, 4), "Copy", {.BranchFilter = true}},
      {"dictionary kept small", TextBytes(3 << 20, 5), "LZMA:20", {.MaxDictionary = 1 << 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(dir_ / "ours.7z", SevenZipCompress(c.data, 0x01DA000000000000ULL, c.options));
    run("7zz t ours.7z");
    std::string listing = run("7zz l -slt ours.7z");
    EXPECT_NE(listing.find("Path = folder/test.bin"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Attributes = A"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Size = " + std::to_string(c.data.size()) + "\n"), std::string::npos);
    if (c.method) {
      EXPECT_NE(listing.find(std::string("Method = ") + c.method + "\n"), std::string::npos)
          << listing;
    }
    fs::remove_all(dir_ / "out");
    run("7zz x -oout ours.7z");
    EXPECT_EQ(readBytes(dir_ / "out" / "folder" / "test.bin"), c.data);
  }
}

TEST_F(SevenZipInterop, ReadsReferenceArchives) {
  struct Case {
    const char* name;
    const char* args;
    const char* file;
    Bytes data;
    const char* method;  // as 7zz lists it, to be sure the fixture is what it claims
  } cases[] = {
      {"LZMA", "-m0=LZMA -mx5", "a.bin", TextBytes(700 << 10, 3), "LZMA:"},
      {"LZMA2", "-m0=LZMA2", "a.bin", TextBytes(3 << 20, 4), "LZMA2:"},
      {"LZMA2 incompressible", "-m0=LZMA2", "a.bin", RandomBytes(600 << 10, 5), "LZMA2:"},
      {"Copy", "-mx0", "a.bin", TextBytes(100 << 10, 6), "Copy"},
      {"plain header", "-mhc=off", "a.bin", TextBytes(50 << 10, 7), "LZMA2:"},
      {"BCJ with LZMA", "-m0=LZMA -mf=BCJ", "a.exe", ProgramBytes(400 << 10, 8), "BCJ LZMA:"},
      {"BCJ with LZMA2", "-mf=BCJ", "a.exe", ProgramBytes(300 << 10, 9), "BCJ LZMA2:"},
      {"BCJ with Copy", "-m0=Copy -mf=BCJ", "a.exe", ProgramBytes(300 << 10, 10), "BCJ Copy"},
      {"empty item", "", "a.bin", {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "in");
    fs::create_directories(dir_ / "in");
    fs::remove(dir_ / "ref.7z");
    writeBytes(dir_ / "in" / c.file, c.data);
    run(std::string("cd in && 7zz a -t7z ") + c.args + " ../ref.7z " + c.file);
    Bytes archive = readBytes(dir_ / "ref.7z");
    if (c.method) {
      std::string listing = run("7zz l -slt ref.7z");
      EXPECT_NE(listing.find(std::string("Method = ") + c.method), std::string::npos) << listing;
    }
    EXPECT_EQ(SevenZipExtractFirst(archive), c.data);
    const test::Streamed streamed = test::ExtractInPieces(archive);
    EXPECT_EQ(streamed.bytes, c.data);
    EXPECT_LE(streamed.largest, kSevenZipPieceSize);
    auto items = SevenZipList(archive);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, c.file);
    EXPECT_EQ(items[0].size, c.data.size());
  }
}

TEST_F(SevenZipInterop, TakesTheFirstOfSeveralItems) {
  for (const char* solid : {"-ms=on", "-ms=off"}) {
    SCOPED_TRACE(solid);
    fs::remove(dir_ / "ref.7z");
    writeBytes(dir_ / "in" / "b.txt", TextBytes(200 << 10, 10));
    writeBytes(dir_ / "in" / "a.dat", TextBytes(300 << 10, 11));
    writeBytes(dir_ / "in" / "c.log", TextBytes(10 << 10, 12));
    fs::create_directories(dir_ / "in" / "sub");
    run(std::string("cd in && 7zz a -t7z ") + solid + " ../ref.7z b.txt a.dat c.log sub");
    Bytes archive = readBytes(dir_ / "ref.7z");
    auto items = SevenZipList(archive);
    ASSERT_EQ(items.size(), 4u);
    // The reference's own idea of the first item decides which file we must get back.
    std::string listing = run("7zz l -slt ref.7z");
    size_t at = listing.find("Path = ", listing.find("----------"));
    std::string first = listing.substr(at + 7, listing.find('\n', at) - at - 7);
    EXPECT_EQ(items[0].name, first);
    size_t dirs = 0;
    for (const auto& item : items) dirs += item.isDirectory;
    EXPECT_EQ(dirs, 1u);
    Bytes expected = items[0].isDirectory ? Bytes{} : readBytes(dir_ / "in" / first);
    EXPECT_EQ(SevenZipExtractFirst(archive), expected);
    // Only the first item's bytes come out, though its whole folder is decoded.
    EXPECT_EQ(test::ExtractInPieces(archive).bytes, expected);
  }
}

}  // namespace
}  // namespace setupkit
