#pragma once
// One entry per reader of outside bytes. Each feeds the bytes through its reader the way the
// runtime or setupkit would and returns when the reader either accepts them or refuses them with
// its clean error; anything else (another exception, a sanitizer report, a hang, a large
// allocation) is a finding. Shared by the libFuzzer programs and the regression test.
#include <cstdint>
#include <span>
#include <string_view>

namespace setupkit::fuzz {

using Input = std::span<const uint8_t>;

// A whole package stream: trailer, support block, setup data, file table, every file extracted.
void Package(Input data);
// The setup data alone.
void SetupData(Input data);
// A file table, recorded sizes and a payload stream (see PiecesInput), every file extracted.
void Pieces(Input data);
// A 7z archive, listed and its first item extracted.
void SevenZip(Input data);
// An uninstall log file.
void UninstallLog(Input data);
// A language pack, read the way the engine sets a language.
void LanguagePack(Input data);
// An executable image searched for the package resource and others.
void PeResources(Input data);
// A manifest of the package author.
void Manifest(Input data);

struct Target {
  std::string_view Name;
  void (*Run)(Input);
};
inline constexpr Target kTargets[] = {
    {"package", Package},          {"setup_data", SetupData},       {"pieces", Pieces},
    {"sevenzip", SevenZip},        {"uninstall_log", UninstallLog}, {"language_pack", LanguagePack},
    {"pe_resources", PeResources}, {"manifest", Manifest},
};

// The pieces target's input: method byte (mod 3), flags byte (bit 0: two decoding threads),
// entry count byte, that many 20-byte file-table entries (index taken mod kPiecesFiles, volume
// ignored), kPiecesFiles recorded sizes (u32; 0xFFFFFFFF: no record), then the payload stream.
inline constexpr uint32_t kPiecesFiles = 4;
inline constexpr uint32_t kNoRecord = 0xFFFFFFFF;

}  // namespace setupkit::fuzz
