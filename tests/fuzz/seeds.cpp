// Writes the fuzz targets' seed corpora: the demo package built with each method and taken apart
// into what each reader sees, plus a log, a language pack, the manifests and any images given.
//   fuzz_seeds SOURCE_DIR OUT_DIR [IMAGE.exe ...]
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "common/ini.h"
#include "package/byte_source.h"
#include "package/package_reader.h"
#include "package/pe_resources.h"
#include "tests/fuzz/targets.h"
#include "tools/manifest.h"
#include "package/sevenzip_block_codec.h"
#include "package/solid.h"
#include "uninstall/UnsLib.h"

namespace fs = std::filesystem;
using namespace setupkit;

namespace {

fs::path out;

void Seed(std::string_view target, const std::string& name, std::span<const uint8_t> bytes) {
  fs::create_directories(out / target);
  std::ofstream(out / target / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void Seed(std::string_view target, const std::string& name, std::string_view text) {
  Seed(target, name, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The demo package without runtime programs, so the seeds stay a few kilobytes.
Bytes BuildDemo(const fs::path& source, uint32_t method, const BlockCodecs& codecs) {
  Manifest m = LoadManifest(source / "examples/demo/manifest.toml");
  m.Options.Method = method;
  m.Options.Form = PackageForm::Appended;
  m.Options.LauncherImage.clear();
  m.Options.Threads = 1;
  m.Options.Codecs = &codecs;
  fs::path file = out / ("demo-" + std::to_string(method) + ".exe");
  WritePackage(std::move(m.Contents), m.Options, file);
  Bytes bytes = ReadAll(file);
  fs::remove(file);
  return bytes;
}

void PackageSeeds(const std::string& name, const Bytes& stream) {
  Seed("package", name, stream);
  MemorySource source(stream);
  Package p = ReadPackage(source);
  Seed("setup_data", name, p.Block.SetupData(p.Trailer));

  // The pieces target's layout over the same payload stream.
  ByteWriter w;
  w.u8(uint8_t(p.Trailer.Method));
  w.u8(0);
  size_t count = std::min<size_t>(p.Files.size(), 255);
  w.u8(uint8_t(count));
  w.bytes(WriteFileTable(FileTable(p.Files.begin(), p.Files.begin() + count)));
  for (uint32_t index = 0; index < fuzz::kPiecesFiles; ++index) {
    uint32_t size = fuzz::kNoRecord;
    for (const TCOMPILE_FILE_DATA& r : p.Info.FileList)
      if (r.Index == index && r.Kind != kProductFolder) size = uint32_t(r.Size);
    w.u32(size);
  }
  w.bytes(stream);
  Seed("pieces", name, w.data());

  int n = 0;
  if (p.Trailer.Method == kSolidMethod) {
    // Each group's archive, as the 7z reader sees it.
    for (const auto& [group, end] : SolidGroupEnds(p.Files))
      Seed("sevenzip", name + "-" + std::to_string(n++),
           ReadSolidGroup(group, false, [&](uint32_t) {
             return std::make_shared<MemorySource>(MemorySource::kBorrow, stream);
           }));
    return;
  }
  if (p.Trailer.Method != 2) return;
  for (const FileTableEntry& e : p.Files)
    WalkPiece(source, e.Offset, e.Size, [&](uint64_t pos, uint32_t length) {
      Seed("sevenzip", name + "-" + std::to_string(n++), source.ReadExact(pos, length, "a block"));
    });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: fuzz_seeds SOURCE_DIR OUT_DIR [IMAGE.exe ...]\n";
    return 2;
  }
  fs::path source = argv[1];
  out = argv[2];
  try {
    fs::create_directories(out);
    BlockCodecs codecs;
    RegisterSevenZipCodec(codecs);
    Bytes zlibPackage;
    for (uint32_t method : {0u, 1u, 2u, kSolidMethod}) {
      Bytes stream = BuildDemo(source, method, codecs);
      PackageSeeds("demo-method" + std::to_string(method), stream);
      if (method == 1) zlibPackage = stream;
    }

    TCustomUnsLib log;
    log.SetProductNames("Demo", "11111111-2222-3333-4444-555555555555");
    log.AddFile("C:\\Program Files\\Demo\\readme.txt", 0, 0);
    log.AddFile("C:\\Program Files\\Demo\\run.exe", TCustomUnsLib::kRunAtUninstallFlag, 0);
    log.AddFile("C:\\Program Files\\Demo", 0, 1);
    log.AddRegValue("\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Demo", "InstallPath");
    log.AddRegValue("\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Demo", "@");
    log.SetTexts("Title=Uninstall\r\nDone=Removed");
    Seed("uninstall_log", "demo", log.SaveToBytes());
    Seed("uninstall_log", "empty", TCustomUnsLib().SaveToBytes());

    Seed("language_pack", "two-languages",
         "[Language]\nEnglish=en\nDeutsch=de\n[en]\n001=Welcome to %s\n002=\"quoted\"\n"
         "[de]\n001=Willkommen\n; comment\nbroken line\n");
    Seed("language_pack", "demo-settings", ReadAll(source / "examples/demo/product/settings.ini"));

    Seed("manifest", "demo", ReadAll(source / "examples/demo/manifest.toml"));
    Seed("manifest", "preview", ReadAll(source / "tests/unit/tools/fixtures/preview/demo.toml"));

    for (int i = 3; i < argc; ++i) {
      Bytes image = ReadAll(argv[i]);
      std::string name = fs::path(argv[i]).stem().string();
      Seed("pe_resources", name, image);
      // The same image carrying the zlib package as its resource, as the resource form does.
      std::ostringstream withPackage;
      MemorySource package(zlibPackage);
      WritePeWithResource(image, "ISPA", "MEDIA", package, withPackage);
      Seed("pe_resources", name + "-package", withPackage.str());
    }
  } catch (const std::exception& e) {
    std::cerr << "fuzz_seeds: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
