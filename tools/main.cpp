// setupkit: builds, lists, extracts and tests setup packages.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>

#include "common/encoding.h"
#include "package/byte_source.h"
#include "package/package_reader.h"
#include "tools/extract_rules.h"
#include "tools/manifest.h"
#include "tools/sevenzip_codec.h"

namespace setupkit {
namespace {

namespace fs = std::filesystem;

// An opened package: the stream holding trailer and support block, and where pieces come from.
struct OpenedPackage {
  Package package;
  std::shared_ptr<ByteSource> stream;
  HostFiles host;
  std::unique_ptr<PayloadSources> sources;
};

// PKG is the setup program, a "_Setup.dat", or the folder of a split package.
std::unique_ptr<OpenedPackage> OpenPackage(const fs::path& given) {
  auto opened = std::make_unique<OpenedPackage>();
  fs::path path = fs::is_directory(given) ? given / kSideFileName : given;
  opened->stream = std::make_shared<FileSource>(path);
  opened->package = ReadPackage(*opened->stream);
  if (!opened->package.Trailer.HasPackage())
    throw DataError("no package data in " + path.string() + " (PackageFlag 0)");
  bool split = path.filename() == kSideFileName || path.filename() == "_setup.dat";
  if (split) {
    std::string folder = BuildMachinePath(fs::absolute(path).parent_path().string()) + "\\";
    opened->sources = std::make_unique<PayloadSources>(PayloadSources::Split(opened->host, folder));
  } else {
    opened->sources = std::make_unique<PayloadSources>(PayloadSources::Single(opened->stream));
  }
  return opened;
}

const char* KindName(uint8_t kind) {
  switch (kind) {
    case kProductFile:
      return "product";
    case kProductFolder:
      return "folder";
    case kWizardResource:
      return "resource";
    case kComponentProgram:
      return "component";
    case kLanguageFile:
      return "language";
  }
  return "unknown";
}

std::string Utf8(const std::string& gbk) {
  try {
    return GbkToUtf8(gbk);
  } catch (const EncodingError&) {
    return gbk;
  }
}

BlockCodecs Codecs() {
  BlockCodecs codecs;
  RegisterSevenZipCodec(codecs);
  return codecs;
}

int Build(const fs::path& manifestPath, const std::string& out, const std::string& form,
          const std::string& method, unsigned threads) {
  Manifest manifest = LoadManifest(manifestPath);
  if (!form.empty()) manifest.Options.Form = ParseForm(form);
  if (!method.empty()) manifest.Options.Method = ParseMethod(method);
  if (!out.empty()) manifest.Output = out;
  manifest.Options.Threads = threads;
  BlockCodecs codecs = Codecs();
  manifest.Options.Codecs = &codecs;
  WriteResult result =
      WritePackage(std::move(manifest.Contents), manifest.Options, manifest.Output);
  std::cout << "wrote " << manifest.Output.string() << ": " << result.Files.size() << " pieces, "
            << result.Volumes << " volume(s)\n";
  return 0;
}

int List(const fs::path& path, bool json) {
  auto opened = OpenPackage(path);
  const Package& p = opened->package;
  nlohmann::json files = nlohmann::json::array();
  for (const TCOMPILE_FILE_DATA& f : p.Info.FileList) {
    nlohmann::json pieces = nlohmann::json::array();
    for (const FileTableEntry& e : PiecesOf(p.Files, f.Index))
      pieces.push_back({{"volume", e.Volume}, {"offset", e.Offset}, {"size", e.Size}});
    files.push_back({{"index", f.Index},
                     {"kind", KindName(f.Kind)},
                     {"path", Utf8(f.Path)},
                     {"folder", Utf8(f.Folder)},
                     {"size", f.Size},
                     {"flags", f.Flags},
                     {"pieces", pieces}});
  }
  nlohmann::json settings = nlohmann::json::array();
  for (const TCOMPILE_INFO_DATA& s : p.Info.InfoList)
    settings.push_back({{"section", Utf8(s.Section)},
                        {"key", Utf8(s.Key)},
                        {"value", Utf8(s.Value)},
                        {"kind", s.Kind}});
  if (json) {
    nlohmann::json doc = {{"method", p.Trailer.Method},
                          {"uninstall_key", p.Info.Header.UninstallKeyName},
                          {"settings", settings},
                          {"files", files}};
    std::cout << doc.dump(2) << "\n";
    return 0;
  }
  std::cout << "method " << p.Trailer.Method << ", " << p.Files.size() << " pieces, uninstall key "
            << p.Info.Header.UninstallKeyName << "\n";
  for (const auto& s : settings)
    std::cout << "  [" << s["section"].get<std::string>() << "] " << s["key"].get<std::string>()
              << " = " << s["value"].get<std::string>() << "\n";
  for (const auto& f : files)
    std::printf("%6u %-9s %12lld  %s\n", f["index"].get<unsigned>(),
                f["kind"].get<std::string>().c_str(), f["size"].get<long long>(),
                (f["kind"] == "folder" ? f["folder"] : f["path"]).get<std::string>().c_str());
  return 0;
}

// Decodes every file; with a target folder also writes them.
int ExtractOrTest(const fs::path& path, const fs::path* target, const std::string& include) {
  auto opened = OpenPackage(path);
  const Package& p = opened->package;
  BlockCodecs codecs = Codecs();
  // One reader for every file, so its block buffer is reused.
  PieceReader reader(p.Trailer.Method, codecs);
  int failures = 0;
  for (const TCOMPILE_FILE_DATA& record : p.Info.FileList) {
    if (record.Kind == kProductFolder) continue;
    fs::path relative = ExtractPath(record);
    if (!include.empty() && !MatchGlob(include, relative.generic_string())) continue;
    uint64_t written = 0;
    std::ofstream out;
    fs::path destination, temp;
    if (target) {
      destination = *target / relative;
      temp = destination;
      temp += ".part";
      fs::create_directories(destination.parent_path());
      out.open(temp, std::ios::binary | std::ios::trunc);
      if (!out) throw std::runtime_error("cannot create " + temp.string());
    }
    try {
      ExtractFile(
          p, *opened->sources, record.Index,
          [&](std::span<const uint8_t> b) {
            written += b.size();
            if (target)
              out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
          },
          reader);
      if (record.Size >= 0 && written != uint64_t(record.Size))
        throw DataError("damaged package: " + std::to_string(written) + " bytes, the record says " +
                        std::to_string(record.Size));
      if (target) {
        out.close();
        if (!out) throw std::runtime_error("cannot write " + temp.string());
        fs::rename(temp, destination);
      }
    } catch (const std::exception& e) {
      if (target) {
        out.close();
        fs::remove(temp);
      }
      std::cerr << relative.string() << ": " << e.what() << "\n";
      ++failures;
      continue;
    }
    if (target) std::cout << relative.string() << "\n";
  }
  if (!target) std::cout << (failures ? "FAILED" : "OK") << "\n";
  return failures ? 1 : 0;
}

}  // namespace
}  // namespace setupkit

