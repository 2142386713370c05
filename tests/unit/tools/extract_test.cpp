// Runs the built setupkit's extract and test on packages with many small blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "package/package_reader.h"
#include "package_fixture.h"
#include "run_command.h"
#include "tools/extract_rules.h"
#include "package/sevenzip_block_codec.h"
#include "package/solid.h"

namespace setupkit {
namespace {

namespace fs = std::filesystem;
using test::FromMemory;
using test::Pattern;
using test::ReadAll;
using test::TempDir;

struct Output {
  int status = -1;
  std::string out, err;
};

Output RunTool(const std::string& arguments, const TempDir& dir) {
  Output o;
  fs::path err = dir.path() / "stderr";
  std::string command =
      std::string("'") + SETUPKIT_BINARY + "' " + arguments + " 2>'" + err.string() + "'";
  o.out = test::CommandOutput(command, o.status);
  Bytes e = ReadAll(err);
  o.err.assign(e.begin(), e.end());
  return o;
}

constexpr size_t kChunk = 4096;

// Several blocks, empty files, one byte, a file that ends on a block boundary.
const std::vector<size_t> kSizes = {9000, 0, 2 * kChunk, 1, 0, 3 * kChunk + 1};

struct Built {
  TCompileInfo setup;
  fs::path package;
};

Built BuildPackage(const TempDir& dir, uint32_t method, PackageForm form) {
  PackageContents contents;
  contents.Setup.Header.UninstallKeyName = "K";
  for (uint32_t i = 1; i <= kSizes.size(); ++i) {
    contents.Setup.FileList.push_back({i, "Z:\\src\\f" + std::to_string(i) + ".bin", "app\\sub", "",
                                       0, 0, i == 4 ? kWizardResource : kProductFile, 0});
    contents.Payload[i] = FromMemory(Pattern(kSizes[i - 1], i));
  }
  BlockCodecs codecs;
  RegisterSevenZipCodec(codecs);
  WriteOptions options;
  options.Method = method;
  options.Form = form;
  options.ChunkSize = kChunk;
  // Pieces spread over volumes in the split form, solid groups too.
  options.VolumeSize = 2000;
  options.SolidGroupSize = 5000;
  options.Codecs = &codecs;
  options.LauncherImage = Bytes(64, 'L');
  fs::path out = dir.path() / (form == PackageForm::Split ? "split" : "setup.exe");
  Built built{contents.Setup, out};
  WritePackage(std::move(contents), options, out);
  return built;
}

TEST(Extract, TheSameFilesOnAnyNumberOfThreads) {
  struct Case {
    uint32_t method;
    PackageForm form;
  } cases[] = {{1, PackageForm::Appended},
               {2, PackageForm::Appended},
               {2, PackageForm::Split},
               {kSolidMethod, PackageForm::Appended},
               {kSolidMethod, PackageForm::Split}};
  for (const Case& c : cases) {
    TempDir dir;
    Built built = BuildPackage(dir, c.method, c.form);
    std::string listing;
    for (unsigned threads : {1u, 2u, 8u}) {
      SCOPED_TRACE("method " + std::to_string(c.method) + ", " + built.package.filename().string() +
                   ", " + std::to_string(threads) + " threads");
      fs::path target = dir.path() / ("out" + std::to_string(threads));
      std::string n = " --threads " + std::to_string(threads);
      Output o =
          RunTool("extract '" + built.package.string() + "' -C '" + target.string() + "'" + n, dir);
      ASSERT_EQ(o.status, 0) << o.err;
      if (listing.empty()) listing = o.out;
      EXPECT_EQ(o.out, listing);
      for (const TCOMPILE_FILE_DATA& record : built.setup.FileList)
        EXPECT_EQ(ReadAll(target / ExtractPath(record)),
                  Pattern(kSizes[record.Index - 1], record.Index))
            << record.Index;
      o = RunTool("test '" + built.package.string() + "'" + n, dir);
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.out, "OK\n");
    }
  }
}

// The third file's second block damaged: the same report on every thread count, the other files
// whole, nothing left of the damaged one.
TEST(Extract, ADamagedBlockIsReportedAsInTheSequentialRun) {
  for (uint32_t method : {1u, 2u}) {
    TempDir dir;
    Built built = BuildPackage(dir, method, PackageForm::Appended);
    Bytes bytes = ReadAll(built.package);
    {
      auto source = std::make_shared<MemorySource>(bytes);
      Package package = ReadPackage(*source);
      uint64_t first = PiecesOf(package.Files, 3).at(0).Offset;
      uint64_t second = first + 4 + LoadLE32(&bytes[first]) + 4;
      for (int i = 0; i < 8; ++i) bytes[second + i] ^= 0x5A;
      std::ofstream(built.package, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    Output sequential;
    for (unsigned threads : {1u, 2u, 8u}) {
      SCOPED_TRACE("method " + std::to_string(method) + ", " + std::to_string(threads) +
                   " threads");
      fs::path target = dir.path() / ("out" + std::to_string(threads));
      std::string n = " --threads " + std::to_string(threads);
      Output o =
          RunTool("extract '" + built.package.string() + "' -C '" + target.string() + "'" + n, dir);
      EXPECT_EQ(o.status >> 8, 1);
      if (threads == 1) {
        sequential = o;
        EXPECT_EQ(o.err.rfind("app/sub/f3.bin: ", 0), 0u) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
      }
      EXPECT_EQ(o.err, sequential.err);
      EXPECT_EQ(o.out, sequential.out);
      for (const TCOMPILE_FILE_DATA& record : built.setup.FileList) {
        fs::path file = target / ExtractPath(record);
        if (record.Index == 3) {
          EXPECT_FALSE(fs::exists(file));
          EXPECT_FALSE(fs::exists(file.string() + ".part"));
        } else {
          EXPECT_EQ(ReadAll(file), Pattern(kSizes[record.Index - 1], record.Index)) << record.Index;
        }
      }
      o = RunTool("test '" + built.package.string() + "'" + n, dir);
      EXPECT_EQ(o.out, "FAILED\n");
      // The same error, then the warnings about the package (it has no runtime).
      EXPECT_EQ(o.err.substr(0, sequential.err.size()), sequential.err);
    }
  }
}

// Two components whose installers have one name: each extracts into its component's folder.
TEST(Extract, ComponentsKeepAFolderEach) {
  TempDir dir;
  for (const char* component : {"samples", "help"}) {
    fs::create_directories(dir.path() / "extras" / component);
    std::ofstream(dir.path() / "extras" / component / "setup.cmd", std::ios::binary) << component;
  }
  fs::create_directories(dir.path() / "app");
  std::ofstream(dir.path() / "app" / "a.txt", std::ios::binary) << "a";
  std::ofstream(dir.path() / "m.toml", std::ios::binary) << R"([[file]]
source = "app"
folder = 'C:\App'

[[component]]
name = "Samples"
program = "extras/samples/setup.cmd"

[[component]]
name = "Help"
program = "extras/help/setup.cmd"
)";
  const std::string cd = "cd '" + dir.path().string() + "' && ";
  int status = -1;
  std::string out = test::RunCommand(cd + "'" SETUPKIT_BINARY
                                          "' build m.toml "
                                          "--allow-missing-runtime -o s.exe",
                                     status);
  ASSERT_EQ(status, 0) << out;
  out = test::RunCommand(cd + "'" SETUPKIT_BINARY "' extract s.exe -C x", status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(ReadAll(dir.path() / "x" / "_setup" / "samples" / "setup.cmd"),
            (Bytes{'s', 'a', 'm', 'p', 'l', 'e', 's'}));
  EXPECT_EQ(ReadAll(dir.path() / "x" / "_setup" / "help" / "setup.cmd"),
            (Bytes{'h', 'e', 'l', 'p'}));
}

}  // namespace
}  // namespace setupkit
