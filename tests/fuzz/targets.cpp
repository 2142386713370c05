#include "tests/fuzz/targets.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "common/ini.h"
#include "libs/sevenzip/sevenzip.h"
#include "package/byte_source.h"
#include "package/package_reader.h"
#include "package/parallel_extract.h"
#include "package/pe_resources.h"
#include "package/split_hashes.h"
#include "tools/manifest.h"
#include "package/sevenzip_block_codec.h"
#include "uninstall/UnsLib.h"

namespace setupkit::fuzz {
namespace {

namespace fs = std::filesystem;

const BlockCodecs& Codecs() {
  static const BlockCodecs codecs = [] {
    BlockCodecs c;
    RegisterSevenZipCodec(c);
    return c;
  }();
  return codecs;
}

// Decodes the data of every file record, as `setupkit test` does.
void ExtractAll(const setupkit::Package& package, const PayloadSources& sources, unsigned threads) {
  std::vector<uint32_t> indexes;
  for (const TCOMPILE_FILE_DATA& record : package.Info.FileList)
    if (record.Kind != kProductFolder) indexes.push_back(record.Index);
  ExtractCallbacks callbacks;
  callbacks.Begin = [](size_t) {};
  callbacks.Write = [](size_t, std::span<const uint8_t>) {};
  callbacks.Finish = [](size_t, std::exception_ptr error) {
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const DataError&) {
    }
  };
  ExtractFiles(package, sources, Codecs(), indexes, callbacks, {.Threads = threads});
}

// The settings the wizard asks for, so their parsing runs too.
void AskSettings(const TCompileInfo& info) {
  std::vector<std::string> list;
  info.EnabledPages(list);
  info.ComponentNames(list);
  info.LanguageFile();
  info.BaseFilesSize();
  info.SupportFilesSize();
  info.DefaultInstallPath([](std::string_view) { return std::string("C:\\Program Files"); });
  info.UninstallerName();
  info.UninstallerPlace();
  info.UninstallerShortcutPlace();
  info.StartMenuFolderName();
  info.IsMultiLanguage();
  info.Serialize();
}

}  // namespace

void Package(Input data) {
  auto stream = std::make_shared<MemorySource>(Bytes(data.begin(), data.end()));
  setupkit::Package package;
  try {
    package = ReadPackage(*stream);
  } catch (const DataError&) {
    return;
  }
  if (!package.Trailer.HasPackage()) return;
  for (auto item : {&SupportBlock::ZipLib, &SupportBlock::SevenZipLib, &SupportBlock::MusicLib,
                    &SupportBlock::Uninstaller, &SupportBlock::Engine}) {
    try {
      (package.Block.*item)(package.Trailer);
    } catch (const DataError&) {
    }
  }
  AskSettings(package.Info);
  ExtractAll(package, PayloadSources::Single(stream), 1);
}

void SetupData(Input data) {
  TCompileInfo info;
  info.DataStream.assign(data.begin(), data.end());
  try {
    info.Parse();
  } catch (const DataError&) {
    return;
  }
  AskSettings(info);
}

void Pieces(Input data) {
  ByteReader r(data, "fuzz input");
  setupkit::Package package;
  unsigned threads = 1;
  try {
    package.Trailer.PackageFlag = kPackageFlagWritten;
    package.Trailer.Method = r.u8() % 4;  // the solid method too
    threads = (r.u8() & 1) ? 2 : 1;
    uint8_t count = r.u8();
    package.Files = ReadFileTable(r.bytes(count * kFileTableEntrySize), 0, count);
    for (FileTableEntry& e : package.Files) {
      e.Index %= kPiecesFiles;
      e.Volume = 1;
    }
    for (uint32_t index = 0; index < kPiecesFiles; ++index) {
      uint32_t size = r.u32();
      if (size == kNoRecord) continue;
      TCOMPILE_FILE_DATA record;
      record.Index = index;
      record.Size = size;
      package.Info.FileList.push_back(record);
    }
  } catch (const DataError&) {
    return;
  }
  auto payload = std::make_shared<MemorySource>(Bytes(data.begin() + r.pos(), data.end()));
  ExtractAll(package, PayloadSources::Single(payload), threads);
}

