#pragma once
// A short square-wave tone as a WAV file's bytes (8 kHz, 8-bit, mono): music any media-control
// wave device plays, made in the test instead of kept as a fixture.
#include <cstdint>
#include <vector>

namespace setupkit::test {

inline std::vector<uint8_t> ToneWave(int milliseconds) {
  const uint32_t samples = 8000u * uint32_t(milliseconds) / 1000u;
  std::vector<uint8_t> wave;
  auto text = [&wave](const char* four) { wave.insert(wave.end(), four, four + 4); };
  auto u32 = [&wave](uint32_t v) {
    for (int i = 0; i < 4; ++i) wave.push_back(uint8_t(v >> (8 * i)));
  };
  auto u16 = [&wave](uint16_t v) {
    wave.push_back(uint8_t(v));
    wave.push_back(uint8_t(v >> 8));
  };
  text("RIFF");
  u32(36 + samples);
  text("WAVE");
  text("fmt ");
  u32(16);
  u16(1);     // PCM
  u16(1);     // mono
  u32(8000);  // samples per second
  u32(8000);  // bytes per second
  u16(1);     // block align
  u16(8);     // bits per sample
  text("data");
  u32(samples);
  for (uint32_t i = 0; i < samples; ++i) wave.push_back((i / 9) % 2 ? 0xA0 : 0x60);
  return wave;
}

}  // namespace setupkit::test
