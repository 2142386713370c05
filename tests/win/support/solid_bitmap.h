#pragma once
// A solid-colour 24-bit BMP file, for tests that show a picture and read its pixels back.
#include <cstdint>
#include <vector>

namespace setupkit::test {

inline std::vector<uint8_t> SolidBitmap(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  const int stride = (width * 3 + 3) & ~3;
  std::vector<uint8_t> file(54 + size_t(stride) * height);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = uint8_t(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, uint32_t(file.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(width));
  put32(22, uint32_t(height));
  file[26] = 1;
  file[28] = 24;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &file[54 + size_t(y) * stride + size_t(x) * 3];
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  return file;
}

}  // namespace setupkit::test