int main(int argc, char** argv) {
  using namespace setupkit;
  CLI::App app{"setupkit: build, list, extract and test setup packages"};
  app.require_subcommand(1);

  std::string manifest, out, form, method, package, directory = ".", include;
  unsigned threads = 0;
  bool json = false;
  CLI::App* build = app.add_subcommand("build", "build a package from a TOML manifest");
  build->add_option("MANIFEST", manifest)->required();
  build->add_option("-o,--output", out, "output file (appended) or folder (split)");
  build->add_option("--form", form)->check(CLI::IsMember({"appended", "split"}));
  build->add_option("--method", method)->check(CLI::IsMember({"store", "zlib", "lzma"}));
  build->add_option("--threads", threads, "blocks compressed at once (default: all cores)");
  CLI::App* list = app.add_subcommand("list", "show a package's settings and files");
  list->add_option("PKG", package)->required();
  list->add_flag("--json", json);
  CLI::App* extract = app.add_subcommand("extract", "write a package's files to a folder");
  extract->add_option("PKG", package)->required();
  extract->add_option("-C", directory, "target folder");
  extract->add_option("--include", include, "only files whose path matches this pattern");
  CLI::App* test = app.add_subcommand("test", "decode every file and check its size");
  test->add_option("PKG", package)->required();
  CLI11_PARSE(app, argc, argv);

  try {
    if (*build) return Build(manifest, out, form, method, threads);
    if (*list) return List(package, json);
    if (*extract) {
      std::filesystem::path target = directory;
      return ExtractOrTest(package, &target, include);
    }
    return ExtractOrTest(package, nullptr, include);
  } catch (const std::exception& e) {
    std::cerr << "setupkit: " << e.what() << "\n";
    return 1;
  }
}
