// setupkit: builds, lists, extracts and tests setup packages.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <iomanip>
#include <iostream>

#include "common/encoding.h"
#include "common/errors.h"
#include "common/text.h"
#include "package/byte_source.h"
#include "package/package_file.h"
#include "package/package_reader.h"
#include "package/parallel_extract.h"
#include "tools/extract_rules.h"
#include "tools/manifest.h"
#include "uninstall/UnsLib.h"
#include "tools/preview.h"
#include "tools/release_cli.h"
#include "package/sevenzip_block_codec.h"

namespace setupkit {
namespace {

namespace fs = std::filesystem;

// An opened package: the stream holding trailer and support block, and where pieces come from.
struct OpenedPackage {
  Package package;
  PackageStream stream;
  HostFiles host;
  std::unique_ptr<PayloadSources> sources;
};

// PKG is the setup program, a "_Setup.dat", or the folder of a split package.
std::unique_ptr<OpenedPackage> OpenPackage(const fs::path& given) {
  auto opened = std::make_unique<OpenedPackage>();
  opened->stream = OpenPackageStream(given);
  const fs::path& path = opened->stream.File;
  opened->package = ReadPackage(*opened->stream.Stream);
  if (!opened->package.Trailer.HasPackage())
    throw DataError("no package data in " + path.string() + " (PackageFlag 0)");
  if (opened->stream.Form == PackageForm::Split) {
    std::string folder = BuildMachinePath(fs::absolute(path).parent_path().string()) + "\\";
    opened->sources = std::make_unique<PayloadSources>(
        PayloadSources::Split(opened->host, folder, opened->stream.Hashes));
  } else {
    opened->sources =
        std::make_unique<PayloadSources>(PayloadSources::Single(opened->stream.Stream));
  }
  return opened;
}

const char* FormName(PackageForm form) {
  switch (form) {
    case PackageForm::Split:
      return "split";
    case PackageForm::Resource:
      return "resource";
    case PackageForm::Appended:
      break;
  }
  return "appended";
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

// Fills the programs the manifest does not name from a folder of the Windows runtime.
void TakeRuntime(const fs::path& runtime, Manifest& manifest) {
  struct Item {
    const char* file;
    Bytes* bytes;
  } items[] = {
      {"Ins_exe.exe", &manifest.Options.LauncherImage},
      {"ins_lib.dll", &manifest.Contents.Engine},
      {"kqZip.dll", &manifest.Contents.ZipLib},
      {"7z.dll", &manifest.Contents.SevenZipLib},
      {"Media.dll", &manifest.Contents.MusicLib},
      {"unInstall.exe", &manifest.Contents.Uninstaller},
  };
  std::string missing;
  for (const Item& item : items) {
    if (!item.bytes->empty()) continue;
    fs::path file = runtime / item.file;
    if (runtime.empty() || !fs::exists(file)) {
      missing += std::string(missing.empty() ? "" : ", ") + item.file;
      continue;
    }
    FileSource source(file);
    *item.bytes = source.ReadExact(0, size_t(source.Size()), item.file);
  }
  if (!missing.empty())
    std::cerr << "setupkit: note: no " << missing
              << (runtime.empty() ? " (no --runtime folder given and none beside setupkit)"
                                  : " in " + runtime.string())
              << "; the package holds empty items there and will not run on Windows\n";
}

// The runtime beside the tool when none is given: the installed layout, then the Windows build
// of the same source tree (build/native/tools/setupkit finds build/win32/runtime).
fs::path DefaultRuntime(const char* argv0) {
  std::error_code ec;
  fs::path self;
#ifdef _WIN32
  self = _pgmptr ? _pgmptr : argv0;
#else
  self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) self = argv0;
#endif
  fs::path folder = fs::absolute(self, ec).parent_path();
  for (const fs::path& candidate : {folder / ".." / "share" / "setupkit" / "runtime",
                                    folder / ".." / ".." / "win32" / "runtime"})
    if (fs::is_directory(candidate, ec)) return candidate.lexically_normal();
  return {};
}

int Build(const fs::path& manifestPath, const std::string& out, const std::string& form,
          const std::string& method, unsigned threads, bool branchFilter, const fs::path& runtime,
          const ReleaseArguments& releaseArguments) {
  Manifest manifest = LoadManifest(manifestPath);
  TakeRuntime(runtime, manifest);
  if (!form.empty()) manifest.Options.Form = ParseForm(form);
  if (!method.empty()) manifest.Options.Method = ParseMethod(method);
  if (!out.empty()) manifest.Output = out;
  ReleaseSteps release(releaseArguments, manifestPath, manifest, std::cerr);
  release.Prepare(manifest);
  manifest.Options.Threads = threads;
  manifest.Options.BranchFilter = branchFilter;
  // A bar on a terminal; nothing in logs and pipes.
  bool bar = isatty(STDERR_FILENO);
  if (bar)
    manifest.Options.OnProgress = [](uint64_t done, uint64_t total) {
      int percent = total ? int(done * 100 / total) : 100;
      std::fprintf(stderr, "\r[%-40s] %3d%%  %.1f of %.1f MB",
                   std::string(percent * 40 / 100, '#').c_str(), percent, done / 1048576.0,
                   total / 1048576.0);
      std::fflush(stderr);
    };
  BlockCodecs codecs = Codecs();
  manifest.Options.Codecs = &codecs;
  WriteResult result =
      WritePackage(std::move(manifest.Contents), manifest.Options, manifest.Output);
  if (bar) std::fputs("\n", stderr);
  std::cout << "wrote " << manifest.Output.string() << ": " << result.Files.size() << " pieces, "
            << result.Volumes << " volume(s)\n";
  release.Finish(manifest.Options, manifest.Output);
  return 0;
}

const char* RegTypeName(uint8_t type) {
  switch (type) {
    case kRegString:
      return "string";
    case kRegDword:
      return "dword";
    case kRegBinary:
      return "binary";
  }
  return "unknown";
}

nlohmann::json FileJson(const TCOMPILE_FILE_DATA& f, const PayloadIndex& payload) {
  nlohmann::json pieces = nlohmann::json::array();
  for (const FileTableEntry& e : payload.Pieces(f.Index))
    pieces.push_back(
        {{"volume", e.Volume}, {"offset", e.Offset}, {"reserved", e.Reserved}, {"size", e.Size}});
  return {{"index", f.Index},
          {"kind", KindName(f.Kind)},
          {"path", Utf8(f.Path)},
          {"folder", Utf8(f.Folder)},
          {"destination",
           Utf8(f.Kind == kProductFolder ? f.Folder : f.Folder + "\\" + FileNameOf(f.Path))},
          {"os_versions", Utf8(f.OsVersions)},
          {"size", f.Size},
          {"flags", f.Flags},
          {"pieces", pieces}};
}

nlohmann::json SettingJson(const TCOMPILE_INFO_DATA& s) {
  return {{"section", Utf8(s.Section)},
          {"key", Utf8(s.Key)},
          {"value", Utf8(s.Value)},
          {"kind", s.Kind}};
}

nlohmann::json RegistryJson(const TCOMPILE_REG_DATA& r) {
  return {{"key", Utf8(r.Key)},
          {"name", Utf8(r.ValueName)},
          {"value", Utf8(r.Value)},
          {"type", RegTypeName(r.ValueType)}};
}

nlohmann::json ShortcutJson(const TCOMPILE_SHOTCUT_DATA& sc) {
  return {{"location", Utf8(sc.Location)},
          {"name", Utf8(sc.Name)},
          {"target", Utf8(sc.Target)},
          {"arguments", Utf8(sc.Arguments)},
          {"description", Utf8(sc.Description)},
          {"icon", Utf8(sc.IconFile)},
          {"kind", sc.Kind}};
}

nlohmann::json ComponentJson(const TCOMPILE_COMPONENT_DATA& c) {
  return {{"name", Utf8(c.Name)},         {"program", Utf8(c.ProgramPath)},
          {"reg_key", Utf8(c.RegKey)},    {"reg_value", Utf8(c.RegValue)},
          {"run_after", c.RunAfter != 0}, {"size", c.Size}};
}

// One member of the listing's top object, laid out as dump(2) of the whole document would lay it
// out, but made one item at a time: a package of millions of records never becomes one tree.
template <typename List, typename ToJson>
void JsonMember(const char* key, const List& list, ToJson toJson, bool last = false) {
  std::cout << "  \"" << key << "\": ";
  if (list.empty()) std::cout << "[]";
  bool first = true;
  for (const auto& item : list) {
    std::cout << (first ? "[\n    " : ",\n    ");
    first = false;
    for (char c : toJson(item).dump(2)) {
      std::cout << c;
      if (c == '\n') std::cout << "    ";
    }
  }
  if (!first) std::cout << "\n  ]";
  std::cout << (last ? "\n" : ",\n");
}

int List(const fs::path& path, bool json) {
  auto opened = OpenPackage(path);
  const Package& p = opened->package;
  const TCompileInfo& info = p.Info;
  const PayloadIndex payload(p);
  auto file = [&](const TCOMPILE_FILE_DATA& f) { return FileJson(f, payload); };
  std::vector<std::string> pages;
  info.EnabledPages(pages);
  for (std::string& page : pages) page = Utf8(page);
  // The music the wizard plays, and whether the package carries the player for it.
  const std::string musicFile = Utf8(info.BackgroundMusic());
  const nlohmann::json music = {{"file", musicFile}, {"library_size", p.Trailer.MusicLibSize}};
  const char* form = FormName(opened->stream.Form);
  if (json) {
    // Members in the order nlohmann's object keeps them: by name.
    std::cout << "{\n";
    JsonMember("components", info.ComponentList, ComponentJson);
    JsonMember("files", info.FileList, file);
    std::cout << "  \"form\": " << nlohmann::json(form).dump() << ",\n";
    std::cout << "  \"method\": " << p.Trailer.Method << ",\n";
    std::string musicText = music.dump(2);
    for (size_t at = musicText.find('\n'); at != std::string::npos;
         at = musicText.find('\n', at + 3))
      musicText.insert(at + 1, "  ");
    std::cout << "  \"music\": " << musicText << ",\n";
    JsonMember("pages", pages, [](const std::string& page) { return nlohmann::json(page); });
    JsonMember("registry", info.RegList, RegistryJson);
    JsonMember("settings", info.InfoList, SettingJson);
    JsonMember("shortcuts", info.ShortcutList, ShortcutJson);
    std::cout << "  \"uninstall_key\": " << nlohmann::json(info.Header.UninstallKeyName).dump()
              << "\n}\n";
    return 0;
  }
  std::cout << "form " << form << ", method " << p.Trailer.Method << ", " << p.Files.size()
            << " pieces, uninstall key " << info.Header.UninstallKeyName << "\n";
  std::cout << "pages:";
  if (pages.empty()) std::cout << " none (installs without a wizard)";
  for (const std::string& page : pages) std::cout << " " << page;
  std::cout << "\nmusic: " << (musicFile.empty() ? "none" : musicFile);
  if (p.Trailer.MusicLibSize)
    std::cout << " (Media.dll " << p.Trailer.MusicLibSize << " bytes)";
  else
    std::cout << " (no Media.dll: the setup plays nothing)";
  std::cout << "\nsettings:\n";
  for (const TCOMPILE_INFO_DATA& s : info.InfoList)
    std::cout << "  [" << Utf8(s.Section) << "] " << Utf8(s.Key) << " = " << Utf8(s.Value) << "\n";
  std::cout << "files:\n";
  for (const TCOMPILE_FILE_DATA& f : info.FileList) {
    nlohmann::json j = FileJson(f, payload);
    std::printf("  %4u %-9s %12lld  %s\n", j["index"].get<unsigned>(),
                j["kind"].get<std::string>().c_str(), j["size"].get<long long>(),
                j["destination"].get<std::string>().c_str());
  }
  if (!info.RegList.empty()) std::cout << "registry:\n";
  for (const TCOMPILE_REG_DATA& r : info.RegList)
    std::cout << "  " << Utf8(r.Key) << " " << Utf8(r.ValueName) << " (" << RegTypeName(r.ValueType)
              << ") = " << Utf8(r.Value) << "\n";
  if (!info.ShortcutList.empty()) std::cout << "shortcuts:\n";
  for (const TCOMPILE_SHOTCUT_DATA& sc : info.ShortcutList)
    std::cout << "  " << Utf8(sc.Location) << "\\" << Utf8(sc.Name) << " -> " << Utf8(sc.Target)
              << "\n";
  if (!info.ComponentList.empty()) std::cout << "components:\n";
  for (const TCOMPILE_COMPONENT_DATA& c : info.ComponentList)
    std::cout << "  " << Utf8(c.Name) << ": " << Utf8(c.ProgramPath)
              << (c.RunAfter != 0 ? " (after the files)" : " (before the files)") << "\n";
  return 0;
}

// Decodes every file; with a target folder also writes them.
int ExtractOrTest(const fs::path& path, const fs::path* target, const std::string& include,
                  unsigned threads) {
  auto opened = OpenPackage(path);
  const Package& p = opened->package;
  BlockCodecs codecs = Codecs();
  std::vector<const TCOMPILE_FILE_DATA*> records;
  std::vector<fs::path> relatives;
  std::vector<uint32_t> indexes;
  for (const TCOMPILE_FILE_DATA& record : p.Info.FileList) {
    if (record.Kind == kProductFolder) continue;
    fs::path relative = ExtractPath(record);
    if (!include.empty() && !MatchGlob(include, relative.generic_string())) continue;
    records.push_back(&record);
    relatives.push_back(std::move(relative));
    indexes.push_back(record.Index);
  }
  // The file at hand: the callbacks come file after file on this thread.
  int failures = 0;
  uint64_t written = 0;
  std::ofstream out;
  fs::path destination, temp;
  ExtractCallbacks callbacks;
  callbacks.Begin = [&](size_t file) {
    written = 0;
    if (!target) return;
    destination = *target / relatives[file];
    temp = destination;
    temp += ".part";
    fs::create_directories(destination.parent_path());
    out.open(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw HostIoError("cannot create " + temp.string());
  };
  callbacks.Write = [&](size_t, std::span<const uint8_t> b) {
    written += b.size();
    if (target) out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  };
  callbacks.Finish = [&](size_t file, std::exception_ptr error) {
    const TCOMPILE_FILE_DATA& record = *records[file];
    try {
      if (error) std::rethrow_exception(error);
      if (record.Size >= 0 && written != uint64_t(record.Size))
        throw DamagedPackage(std::to_string(written) + " bytes, the record says " +
                             std::to_string(record.Size));
      if (target) {
        out.close();
        if (!out) throw HostIoError("cannot write " + temp.string());
        fs::rename(temp, destination);
      }
    } catch (const std::exception& e) {
      if (target) {
        out.close();
        out.clear();
        fs::remove(temp);
      }
      std::cerr << relatives[file].string() << ": " << e.what() << "\n";
      ++failures;
      return;
    }
    if (target) std::cout << relatives[file].string() << "\n";
  };
  ExtractFiles(p, *opened->sources, codecs, indexes, callbacks, {.Threads = threads});
  if (!target) std::cout << (failures ? "FAILED" : "OK") << "\n";
  return failures ? 1 : 0;
}

// An installed product's uninstall log: what the uninstaller will remove.
int ShowLog(const fs::path& path, bool json) {
  FileSource source(path);
  TCustomUnsLib log;
  log.LoadFromBytes(source.ReadExact(0, source.Size(), "the uninstall log"));
  nlohmann::json files = nlohmann::json::array(), values = nlohmann::json::array();
  for (const TUnsFileEntry& e : log.Files())
    files.push_back(
        {{"kind", e.Kind == 1 ? "folder" : "file"}, {"flags", e.Flags}, {"path", Utf8(e.Path)}});
  for (const TUnsRegEntry& e : log.RegValues())
    values.push_back({{"key", Utf8(e.Key)}, {"value", Utf8(e.ValueName)}});
  if (json) {
    nlohmann::json doc = {{"product", Utf8(log.Header().ProductName)},
                          {"key", Utf8(log.Header().ProductKey)},
                          {"files", files},
                          {"registry", values}};
    std::cout << doc.dump(2) << "\n";
    return 0;
  }
  std::cout << "product " << Utf8(log.Header().ProductName) << " (Uninstall key "
            << Utf8(log.Header().ProductKey) << ")\n";
  for (const nlohmann::json& f : files)
    std::cout << "  " << std::left << std::setw(9) << f["kind"].get<std::string>()
              << f["path"].get<std::string>()
              << ((f["flags"].get<int>() & TCustomUnsLib::kKeepFlag) ? "  (kept)" : "") << "\n";
  for (const nlohmann::json& v : values)
    std::cout << "  registry " << v["key"].get<std::string>() << " : "
              << v["value"].get<std::string>() << "\n";
  return 0;
}

}  // namespace
}  // namespace setupkit

int main(int argc, char** argv) {
  using namespace setupkit;
  CLI::App app{"setupkit: build, list, extract, test and preview setup packages"};
  app.require_subcommand(1);

  std::string manifest, out, form, method, package, directory = ".", include;
  unsigned threads = 0;
  bool json = false;
  CLI::App* build = app.add_subcommand("build", "build a package from a TOML manifest");
  build->add_option("MANIFEST", manifest)->required();
  build->add_option("-o,--output", out, "output file (appended) or folder (split)");
  build->add_option("--form", form, "appended (default), resource or split")
      ->check(CLI::IsMember({"appended", "resource", "split"}));
  build->add_option("--method", method)->check(CLI::IsMember({"store", "zlib", "lzma", "solid"}));
  build->add_option("--threads", threads, "blocks compressed at once (default: all cores)");
  bool noFilter = false;
  build->add_flag("--no-filter", noFilter,
                  "lzma, solid: compress programs and DLLs without the x86 branch filter");
  std::string runtime;
  if (const char* env = std::getenv("SETUPKIT_RUNTIME")) runtime = env;
  build->add_option("--runtime", runtime,
                    "folder of the Windows runtime (Ins_exe.exe, ins_lib.dll, ...); default "
                    "$SETUPKIT_RUNTIME, else ../share/setupkit/runtime beside setupkit, else "
                    "the build tree's build/win32/runtime");
  CLI::App* list = app.add_subcommand("list", "show a package's settings and files");
  list->add_option("PKG", package)->required();
  list->add_flag("--json", json);
  CLI::App* extract = app.add_subcommand("extract", "write a package's files to a folder");
  extract->add_option("PKG", package)->required();
  extract->add_option("-C", directory, "target folder");
  extract->add_option("--include", include, "only files whose path matches this pattern");
  extract->add_option("--threads", threads, "blocks decoded at once (default: all cores)");
  CLI::App* test = app.add_subcommand("test", "decode every file and check its size");
  test->add_option("PKG", package)->required();
  test->add_option("--threads", threads, "blocks decoded at once (default: all cores)");
  std::string logFile;
  CLI::App* log = app.add_subcommand("log", "show an installed product's uninstall log");
  log->add_option("LOG", logFile)->required();
  log->add_flag("--json", json);
  ReleaseArguments releaseArguments;
  AddReleaseOptions(*build, releaseArguments);
  VerifyOptions verifyOptions;
  CLI::App* verify = AddVerifyCommand(app, package, verifyOptions);
  PreviewOptions previewOptions;
  CLI::App* preview = AddPreviewCommand(app, previewOptions);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help is a success; any other misuse of the command line is exit code 2.
    return app.exit(e) == 0 ? 0 : 2;
  }

  try {
    if (*build) {
      if (runtime.empty()) runtime = DefaultRuntime(argv[0]).string();
      return Build(manifest, out, form, method, threads, !noFilter, runtime, releaseArguments);
    }
    if (*verify) {
      // The signatures first, then every file of the package decoded as `test` does.
      const bool signedOk = VerifySignatures(package, verifyOptions, std::cout);
      std::cout << "package data: " << std::flush;
      const bool dataOk = ExtractOrTest(package, nullptr, include, threads) == 0;
      return signedOk && dataOk ? 0 : 1;
    }
    if (*list) return List(package, json);
    if (*log) return ShowLog(logFile, json);
    if (*preview) return RunPreview(previewOptions, std::cout);
    if (*extract) {
      std::filesystem::path target = directory;
      return ExtractOrTest(package, &target, include, threads);
    }
    return ExtractOrTest(package, nullptr, include, threads);
  } catch (const std::exception& e) {
    std::cerr << "setupkit: " << e.what() << "\n";
    return 1;
  }
}