void SevenZip(Input data) {
  try {
    SevenZipList(data);
  } catch (const DataError&) {
  }
  std::optional<Bytes> whole;
  try {
    whole = SevenZipExtractFirst(data);
  } catch (const DataError&) {
  }
  // Read through a reader as it is decoded, the archive gives the same bytes or fails the same,
  // and nothing is read outside it.
  Bytes streamed;
  bool decoded = true;
  try {
    SevenZipExtractFirstTo(
        data.size(),
        [&](uint64_t offset, std::span<uint8_t> out) {
          if (offset > data.size() || out.size() > data.size() - offset)
            throw std::logic_error("7z: a read outside the archive");
          std::copy_n(data.begin() + ptrdiff_t(offset), out.size(), out.begin());
        },
        UINT64_MAX,
        [&](std::span<const uint8_t> bytes) {
          streamed.insert(streamed.end(), bytes.begin(), bytes.end());
        });
  } catch (const DataError&) {
    decoded = false;
  }
  if (decoded != whole.has_value() || (whole && streamed != *whole))
    throw std::logic_error("7z: the streamed decode differs from the whole one");
}

void UninstallLog(Input data) {
  TCustomUnsLib log;
  try {
    log.LoadFromBytes(data);
  } catch (const DataError&) {
    return;
  }
  log.GetText("Title");
  // What was read is written back and read again unchanged.
  Bytes saved = log.SaveToBytes();
  TCustomUnsLib again;
  again.LoadFromBytes(saved);
  if (again.Files() != log.Files() || again.RegValues() != log.RegValues())
    throw std::logic_error("uninstall log: a saved log reads back differently");
}

void LanguagePack(Input data) {
  IniFile ini =
      IniFile::Parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  std::vector<std::string> names = ini.KeyNames("Language");
  if (names.size() > 4) names.resize(4);
  for (const std::string& name : names) {
    std::string section = ini.ReadString("Language", name);
    for (const std::string& key : ini.KeyNames(section)) ini.ReadString(section, key);
  }
}

void PeResources(Input data) {
  MemorySource file(Bytes(data.begin(), data.end()));
  const std::pair<PeResourceId, PeResourceId> wanted[] = {
      {"ISPA", "MEDIA"}, {kRtVersion, 1}, {kRtManifest, 1}, {kRtIconGroup, "MAINICON"}};
  for (const auto& [type, name] : wanted) {
    try {
      if (auto found = FindPeResource(file, type, name))
        if (found->Offset > file.Size() || found->Size > file.Size() - found->Offset)
          throw std::logic_error("pe resources: a resource found outside its file");
    } catch (const DataError&) {
    }
  }
  try {
    PeChecksum(file);
  } catch (const DataError&) {
  }
  // The split-package hashes a setup program carries, as the launcher and the tools read them.
  try {
    if (auto found = FindPeResource(file, "ISPA", kSplitHashesResourceName))
      SplitHashes::Parse(file.ReadExact(found->Offset, found->Size, "the hashes"));
  } catch (const DataError&) {
  }
}

namespace {

// A product folder for the manifests to name, made once per process.
const fs::path& ManifestFolder() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("setupkit-fuzz-" + std::to_string(getpid()));
    fs::create_directories(f / "product" / "docs");
    for (const char* name : {"product/readme.txt", "product/settings.ini",
                             "product/docs/licence.txt", "setup.exe", "lang.ini"})
      std::ofstream(f / name) << "text\n";
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(ManifestFolder(), ignored);
    });
    return f;
  }();
  return folder;
}

// A manifest may name any file on the build machine; those that would leave the product folder
// ("/", "..", escapes that could spell them) are not for a fuzzer to walk.
bool StaysInFolder(std::string_view text) {
  if (text.find("..") != text.npos || text.find("\\u") != text.npos ||
      text.find("\\U") != text.npos)
    return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '/') continue;
    char before = i ? text[i - 1] : ' ';
    bool word = (before >= 'a' && before <= 'z') || (before >= 'A' && before <= 'Z') ||
                (before >= '0' && before <= '9') || before == '_' || before == '-';
    if (!word) return false;
  }
  return true;
}

}  // namespace

void Manifest(Input data) {
  std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  if (!StaysInFolder(text)) return;
  try {
    LoadManifestText(text, ManifestFolder() / "manifest.toml");
  } catch (const ManifestError&) {
  }
}

}  // namespace setupkit::fuzz
